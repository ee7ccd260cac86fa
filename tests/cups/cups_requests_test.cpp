// How many requests whole steps send to the server, counted in its access log.
#include <algorithm>
#include <fstream>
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
    {"Show", 3,
     [] {
       return tool({"show", "--printer", "Studio"});
     }},
    {"SetCopies", 3,
     [] {
       return tool({"set", "--printer", "Studio", "copies=2"});
     }},
    {"Print", 6,
     [] {
       const std::string file = CupsServer::Get().Dir() + "/requests.txt";
       std::ofstream(file) << "one line\n";
       return tool({"print", file, "--printer", "Studio"});
     }},
    {"BindingByName", 3,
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
    // The capabilities with the destination's options, and the queue's
    // printer description: nothing asked twice.
    EXPECT_EQ(CupsServer::Get().Requests().size() - before, 2u);
  }
  printsys::InstallBackend(nullptr);
}

namespace {

// The access-log lines a step adds.
std::vector<std::string> linesOf(const std::function<void()>& Step) {
  const std::size_t before = CupsServer::Get().RequestLines().size();
  Step();
  std::vector<std::string> lines = CupsServer::Get().RequestLines();
  return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())), lines.end()};
}

class BoundWrites : public testing::Test {
 protected:
  void TearDown() override {
    component.reset();
    framework::ResetPrinter();
    printsys::InstallBackend(nullptr);
  }
};

}  // namespace

// A settings write asks the server about the bound queue alone, so it costs
// the same however many queues the server has.
TEST_F(BoundWrites, AskAboutTheBoundQueueOnly) {
  freshComponent();
  component->PrinterName(u"Studio");
  ASSERT_EQ(component->PrinterName(), u"Studio");
  const std::vector<std::string> sent = linesOf([] { component->Copies(2); });
  ASSERT_EQ(sent.size(), 1u) << (sent.empty() ? "" : sent.front());
  EXPECT_NE(sent[0].find(" /printers/Studio "), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("Get-Printer-Attributes"), std::string::npos) << sent[0];
  EXPECT_EQ(component->Copies(), 2);
  EXPECT_EQ(component->PrinterName(), u"Studio");
}

// What a step leaves bound, or that it raised.
std::u16string outcome(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const framework::EPrinter&) {
    return u"(raised)";
  }
  return component->PrinterName();
}

// When the bound queue has gone, a write finds out from the whole list and
// ends where binding the missing name on a fresh look ends (the default
// printer, or the printer object's error when the server names none).
TEST_F(BoundWrites, GoneQueueAsksTheWholeList) {
  CupsServer::Get().AddQueue("Passing");
  freshComponent();
  component->PrinterName(u"Passing");
  ASSERT_EQ(component->PrinterName(), u"Passing");
  CupsServer::Get().DeleteQueue("Passing");
  std::u16string written;
  std::string ops;
  for (const auto& l : linesOf([&] { written = outcome([] { component->Copies(2); }); }))
    ops += l + "\n";
  EXPECT_NE(ops.find("CUPS-Get-Printers"), std::string::npos) << ops;
  const std::u16string fresh = outcome([] {
    freshComponent();
    component->PrinterName(u"Passing");
  });
  EXPECT_NE(written, u"Passing");
  EXPECT_EQ(written, fresh);
}
