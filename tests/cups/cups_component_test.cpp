#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "component/zmSetPrinter.h"
#include "framework/Dialogs.h"
#include "framework/Printers.h"
#include "printjob/PrintMemo.h"
#include "printsys/cups/cups_backend.h"
#include "printsys/dc.h"
#include "printsys/devmode.h"
#include "printsys/text.h"
#include "printsys/winspool.h"
#include "tests/cups/cups_server.h"
#include "tests/cups/faulty_cups.h"
#include "tests/cups/private_backend.h"
#include "tests/support/pdf_words.h"
#include "tests/support/printsys_fixture.h"

using namespace printsys;
using testsupport::CupsServer;

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = s.find(',', start)) != std::string::npos; start = at + 1)
    out.push_back(s.substr(start, at - start));
  if (!s.empty()) out.push_back(s.substr(start));
  return out;
}

std::vector<std::string> items(const framework::TStringList* l) {
  std::vector<std::string> out;
  for (const auto& s : *l) out.push_back(Utf16ToUtf8(s));
  return out;
}

// The component over the CUPS back end of the private server.
class CupsComponent : public testsupport::BalancedTest {
 protected:
  void SetUp() override { install(cups::RealLibCups()); }
  void install(std::shared_ptr<cups::LibCups> Api) {
    framework::ResetPrinter();
    InstallBackend(std::make_shared<cups::CupsBackend>(Api, cups::Timeouts{1000, 2},
                                                       CupsServer::Get().Dir() + "/state"));
    framework::SetMessageBoxHook([this](framework::TComponent*, const framework::String& Text,
                                        const framework::String&, unsigned) {
      boxes_.push_back(Utf16ToUtf8(Text));
      return framework::IDOK_ANSWER;
    });
  }
  void TearDown() override {
    framework::SetMessageBoxHook(nullptr);
    c_.reset();
    framework::ResetPrinter();
    InstallBackend(nullptr);
    testsupport::BalancedTest::TearDown();
  }
  zm::TzmSetPrinter& bound(const char16_t* Name) {
    c_ = std::make_unique<zm::TzmSetPrinter>(nullptr);
    c_->PrinterName(Name);
    return *c_;
  }
  std::unique_ptr<zm::TzmSetPrinter> c_;
  std::vector<std::string> boxes_;
};

}  // namespace

// PrinterList lists the server's queues.
TEST_F(CupsComponent, PrinterListListsQueues) {
  zm::TzmSetPrinter c(nullptr);
  EXPECT_EQ(items(c.PrinterList()), (std::vector<std::string>{"Office", "Studio"}));
  EXPECT_EQ(c.PrintersCount(), 2);
}

// PaperList and BinList list what the IPP printer advertises.
TEST_F(CupsComponent, PaperAndBinListsAsAdvertised) {
  zm::TzmSetPrinter& c = bound(u"Office");
  ASSERT_EQ(c.PrinterName(), u"Office");
  auto papers = items(c.PaperList());
  EXPECT_EQ(papers.size(), split(CupsServer::Get().PrinterAttribute("media-supported")).size());
  for (const char* want : {"A4", "A5", "A6", "Letter", "Legal", "Envelope DL", "Envelope #10"})
    EXPECT_NE(std::find(papers.begin(), papers.end(), want), papers.end()) << want;
  EXPECT_EQ(items(c.BinList()),
            (std::vector<std::string>{"Automatically Select", "Main Tray", "Photo Tray"}));
  EXPECT_EQ(split(CupsServer::Get().PrinterAttribute("media-source-supported")),
            (std::vector<std::string>{"auto", "main", "photo"}));
}

