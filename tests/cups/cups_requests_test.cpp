// How many requests whole steps send to the server, counted in its access log.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "printsys/cups/cups_backend.h"
#include "printsys/view.h"
#include "tests/cups/cups_server.h"
#include "tests/cups/private_backend.h"
#include "tests/support/printsys_fixture.h"

using testsupport::CupsServer;

namespace {

struct RequestCase {
  const char* name;
  int most;  // requests the step may send
  // Prepares (not counted), then returns the step to count.
  std::function<std::function<void()>()> step;
};

void PrintTo(const RequestCase& C, std::ostream* Os) { *Os << C.name; }

std::shared_ptr<zm::TzmSetPrinter> component;

// A component over a fresh back end, so nothing of a queue is known yet.
void freshComponent() {
  framework::ResetPrinter();
  printsys::InstallBackend(testsupport::PrivateCupsBackend());
  component = std::make_shared<zm::TzmSetPrinter>(nullptr);
}

std::function<void()> tool(std::vector<std::string> Argv) {
  Argv.insert(Argv.begin(), ZM_TOOL);
  return [Argv] { ASSERT_EQ(testsupport::RunProgram(Argv), 0); };
}

const RequestCase kCases[] = {
    {"Printers", 2, [] { return tool({"printers"}); }},
    {"Show", 4,
     [] {
       return tool({"show", "--printer", "Studio"});
     }},
    {"SetCopies", 4,
     [] {
       return tool({"set", "--printer", "Studio", "copies=2"});
     }},
    {"BindingByName", 4,
     [] {
       freshComponent();
       return std::function<void()>([] { component->PrinterName(u"Studio"); });
     }},
    {"PropertyWrite", 3,
     [] {
       freshComponent();
       component->PrinterName(u"Studio");
       return std::function<void()>([] { component->Copies(2); });
     }},
};

class Requests : public testing::TestWithParam<RequestCase> {
 protected:
  void TearDown() override {
    component.reset();
    framework::ResetPrinter();
    printsys::InstallBackend(nullptr);
  }
};

}  // namespace

// Each step stays within its number of requests: lists and capabilities are
// asked once per step, however many members look at them.
TEST_P(Requests, StayWithinTheirCount) {
  std::function<void()> step = GetParam().step();
  const std::size_t before = CupsServer::Get().Requests().size();
  step();
  const std::vector<std::string> ops = CupsServer::Get().Requests();
  std::string sent;
  for (std::size_t i = before; i < ops.size(); ++i) sent += " " + ops[i];
  EXPECT_LE(ops.size() - before, static_cast<std::size_t>(GetParam().most)) << "sent:" << sent;
  EXPECT_GT(ops.size(), before) << "the step sent nothing: the log is not counting";
}

INSTANTIATE_TEST_SUITE_P(Steps, Requests, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A queue's driver names the queue's model and device the same whether its
// capabilities came by way of a view's list or from the queue itself.
TEST(ViewedQueues, DriverNamesAsFromTheQueue) {
  auto alone = testsupport::PrivateCupsBackend()->OpenDriver(u"Office");
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->DriverName().empty());
  EXPECT_EQ(alone->PortName().rfind(u"ipp", 0), 0u);
  auto backend = testsupport::PrivateCupsBackend();
  printsys::InstallBackend(backend);
  {
    printsys::SpoolerView view;
    std::vector<printsys::PrinterRecord> records;
    ASSERT_TRUE(printsys::view::EnumPrinters(records));
    const std::size_t before = CupsServer::Get().Requests().size();
    auto viewed = printsys::view::OpenDriver(u"Office");
    ASSERT_TRUE(viewed);
    EXPECT_EQ(viewed->DriverName(), alone->DriverName());
    EXPECT_EQ(viewed->PortName(), alone->PortName());
    // The capabilities, the queue's printer description and the options,
    // nothing asked twice.
    EXPECT_EQ(CupsServer::Get().Requests().size() - before, 3u);
  }
  printsys::InstallBackend(nullptr);
}
