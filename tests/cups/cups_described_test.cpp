// Queues as offices set them up: added from a printer description file, with
// the user's lpoptions defaults and instances; a server that stops answering.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "printjob/PrintMemo.h"
#include "printsys/cups/cups_backend.h"
#include "printsys/cups/cups_driver.h"
#include "printsys/cups/libcups.h"
#include "printsys/text.h"
#include "tests/cups/cups_server.h"
#include "tests/cups/private_backend.h"
#include "tests/support/printsys_fixture.h"

using namespace printsys;
using namespace printsys::cups;
using testsupport::CupsServer;
using testsupport::RunProgram;

namespace {

namespace fs = std::filesystem;

const std::string kPpd = std::string(ZM_CUPS_FIXTURES) + "/tray.ppd";

std::string userLpoptions() { return std::string(std::getenv("HOME")) + "/.cups/lpoptions"; }
std::string systemLpoptions() { return std::string(std::getenv("CUPS_SERVERROOT")) + "/lpoptions"; }

std::string readFile(const std::string& Path) {
  std::ifstream in(Path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

nlohmann::json tool(const std::vector<std::string>& Args, int* Status = nullptr) {
  std::vector<std::string> argv{ZM_TOOL};
  argv.insert(argv.end(), Args.begin(), Args.end());
  argv.push_back("--json");
  std::string out;
  const int status = RunProgram(argv, &out);
  if (Status) *Status = status;
  EXPECT_EQ(status, 0) << out;
  return nlohmann::json::parse(out, nullptr, false);
}

// The queue TrayPPD from the small description (A4 by default; trays Auto,
// Upper, Lower, Manual; two-sided), with no lpoptions files, for one test.
class DescribedQueue : public testing::Test {
 protected:
  void SetUp() override {
    output_ = CupsServer::Get().AddDescribedQueue("TrayPPD", kPpd);
    clearLpoptions();
  }
  void TearDown() override {
    clearLpoptions();
    CupsServer::Get().DeleteQueue("TrayPPD");
    InstallBackend(nullptr);
  }
  static void clearLpoptions() {
    fs::remove(userLpoptions());
    fs::remove(systemLpoptions());
  }
  static void lpoptions(const std::vector<std::string>& Args) {
    std::vector<std::string> argv{"lpoptions"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    ASSERT_EQ(RunProgram(argv), 0);
  }
  // The PostScript the queue wrote for the newest job, once it is complete.
  std::string waitForOutput(const std::string& Marker) const {
    for (int i = 0; i < 300; ++i) {
      std::string text = readFile(output_);
      if (text.find(Marker) != std::string::npos && text.find("%%EOF") != std::string::npos)
        return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return readFile(output_);
  }
  std::string output_;
};

}  // namespace

// The queue's default paper is its own (media-default A4, media-col-default
// 20990 x 29704 from 595 x 842 points), not a fallback.
TEST_F(DescribedQueue, DefaultPaperIsTheQueuesOwn) {
  ASSERT_EQ(CupsServer::Get().QueueAttribute("TrayPPD", "media-default"), "iso_a4_210x297mm");
  ASSERT_NE(
      CupsServer::Get().QueueAttribute("TrayPPD", "media-col-default").find("x-dimension=20990"),
      std::string::npos);
  auto d = testsupport::PrivateCupsBackend()->OpenDriver(u"TrayPPD");
  ASSERT_TRUE(d);
  std::vector<BYTE> bytes(d->BlockSize());
  auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
  d->FillDefaults(dm);
  EXPECT_EQ(dm->dmPaperSize, 9);
  EXPECT_EQ(dm->dmPaperWidth, 2099);  // the description's 595 points
  auto shown = tool({"show", "--printer", "TrayPPD"});
  EXPECT_EQ(shown["PaperName"], "A4");
  EXPECT_EQ(shown["PaperNumber"], 9);
  EXPECT_EQ(shown["BinName"], "Automatic");
  EXPECT_EQ(shown["Duplex"], 1);
}

// Sizes within the print system's tolerance are the same paper; beyond it they are not.
TEST(PaperMatching, WithinTolerance) {
  QueueDescription q;
  q.caps.papers = {{{1, u"Letter", 2159, 2794, false}, {}}, {{9, u"A4", 2099, 2970, false}, {}}};
  q.caps.ipp.papers = {{1, "na_letter_8.5x11in", "", false}, {9, "iso_a4_210x297mm", "", false}};
  q.extras.sizes = {{21590, 27940}, {20990, 29704}};
  struct Case {
    int w, l;
    int want;  // 0: none
  } cases[] = {{21000, 29700, 9}, {20990, 29704, 9}, {21030, 29740, 9}, {21041, 29700, 0},
               {21590, 27940, 1}, {21600, 27950, 1}, {10000, 10000, 0}};
  for (const auto& k : cases) {
    const DriverPaper* p = PaperOfSize(q, k.w, k.l);
    EXPECT_EQ(p ? p->info.number : 0, k.want) << k.w << " x " << k.l;
  }
  for (const char* name : {"A4", "iso_a4_210x297mm", "iso-a4"}) {
    const DriverPaper* p = PaperNamed(q, name);
    EXPECT_EQ(p ? p->info.number : 0, 9) << name;
  }
  EXPECT_EQ(PaperNamed(q, "A5"), nullptr);
}

struct LpoptionsCase {
  const char* label;
  std::vector<std::string> options;  // as given to lpoptions -p TrayPPD
};

class DescribedQueueLpoptions : public DescribedQueue,
                                public testing::WithParamInterface<LpoptionsCase> {};

// The user's lpoptions defaults for paper, source and sides are the starting
// settings, in IPP names or the description's own.
TEST_P(DescribedQueueLpoptions, UserDefaultsAreTheStartingSettings) {
  std::vector<std::string> args{"-p", "TrayPPD"};
  for (const auto& o : GetParam().options) {
    args.push_back("-o");
    args.push_back(o);
  }
  lpoptions(args);
  auto shown = tool({"show", "--printer", "TrayPPD"});
  EXPECT_EQ(shown["PaperName"], "A5");
  EXPECT_EQ(shown["BinName"], "Top Tray");
  EXPECT_EQ(shown["Duplex"], 2);  // long edge
  // Without them the queue's own defaults come back.
  clearLpoptions();
  shown = tool({"show", "--printer", "TrayPPD"});
  EXPECT_EQ(shown["PaperName"], "A4");
  EXPECT_EQ(shown["BinName"], "Automatic");
  EXPECT_EQ(shown["Duplex"], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DescribedQueueLpoptions,
    testing::Values(
        LpoptionsCase{"IppNames", {"media=A5", "InputSlot=Upper", "sides=two-sided-long-edge"}},
        LpoptionsCase{"PwgNames",
                      {"media=iso_a5_148x210mm", "media-source=top", "sides=two-sided-long-edge"}},
        LpoptionsCase{"DescriptionNames",
                      {"PageSize=A5", "InputSlot=Upper", "Duplex=DuplexNoTumble"}},
        LpoptionsCase{"MediaList", {"media=A5,Upper", "sides=two-sided-long-edge"}}),
    [](const testing::TestParamInfo<LpoptionsCase>& i) { return std::string(i.param.label); });

// The system's lpoptions file counts too, and the user's wins over it.
TEST_F(DescribedQueue, SystemLpoptionsUnderTheUsers) {
  std::ofstream(systemLpoptions()) << "Dest TrayPPD media=Letter InputSlot=Lower\n";
  auto shown = tool({"show", "--printer", "TrayPPD"});
  EXPECT_EQ(shown["PaperName"], "US Letter");
  EXPECT_EQ(shown["BinName"], "Bottom Tray");
  lpoptions({"-p", "TrayPPD", "-o", "media=A5"});
  shown = tool({"show", "--printer", "TrayPPD"});
  EXPECT_EQ(shown["PaperName"], "A5");
}

// A bin and duplex chosen with the component reach the job as the
// description's own InputSlot and Duplex code.
TEST_F(DescribedQueue, ChosenBinAndDuplexReachTheJob) {
  InstallBackend(testsupport::PrivateCupsBackend());
  framework::ResetPrinter();
  {
    zm::TzmSetPrinter c(nullptr);
    c.PrinterName(u"TrayPPD");
    ASSERT_EQ(c.PrinterName(), u"TrayPPD");
    c.BinName(u"Bottom Tray");
    c.Duplex(DMDUP_VERTICAL);
    ASSERT_EQ(c.BinName(), u"Bottom Tray");
    // Two pages: a one-page job is printed one-sided whatever it asks.
    framework::String memo;
    for (int i = 0; i < 80; ++i) memo += u"bottom tray, both sides\n";
    ASSERT_TRUE(demo::PrintMemo(&c, memo, nullptr, nullptr));
  }
  framework::ResetPrinter();
  const std::string ps = waitForOutput("%%BeginFeature: *InputSlot");
  EXPECT_NE(ps.find("%%BeginFeature: *InputSlot Lower"), std::string::npos) << ps.substr(0, 3000);
  EXPECT_NE(ps.find("%%BeginFeature: *Duplex DuplexNoTumble"), std::string::npos);
  auto jobs = CupsServer::Get().QueueJobs("TrayPPD");
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs.back()["media"], "iso_a4_210x297mm");
}

// An lpoptions instance is listed as queue/instance, binds, starts from its
// own options, and its job goes to the queue with them; an instance no file
// defines is no printer.
TEST_F(DescribedQueue, InstanceListedBoundAndPrinted) {
  lpoptions({"-p", "TrayPPD/Letterhead", "-o", "media=Letter", "-o", "InputSlot=Lower", "-o",
             "number-up=2"});
  std::string lpstat;
  ASSERT_EQ(RunProgram({"lpstat", "-e"}, &lpstat), 0);
  ASSERT_NE(lpstat.find("TrayPPD/Letterhead"), std::string::npos) << lpstat;
  auto listed = tool({"printers"});
  const auto& names = listed["printers"];
  EXPECT_NE(std::find(names.begin(), names.end(), "TrayPPD/Letterhead"), names.end()) << listed;
  EXPECT_NE(std::find(names.begin(), names.end(), "TrayPPD"), names.end()) << listed;

  auto shown = tool({"show", "--printer", "TrayPPD/Letterhead"});
  EXPECT_EQ(shown["PrinterName"], "TrayPPD/Letterhead");
  EXPECT_EQ(shown["PaperName"], "US Letter");
  EXPECT_EQ(shown["BinName"], "Bottom Tray");
  // The queue itself keeps its own defaults.
  shown = tool({"show", "--printer", "TrayPPD"});
  EXPECT_EQ(shown["PaperName"], "A4");

  const std::string file = CupsServer::Get().Dir() + "/letterhead.txt";
  std::ofstream(file) << "on letterhead\n";
  std::string out;
  ASSERT_EQ(RunProgram({ZM_TOOL, "print", file, "--printer", "TrayPPD/Letterhead"}, &out), 0)
      << out;
  const std::string ps = waitForOutput("%%BeginFeature: *InputSlot");
  EXPECT_NE(ps.find("%%BeginFeature: *InputSlot Lower"), std::string::npos) << ps.substr(0, 3000);
  auto jobs = CupsServer::Get().QueueJobs("TrayPPD");
  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs.back()["media"], "na_letter_8.5x11in");
  // An option the block does not hold goes with the job too.
  EXPECT_EQ(jobs.back()["number-up"], "2");

  auto b = testsupport::PrivateCupsBackend();
  EXPECT_TRUE(b->OpenDriver(u"TrayPPD/Letterhead"));
  EXPECT_EQ(b->OpenDriver(u"TrayPPD/Nowhere"), nullptr);
  EXPECT_EQ(b->OpenDriver(u"TrayPPD/letterhead"), nullptr);
}

// A server that stops answering (frozen, its port open): each command gives
// up because of the one time-out it is given for the whole command, while the
// server is still frozen, and exits 1 saying so. The server thaws only a
// minute later, so a command that waited for it would end long after.
TEST(FrozenServer, CommandsGiveUpWithinTheTimeOutAndFail) {
  ::setenv("PRINTSYS_CUPS_TIMEOUT", "2", 1);
  {
    testsupport::CupsdPaused paused;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"printers"},
                                                 {"show", "--printer", "Office"},
                                                 {"set", "copies=2"},
                                                 {"set", "--printer", "Office", "copies=2"}}) {
      std::vector<std::string> argv{ZM_TOOL};
      argv.insert(argv.end(), args.begin(), args.end());
      std::mutex m;
      std::condition_variable ended;
      bool done = false, thawed = false;
      std::thread thaw([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
          thawed = true;
          CupsServer::Get().Resume();
        }
      });
      std::string out;
      EXPECT_EQ(RunProgram(argv, &out), 1) << args[0] << ": " << out;
      {
        std::lock_guard<std::mutex> lock(m);
        done = true;
      }
      ended.notify_one();
      thaw.join();
      EXPECT_FALSE(thawed) << args[0] << " ended only once the server answered again";
      if (thawed) CupsServer::Get().Pause();
      EXPECT_NE(out.find("did not answer within 2 s"), std::string::npos) << out;
    }
  }
  ::unsetenv("PRINTSYS_CUPS_TIMEOUT");
  // The server works off the abandoned requests, then answers again.
  std::vector<PrinterRecord> r;
  EXPECT_TRUE(testsupport::PrivateCupsBackend(RealLibCups(), Timeouts{1000, 10})->EnumPrinters(r));
}