// Settings written through the component reach the IPP printer with the job
// the demo's print routine sends, and the text lies inside the margins.
TEST_F(CupsComponent, SettingsReachThePrinter) {
  zm::TzmSetPrinter& c = bound(u"Office");
  c.Duplex(DMDUP_VERTICAL);
  c.Color(DMCOLOR_COLOR);
  c.Copies(2);
  c.BinNumber(257);
  c.PaperNumber(9);
  EXPECT_EQ(c.PaperName(), u"A4");
  EXPECT_EQ(c.BinName(), u"Photo Tray");
  const int last = CupsServer::Get().LastPrinterJobId();
  const framework::String text = u"一行目 first line\n二行目 second line\nthird line";
  ASSERT_TRUE(demo::PrintMemo(&c, text, nullptr, nullptr));
  EXPECT_TRUE(boxes_.empty());

  auto job = CupsServer::Get().WaitForPrinterJob("テスト文書", last);
  ASSERT_FALSE(job.empty()) << "no job named テスト文書 arrived";
  EXPECT_EQ(job["sides"], "two-sided-long-edge");
  EXPECT_EQ(job["print-color-mode"], "color");
  EXPECT_EQ(job["copies"], "2");
  EXPECT_NE(job["media-col"].find("x-dimension=21000 y-dimension=29700"), std::string::npos);
  EXPECT_NE(job["media-col"].find("media-source=photo"), std::string::npos);

  auto pdf = testsupport::ReadPdf(CupsServer::Get().DocumentOf(job));
  std::vector<testsupport::PdfPage> printed;
  for (const auto& p : pdf.pages)
    if (!p.words.empty()) printed.push_back(p);
  ASSERT_EQ(printed.size(), 1u);
  const auto& page = printed[0];
  EXPECT_NEAR(page.width, 210 * kPointsPerMm, 1);
  auto lines = testsupport::Lines(page);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(testsupport::LineText(lines[2]), "third line");
  // The margins count from the paper's edges, although the queue's media
  // margins put the printable corner 3.4 mm and 1.02 mm in.
  const double left = 20 * kPointsPerMm, top = 30 * kPointsPerMm;
  for (const auto& w : page.words) {
    EXPECT_GE(w.xMin, left - 1) << w.text;
    EXPECT_GE(w.yMin, top - 1) << w.text;
    EXPECT_LE(w.xMax, page.width - 20 * kPointsPerMm) << w.text;
    EXPECT_LE(w.yMax, page.height - 25 * kPointsPerMm) << w.text;
  }
  EXPECT_NEAR(lines[0].front().xMin, left, 1);
  EXPECT_NEAR(lines[0].front().yMin, top, 1.5);
}

// A job the server does not take is the print routine's input/output error.
TEST_F(CupsComponent, FailedSubmissionIsAnInputOutputError) {
  auto faulty = std::make_shared<testsupport::FaultyCups>();
  install(faulty);
  zm::TzmSetPrinter& c = bound(u"Office");
  faulty->failing = "FinishDocument";
  EXPECT_FALSE(demo::PrintMemo(&c, u"lost", nullptr, nullptr));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("印刷エラー"), std::string::npos) << boxes_[0];
}

namespace {

// libcups over a server that freezes once the queue list is read: the first
// request for a queue's attributes (its driver, its capabilities) after
// Arm finds it frozen.
class FreezingCups : public cups::LibCups {
 public:
  std::atomic<bool> armed{false};
  ipp_t* DoRequest(http_t* H, ipp_t* R, const char* Res, ipp_status_t& Status) override {
    freezeFor(R);
    return LibCups::DoRequest(H, R, Res, Status);
  }
  ipp_t* DoRequestWhole(http_t* H, ipp_t* R, const char* Res, ipp_status_t& Status,
                        std::size_t Max) override {
    freezeFor(R);
    return LibCups::DoRequestWhole(H, R, Res, Status, Max);
  }

 private:
  void freezeFor(ipp_t* R) {
    if (ippGetOperation(R) == IPP_OP_GET_PRINTER_ATTRIBUTES && armed.exchange(false))
      CupsServer::Get().Pause();
  }
};

}  // namespace

// Binding a listed queue whose attributes the server does not give in time
// fails with the server's reason, not as an invalid printer.
TEST_F(CupsComponent, BindingThatTimesOutSaysTheServer) {
  auto freezing = std::make_shared<FreezingCups>();
  install(freezing);
  c_ = std::make_unique<zm::TzmSetPrinter>(nullptr);
  freezing->armed = true;
  std::string said = "no failure";
  try {
    c_->PrinterName(u"Office");
  } catch (const framework::EPrinter& e) {
    said = Utf16ToUtf8(e.Message());
  }
  CupsServer::Get().Resume();
  EXPECT_FALSE(freezing->armed);
  EXPECT_EQ(said, "Printer 'Office' cannot be used: the CUPS server " +
                      std::string(std::getenv("CUPS_SERVER")) + " did not answer within 2 s");
  EXPECT_EQ(c_->PrintSystemError(), ERROR_TIMEOUT);
  // The server works off the abandoned requests, then answers again.
  std::vector<PrinterRecord> r;
  EXPECT_TRUE(testsupport::PrivateCupsBackend(cups::RealLibCups(), cups::Timeouts{1000, 10})
                  ->EnumPrinters(r));
}

