// A print system that stops answering once a command is under way: the
// command exits 1 with the print system's reason and prints no result, not
// even the JSON that would tell the call failed.
// In-process, so the spooler double can fail a call after binding.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printsys/view.h"
#include "tests/support/printsys_fixture.h"
#include "tests/support/spooler_double.h"
#include "tools/cli.h"

namespace {

using testsupport::Call;
using testsupport::Fault;

struct FormRun {
  int status = 0;
  std::string out, err;
};

using Command = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

// As the tool's main runs a command: one spooler view for the whole of it,
// and a failure said with the reason it raised.
FormRun run(Command Run, const std::vector<std::string>& Args) {
  std::ostringstream out, err;
  FormRun r;
  try {
    printsys::SpoolerView view;
    r.status = Run(Args, out, err);
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    r.status = 1;
  }
  r.out = out.str();
  r.err = err.str();
  return r;
}

FormRun form(const std::vector<std::string>& Args) { return run(cli::RunForm, Args); }

struct MidwayCase {
  const char* label;
  std::vector<std::string> args;
  Call fails;  // times out from its first call on, all of them after binding
};

void PrintTo(const MidwayCase& C, std::ostream* Os) { *Os << C.label; }

class MidwayFailure : public testing::TestWithParam<MidwayCase> {};

TEST_P(MidwayFailure, ReportedAndExitOne) {
  testsupport::InstallPrinters(testsupport::Description(
      "Office", {testsupport::PrinterJson("Office", R"("customSizes": true)")}));
  // The form is there first: changing it asks the spooler to set a form,
  // deleting it to delete one.
  ASSERT_EQ(form({"add", "Memo", "1000", "1500"}).status, 0);
  testsupport::Spooler().Clear();
  testsupport::Spooler().Fail(GetParam().fails, -1, Fault::TimesOut);
  const FormRun r = form(GetParam().args);
  testsupport::Spooler().Clear();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(testsupport::kTroubleText), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MidwayFailure,
    testing::Values(MidwayCase{"Add", {"add", "Memo", "1200", "1500", "--json"}, Call::SetForm},
                    MidwayCase{"Delete", {"delete", "Memo", "--json"}, Call::DeleteForm},
                    MidwayCase{"AddText", {"add", "Memo", "1200", "1500"}, Call::SetForm},
                    MidwayCase{"DeleteText", {"delete", "Memo"}, Call::DeleteForm}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

struct BindCase {
  const char* label;
  Fault how;         // of every driver open, the printer listed
  const char* said;  // the whole last line of what the command says
};

void PrintTo(const BindCase& C, std::ostream* Os) { *Os << C.label; }

class BindFailure : public testing::TestWithParam<BindCase> {};

// A listed printer whose driver does not open: a spooler that did not answer
// in time, or broke, is said with its reason, for the printer may be fine;
// only a printer the spooler says it does not have is not valid.
TEST_P(BindFailure, SaysWhyThePrinterCannotBeBound) {
  testsupport::InstallPrinters(testsupport::Description(
      "Lobby", {testsupport::PrinterJson("Lobby"), testsupport::PrinterJson("Office")}));
  const struct {
    Command run;
    std::vector<std::string> args;
  } commands[] = {{cli::RunShow, {"--printer", "Office"}},
                  {cli::RunShow, {"--printer", "Office", "--json"}},
                  {cli::RunSet, {"--printer", "Office", "copies=2"}}};
  for (const auto& c : commands) {
    SCOPED_TRACE(c.args.back());
    testsupport::Spooler().Clear();
    testsupport::Spooler().Fail(Call::OpenDriver, -1, GetParam().how);
    const FormRun r = run(c.run, c.args);
    testsupport::Spooler().Clear();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    const std::size_t last = r.err.rfind('\n', r.err.size() - 2);
    EXPECT_EQ(r.err.substr(last == std::string::npos ? 0 : last + 1),
              std::string(GetParam().said) + "\n")
        << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BindFailure,
    testing::Values(BindCase{"TimesOut", Fault::TimesOut,
                             "Printer 'Office' cannot be used: the double's server did not "
                             "answer within 1 s"},
                    BindCase{"Throws", Fault::Throws,
                             "Printer 'Office' cannot be used: the double's back end broke"},
                    BindCase{"NoSuchPrinter", Fault::NoSuchPrinter,
                             "Printer selected is not valid"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