namespace {

// libcups with one printer "found on the network": the test's IPP printer,
// which has no queue.
class NetworkCups : public LibCups {
 public:
  bool DiscoveryAvailable() override { return true; }
  int EnumDests(int, cups_dest_cb_t Cb, void* Data) override {
    for (const char* name : {"Lobby_Printer", "Office"}) {
      cups_dest_t* d = nullptr;
      cupsAddDest(name, nullptr, 0, &d);
      const std::string uri = CupsServer::Get().PrinterUri();
      d->num_options = cupsAddOption("device-uri", uri.c_str(), d->num_options, &d->options);
      d->num_options =
          cupsAddOption("printer-uri-supported", uri.c_str(), d->num_options, &d->options);
      Cb(Data, CUPS_DEST_FLAGS_NONE, d);
      cupsFreeDests(1, d);
    }
    return 1;
  }
};

}  // namespace

// Without a discovery daemon (none may run here: it would announce on the
// network) the listing is the server's queues, found as fast as ever.
TEST(Discovery, UnavailableListsTheQueues) {
  EXPECT_FALSE(RealLibCups()->DiscoveryAvailable());
  std::vector<PrinterRecord> r;
  ASSERT_TRUE(testsupport::PrivateCupsBackend()->EnumPrinters(r));
  ASSERT_EQ(r.size(), 2u);
}