// With the server stopped the component gives its neutral results.
TEST_F(CupsComponent, StoppedServerGivesNeutralResults) {
  zm::TzmSetPrinter& c = bound(u"Office");
  ASSERT_EQ(c.PrintersCount(), 2);
  {
    testsupport::CupsdStopped stopped;
    EXPECT_EQ(c.PrintersCount(), 0);
    EXPECT_EQ(c.PrinterList()->Count(), 0);
    EXPECT_EQ(DeviceCapabilitiesW(u"Office", nullptr, DC_PAPERNAMES, nullptr, nullptr), -1);
  }
  EXPECT_EQ(c.PrinterList()->Count(), 2);
}

// zmsetprinter printers and show work on the CUPS queues.
TEST(CupsTool, PrintersAndShow) {
  std::string out;
  ASSERT_EQ(testsupport::RunProgram({ZM_TOOL, "printers", "--json"}, &out), 0) << out;
  auto printers = nlohmann::json::parse(out);
  EXPECT_EQ(printers["printers"], nlohmann::json({"Office", "Studio"}));
  EXPECT_EQ(printers["count"], 2);
  ASSERT_EQ(testsupport::RunProgram({ZM_TOOL, "show", "--printer", "Studio", "--json"}, &out), 0)
      << out;
  auto shown = nlohmann::json::parse(out);
  EXPECT_EQ(shown["PrinterName"], "Studio");
  EXPECT_EQ(shown["XResolution"], 600);
  EXPECT_EQ(shown["BinList"], nlohmann::json({"Automatically Select", "Main Tray", "Photo Tray"}));
  EXPECT_NE(std::find(shown["PaperList"].begin(), shown["PaperList"].end(), "A4"),
            shown["PaperList"].end());
}

namespace {

// A queue whose name extends an installed one's, present for the tests below.
class CupsSharedPrefix : public CupsComponent {
 protected:
  static void SetUpTestSuite() { CupsServer::Get().AddQueue("Studio_Color"); }
  static void TearDownTestSuite() { CupsServer::Get().DeleteQueue("Studio_Color"); }
};

// Reads a file whole; empty when it does not exist.
std::string slurp(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// 'Studio_Color' is bound by its name, by its position and as the user's
// default printer, although the earlier 'Studio' occurs in its name.
TEST_F(CupsSharedPrefix, LongerQueueNameIsBound) {
  zm::TzmSetPrinter& c = bound(u"Studio_Color");
  EXPECT_EQ(c.PrinterName(), u"Studio_Color");
  EXPECT_EQ(c.PrinterNumber(), 2);
  c.PrinterNumber(1);
  EXPECT_EQ(c.PrinterName(), u"Studio");
  c.PrinterNumber(2);
  EXPECT_EQ(c.PrinterName(), u"Studio_Color");
  EXPECT_EQ(c.PrinterNumber(), 2);

  // The user's default, then a name of no queue.
  const std::string lpoptions = std::string(std::getenv("HOME")) + "/.cups/lpoptions";
  const bool had = std::filesystem::exists(lpoptions);
  const std::string saved = slurp(lpoptions);
  ASSERT_EQ(testsupport::RunProgram({"lpoptions", "-d", "Studio_Color"}), 0);
  framework::ResetPrinter();
  {
    zm::TzmSetPrinter d(nullptr);
    d.PrinterName(u"Nobody");
    EXPECT_EQ(d.PrinterName(), u"Studio_Color");
    EXPECT_EQ(d.PrinterNumber(), 2);
  }
  if (had)
    std::ofstream(lpoptions, std::ios::binary) << saved;
  else
    std::filesystem::remove(lpoptions);
}

// The tool shows the queue it was asked for.
TEST_F(CupsSharedPrefix, ToolShowsTheNamedQueue) {
  std::string out;
  ASSERT_EQ(testsupport::RunProgram({ZM_TOOL, "show", "--printer", "Studio_Color", "--json"}, &out),
            0)
      << out;
  EXPECT_EQ(nlohmann::json::parse(out)["PrinterName"], "Studio_Color");
}

namespace {

// The tool as a user starts it: PRINTSYS_BACKEND unset (auto), its virtual
// spool in Spool, so a job that went to a virtual printer would show there.
// Env: one more NAME=VALUE for it.
int toolAuto(const std::string& Spool, const std::vector<std::string>& Args, std::string* Out,
             const std::string& Env = "ZM_NOTHING=") {
  std::vector<std::string> argv = {"env", "-u",   "PRINTSYS_BACKEND", "PRINTSYS_SPOOL_DIR=" + Spool,
                                   Env,   ZM_TOOL};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return testsupport::RunProgram(argv, Out);
}

bool emptyFolder(const std::string& Dir) {
  std::error_code ec;
  return !std::filesystem::exists(Dir, ec) || std::filesystem::is_empty(Dir, ec);
}

}  // namespace

// printers says which print system it listed: here the server's queues.
TEST(CupsTool, PrintersSaysWhatItListed) {
  std::string out;
  ASSERT_EQ(toolAuto(testsupport::TempDir(), {"printers"}, &out), 0) << out;
  EXPECT_NE(out.find(std::string("Listed: the queues of the CUPS server ") +
                     std::getenv("CUPS_SERVER") + "\n"),
            std::string::npos)
      << out;
}

// The server the user's environment names is the print system: while it is
// down, commands fail naming it, and print never falls back on a virtual
// printer.
TEST(CupsTool, ServerDownFailsNamingIt) {
  const std::string dir = testsupport::TempDir(), spool = dir + "/spool";
  std::ofstream(dir + "/in.txt") << "a line\n";
  std::string out;
  ASSERT_EQ(toolAuto(spool, {"save", dir + "/office.zps", "--printer", "Office", "copies=2"}, &out),
            0)
      << out;
  testsupport::CupsdStopped stopped;
  const std::string server =
      std::string("the CUPS server ") + std::getenv("CUPS_SERVER") + " does not answer";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"printers"},
        std::vector<std::string>{"print", dir + "/in.txt", "--settings", dir + "/office.zps"},
        std::vector<std::string>{"print", dir + "/in.txt"},
        std::vector<std::string>{"show", "--settings", dir + "/office.zps"}}) {
    EXPECT_EQ(toolAuto(spool, args, &out), 1) << args[0] << "\n" << out;
    EXPECT_NE(out.find(server), std::string::npos) << out;
    EXPECT_EQ(out.find("installed"), std::string::npos) << out;
  }
  EXPECT_TRUE(emptyFolder(spool));
}

// A settings file bound to a queue that was deleted is not printed on the
// default queue: print fails naming the queue and the installed ones, and
// no job reaches the server; --printer names where to print instead.
TEST(CupsTool, DeletedQueueIsNotPrintedElsewhere) {
  CupsServer::Get().AddQueue("Gone");
  const std::string dir = testsupport::TempDir(), spool = dir + "/spool";
  std::ofstream(dir + "/in.txt") << "a line\n";
  std::string out;
  ASSERT_EQ(toolAuto(spool, {"save", dir + "/gone.zps", "--printer", "Gone", "copies=2"}, &out), 0)
      << out;
  CupsServer::Get().DeleteQueue("Gone");
  const std::size_t officeJobs = CupsServer::Get().QueueJobs("Office").size();
  EXPECT_EQ(toolAuto(spool, {"print", dir + "/in.txt", "--settings", dir + "/gone.zps"}, &out), 1)
      << out;
  EXPECT_NE(out.find("the printer of the settings file " + dir +
                     "/gone.zps, 'Gone', is not "
                     "installed; nothing was printed"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("the installed printers are 'Office', 'Studio'"), std::string::npos) << out;
  EXPECT_EQ(CupsServer::Get().QueueJobs("Office").size(), officeJobs);
  EXPECT_TRUE(emptyFolder(spool));
  // set does not rebind the file silently either.
  const std::string before = slurp(dir + "/gone.zps");
  EXPECT_EQ(toolAuto(spool, {"set", "--settings", dir + "/gone.zps", "copies=3"}, &out), 1) << out;
  EXPECT_EQ(slurp(dir + "/gone.zps"), before);

  // The file's settings carry over from the default printer; without one
  // the file cannot be loaded, and the message says why.
  EXPECT_EQ(toolAuto(spool, {"show", "--settings", dir + "/gone.zps"}, &out, "LPDEST=NoSuchQueue"),
            1)
      << out;
  EXPECT_NE(out.find("its printer 'Gone' is not installed and there is no default printer"),
            std::string::npos)
      << out;
  const int last = CupsServer::Get().LastPrinterJobId();
  ASSERT_EQ(toolAuto(spool,
                     {"print", dir + "/in.txt", "--settings", dir + "/gone.zps", "--printer",
                      "Office", "--title", "rebound"},
                     &out, "LPDEST=Studio"),
            0)
      << out;
  EXPECT_FALSE(CupsServer::Get().WaitForPrinterJob("rebound", last).empty());
}