// A printer found on the network without a queue is listed after the queues
// (a queue of the same name is not listed twice), binds, and takes a job itself.
TEST(Discovery, FoundPrinterListedBoundAndPrinted) {
  auto b = testsupport::PrivateCupsBackend(std::make_shared<NetworkCups>());
  std::vector<PrinterRecord> r;
  ASSERT_TRUE(b->EnumPrinters(r));
  std::vector<std::string> names;
  for (const auto& p : r) names.push_back(Utf16ToUtf8(p.name));
  EXPECT_EQ(names, (std::vector<std::string>{"Office", "Studio", "Lobby_Printer"}));
  auto d = std::dynamic_pointer_cast<const CupsDriver>(b->OpenDriver(u"Lobby_Printer"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->PrinterName(), u"Lobby_Printer");
  EXPECT_FALSE(d->Papers().empty());

  const int last = CupsServer::Get().LastPrinterJobId();
  std::vector<BYTE> block(d->BlockSize());
  d->FillDefaults(reinterpret_cast<DEVMODEW*>(block.data()));
  auto job = b->OpenJob({u"Lobby_Printer", u"Found on the network", block, {}});
  ASSERT_TRUE(job);
  const std::string pdf =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
  ASSERT_TRUE(job->Write(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size()));
  ASSERT_TRUE(job->Finish());
  EXPECT_FALSE(CupsServer::Get().WaitForPrinterJob("Found on the network", last).empty());
}

namespace {

// libcups with one printer found on the network: the one at Uri.
class FoundCups : public LibCups {
 public:
  explicit FoundCups(std::string Uri) : uri_(std::move(Uri)) {}
  bool DiscoveryAvailable() override { return true; }
  int EnumDests(int, cups_dest_cb_t Cb, void* Data) override {
    cups_dest_t* d = nullptr;
    cupsAddDest("Metric_Printer", nullptr, 0, &d);
    d->num_options = cupsAddOption("device-uri", uri_.c_str(), d->num_options, &d->options);
    d->num_options =
        cupsAddOption("printer-uri-supported", uri_.c_str(), d->num_options, &d->options);
    Cb(Data, CUPS_DEST_FLAGS_NONE, d);
    cupsFreeDests(1, d);
    return 1;
  }

 private:
  std::string uri_;
};

int freeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

}  // namespace

// A printer that gives its resolution in dots per centimetre (as IPP allows;
// the server's queues always say dots per inch) has its metrics in dots per
// inch: 236 dpcm is 599 dpi.
TEST(Discovery, FoundPrinterResolutionInDotsPerCentimetre) {
  const std::string dir = testsupport::TempDir();
  fs::create_directories(dir + "/docs");
  std::ofstream(dir + "/attributes") << "ATTR resolution printer-resolution-default 236dpcm\n"
                                        "ATTR resolution printer-resolution-supported 236dpcm\n"
                                        "ATTR keyword media-supported iso_a4_210x297mm\n"
                                        "ATTR keyword media-default iso_a4_210x297mm\n"
                                        "ATTR keyword pwg-raster-document-type-supported sgray_8\n"
                                        "ATTR resolution pwg-raster-document-resolution-supported "
                                        "236dpcm\n"
                                        "ATTR keyword urf-supported W8,SRGB24,RS600\n";
  std::ofstream(dir + "/ask.test") << "{\n OPERATION Get-Printer-Attributes\n"
                                      " GROUP operation-attributes-tag\n"
                                      " ATTR charset attributes-charset utf-8\n"
                                      " ATTR naturalLanguage attributes-natural-language en\n"
                                      " ATTR uri printer-uri $uri\n STATUS successful-ok\n}\n";
  const int port = freeLoopbackPort();
  ASSERT_GT(port, 0);
  const std::string uri = "ipp://localhost:" + std::to_string(port) + "/ipp/print";
  const testsupport::ShellRun started = testsupport::RunShell(
      "ippeveprinter -n localhost -p " + std::to_string(port) + " -r off -a '" + dir +
      "/attributes' -k -d '" + dir + "/docs' -c /bin/true 'Metric Printer' >'" + dir +
      "/log' 2>&1 </dev/null & echo $!");
  ASSERT_EQ(started.status, 0) << started.out;
  const int pid = std::atoi(started.out.c_str());
  ASSERT_GT(pid, 0);
  // Ready once it answers.
  bool answers = false;
  std::string asked;
  for (int i = 0; i < 200 && !answers; ++i) {
    answers = RunProgram({"ipptool", "-t", uri, dir + "/ask.test"}, &asked) == 0;
    if (!answers) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (answers) {
    auto b = testsupport::PrivateCupsBackend(std::make_shared<FoundCups>(uri));
    std::vector<PrinterRecord> r;
    EXPECT_TRUE(b->EnumPrinters(r));
    auto d = b->OpenDriver(u"Metric_Printer");
    EXPECT_TRUE(d);
    if (d) {
      std::vector<BYTE> block(d->BlockSize());
      auto* dm = reinterpret_cast<DEVMODEW*>(block.data());
      d->FillDefaults(dm);
      const DeviceMetrics m = d->Metrics(dm);
      EXPECT_EQ(m.logPixelsX, 599);
      EXPECT_EQ(m.logPixelsY, 599);
    }
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(answers) << "the printer never answered: " << asked;
}
