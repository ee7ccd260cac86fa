#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "printsys/cups/cups_backend.h"
#include "printsys/cups/cups_internal.h"
#include "printsys/cups/dest_options.h"
#include "printsys/cups/libcups.h"
#include "printsys/cups/lpoptions.h"
#include "printsys/cups/queue_attributes.h"
#include "printsys/dc.h"
#include "printsys/text.h"
#include "printsys/winspool.h"
#include "tests/cups/cups_server.h"
#include "tests/cups/faulty_cups.h"
#include "tests/cups/private_backend.h"
#include "tests/support/pdf_words.h"
#include "tests/support/printsys_fixture.h"

using namespace printsys;
using namespace printsys::cups;
using testsupport::CupsServer;

namespace {

using testsupport::PrivateCupsBackend;

struct JobSettings {
  const char* label;
  SHORT paper, bin, duplex, color, copies, collate;
  const char* media;  // media-size as the printer reports it
  const char *source, *sides, *colorMode, *handling;
};

// Prints one line through a device context of Queue with the settings; true
// when the document was handed over.
bool printLine(const std::u16string& Queue, const JobSettings& S, const std::u16string& Title,
               const std::u16string& Text) {
  auto d = CurrentBackend().OpenDriver(Queue);
  if (!d) return false;
  std::vector<BYTE> bytes(d->BlockSize());
  auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
  d->FillDefaults(dm);
  dm->dmPaperSize = S.paper;
  dm->dmDefaultSource = S.bin;
  dm->dmDuplex = S.duplex;
  dm->dmColor = S.color;
  dm->dmCopies = S.copies;
  dm->dmCollate = S.collate;
  HDC dc = CreateDCW(nullptr, Queue.c_str(), nullptr, dm);
  if (!dc) return false;
  DOCINFOW info{sizeof(DOCINFOW), Title.c_str(), nullptr, nullptr, 0};
  bool ok = StartDocW(dc, &info) > 0 && StartPage(dc) > 0;
  if (ok) {
    SelectFontW(dc, u"IPAPGothic", -100, false, false);
    ok = TextOutW(dc, 0, 0, Text.c_str(), static_cast<int>(Text.size())) && EndPage(dc) > 0;
  }
  ok = EndDoc(dc) > 0 && ok;
  DeleteDC(dc);
  return ok;
}

class CupsJobs : public testing::TestWithParam<JobSettings> {
 protected:
  void SetUp() override { InstallBackend(PrivateCupsBackend()); }
  void TearDown() override { InstallBackend(nullptr); }
};

}  // namespace

// A job reaches the printer with every setting of the block, its title as the
// job name, and the text as a PDF inside the printable area.
TEST_P(CupsJobs, CarryTheBlocksSettings) {
  const JobSettings& s = GetParam();
  const int last = CupsServer::Get().LastPrinterJobId();
  const std::u16string title = u"テスト文書 " + Utf8ToUtf16(s.label);
  ASSERT_TRUE(printLine(u"Office", s, title, u"Hello 印刷"));
  auto job = CupsServer::Get().WaitForPrinterJob(Utf16ToUtf8(title), last);
  ASSERT_FALSE(job.empty()) << "no job named after the title arrived";
  EXPECT_EQ(job["sides"], s.sides);
  EXPECT_EQ(job["print-color-mode"], s.colorMode);
  EXPECT_EQ(job["copies"], std::to_string(s.copies));
  EXPECT_EQ(job["multiple-document-handling"], s.handling);
  EXPECT_NE(job["media-col"].find(s.media), std::string::npos) << job["media-col"];
  EXPECT_NE(job["media-col"].find(std::string("media-source=") + s.source), std::string::npos)
      << job["media-col"];

  const std::string doc = CupsServer::Get().DocumentOf(job);
  ASSERT_FALSE(doc.empty());
  testsupport::PdfText pdf = testsupport::ReadPdf(doc);
  // A two-sided job may come with a blank back page, in either order.
  std::vector<testsupport::PdfPage> printed;
  for (const auto& p : pdf.pages)
    if (!p.words.empty()) printed.push_back(p);
  ASSERT_EQ(printed.size(), 1u);
  const auto& page = printed[0];
  EXPECT_EQ(page.words[0].text, "Hello");
  // The text starts at the printable corner: at least the queue's margins in.
  const double left = s.paper == 9 ? 3.4 : 6.35, top = 1.02;  // millimetres
  EXPECT_GE(page.words[0].xMin, left / 25.4 * 72 - 0.5);
  EXPECT_GE(page.words[0].yMin, top / 25.4 * 72 - 0.5);
  EXPECT_LT(page.words[0].xMin, left / 25.4 * 72 + 3);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CupsJobs,
    testing::Values(
        JobSettings{"A4PhotoLongEdgeColor", 9, 257, DMDUP_VERTICAL, DMCOLOR_COLOR, 2,
                    DMCOLLATE_TRUE, "x-dimension=21000 y-dimension=29700", "photo",
                    "two-sided-long-edge", "color", "separate-documents-collated-copies"},
        JobSettings{"LetterMainShortEdgeMono", 1, 1, DMDUP_HORIZONTAL, DMCOLOR_MONOCHROME, 3,
                    DMCOLLATE_FALSE, "x-dimension=21590 y-dimension=27940", "main",
                    "two-sided-short-edge", "monochrome", "separate-documents-uncollated-copies"}),
    [](const testing::TestParamInfo<JobSettings>& i) { return std::string(i.param.label); });

struct FaultCase {
  const char* call;
};

class CupsFaults : public testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    api_ = std::make_shared<testsupport::FaultyCups>();
    api_->failing = GetParam().call;
    b_ = PrivateCupsBackend(api_);
    InstallBackend(b_);
  }
  void TearDown() override { InstallBackend(nullptr); }
  std::shared_ptr<testsupport::FaultyCups> api_;
  std::shared_ptr<CupsBackend> b_;
};

// A failing server call gives the failure path's neutral result: no list, no
// driver, or a job that does not reach the printer.
TEST_P(CupsFaults, FailingCallGivesNeutralResult) {
  const std::string call = GetParam().call;
  std::vector<PrinterRecord> r;
  const bool enumerates = call != "Connect" && call != "DoRequest";
  EXPECT_EQ(b_->EnumPrinters(r), enumerates);
  // A driver's capabilities and options come from one whole answer (and the
  // description's file), with libcups' reading to fall back on.
  const bool drivers = call != "Connect" && call != "CopyDestInfo";
  EXPECT_EQ(b_->OpenDriver(u"Office") != nullptr, drivers);
  if (call == "Connect") {
    EXPECT_EQ(b_->DefaultPrinter(), u"");
  }

  const int last = CupsServer::Get().LastPrinterJobId();
  JobSettings s{"", 9, 7, DMDUP_SIMPLEX, DMCOLOR_COLOR, 1, DMCOLLATE_TRUE, "", "", "", "", ""};
  EXPECT_FALSE(printLine(u"Office", s, u"Failing " + Utf8ToUtf16(call), u"x"));
  api_->failing.clear();
  // A job that was started and failed is cancelled: only a later one arrives.
  s.copies = 1;
  ASSERT_TRUE(printLine(u"Office", s, u"After " + Utf8ToUtf16(call), u"x"));
  EXPECT_FALSE(CupsServer::Get().WaitForPrinterJob("After " + call, last).empty());
  for (const auto& j : CupsServer::Get().PrinterJobs())
    EXPECT_FALSE(j.count("job-name") && j.at("job-name") == "Failing " + call);
}

// Each request answers with its own status: a request that fails right after
// a real not-found answer is a failure, not a server without queues.
TEST(CupsSeam, FailedRequestAfterNotFoundIsAFailure) {
  auto api = std::make_shared<testsupport::FaultyCups>();
  auto b = PrivateCupsBackend(api);
  EXPECT_EQ(b->OpenDriver(u"No_Such_Queue"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  api->failing = "DoRequest";
  std::vector<PrinterRecord> r;
  EXPECT_FALSE(b->EnumPrinters(r));
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Calls, CupsFaults,
                         testing::Values(FaultCase{"Connect"}, FaultCase{"DoRequest"},
                                         FaultCase{"CopyDestInfo"}, FaultCase{"CreateDestJob"},
                                         FaultCase{"StartDestDocument"},
                                         FaultCase{"WriteRequestData"}, FaultCase{"FlushWrite"},
                                         FaultCase{"FinishDocument"}),
                         [](const testing::TestParamInfo<FaultCase>& i) {
                           return std::string(i.param.call);
                         });

// A server that went away gives the neutral results at once, and the same
// back end works again when it is back.
TEST(CupsServerGone, StoppedServerGivesNeutralResults) {
  auto b = PrivateCupsBackend();
  InstallBackend(b);
  ASSERT_TRUE(b->OpenDriver(u"Office"));
  std::vector<PrinterRecord> r;
  {
    testsupport::CupsdStopped stopped;
    EXPECT_FALSE(b->EnumPrinters(r));
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(b->OpenDriver(u"Office"), nullptr);
    EXPECT_EQ(b->DefaultPrinter(), u"");
    DWORD needed = 0, returned = 0;
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr,
                               0, &needed, &returned));
    EXPECT_EQ(DeviceCapabilitiesW(u"Office", nullptr, DC_PAPERS, nullptr, nullptr), -1);
    JobTicket t{u"Office", u"Gone", {}, {}};
    EXPECT_EQ(b->OpenJob(t), nullptr);
  }
  EXPECT_TRUE(b->EnumPrinters(r));
  EXPECT_EQ(r.size(), 2u);
  InstallBackend(nullptr);
}

// A server that accepts but never answers gives the neutral results once the
// request time-out has passed, never a hang.
TEST(CupsServerGone, FrozenServerTimesOut) {
  auto b = PrivateCupsBackend(RealLibCups(), Timeouts{300, 1});
  ASSERT_TRUE(b->OpenDriver(u"Office"));
  std::vector<PrinterRecord> r;
  {
    testsupport::CupsdPaused paused;
    EXPECT_FALSE(b->EnumPrinters(r));
    EXPECT_EQ(b->OpenDriver(u"Office"), nullptr);
    EXPECT_EQ(b->DefaultPrinter(), u"");
    JobTicket t{u"Office", u"Frozen", {}, {}};
    EXPECT_EQ(b->OpenJob(t), nullptr);
  }
  // The server works off the abandoned requests first.
  EXPECT_TRUE(PrivateCupsBackend(RealLibCups(), Timeouts{1000, 10})->EnumPrinters(r));
}

// auto picks CUPS when the server has queues. When the server the user's
// environment names (CUPS_SERVER here) does not answer, choosing is an error
// that names it; only with no server named and none running does auto fall
// back on the virtual spooler.
TEST(CupsSelection, AutoPicksCupsOnlyWhenAServerAnswers) {
  ServerFound how = ServerFound::None;
  auto found = CreateIfServerHasQueues(&how);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Kind(), "cups");
  EXPECT_EQ(how, ServerFound::Queues);
  ::setenv("PRINTSYS_BACKEND", "auto", 1);
  EXPECT_EQ(CreateBackendFromSettings()->Kind(), "cups");

  {
    testsupport::CupsdStopped stopped;
    EXPECT_EQ(CreateIfServerHasQueues(&how), nullptr);
    EXPECT_EQ(how, ServerFound::Refused);
    EXPECT_EQ(Create(), nullptr);
    const std::string server = std::getenv("CUPS_SERVER");
    try {
      CreateBackendFromSettings();
      ADD_FAILURE() << "the virtual spooler stood in for " << server;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("the CUPS server " + server + " does not answer"),
                std::string::npos)
          << e.what();
    }
    ::unsetenv("CUPS_SERVER");
    EXPECT_EQ(ConfiguredServer(), "");
    // Nothing is named and nothing runs where libcups would look by default.
    if (!ServerMayExist()) {
      EXPECT_EQ(CreateBackendFromSettings()->Kind(), "virtual");
    }
    ::setenv("CUPS_SERVER", server.c_str(), 1);
  }
  ::setenv("PRINTSYS_BACKEND", "cups", 1);
}

namespace {

// A socket listening on a loopback port the kernel picks, with Backlog
// connections queued; Address is where it listens.
int listenOnLoopback(int Backlog, sockaddr_in& Address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Address = sockaddr_in{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof Address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&Address), len) != 0 ||
      ::listen(fd, Backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&Address), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no loopback port to listen on");
  }
  return fd;
}

// A loopback port of the test's own that listens and never accepts: once its
// queue of connections is full the kernel drops further handshakes, so a
// connection to it times out rather than being refused.
class SilentPort {
 public:
  SilentPort() {
    sockaddr_in a{};
    listener_ = listenOnLoopback(0, a);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 4; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(fd);
    }
  }
  ~SilentPort() { Close(); }
  // Nothing listens on the port from now on: connections are refused.
  void Close() {
    for (int fd : fillers_) ::close(fd);
    fillers_.clear();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1, port_ = 0;
  std::vector<int> fillers_;
};

// libcups reads the server from the environment once per thread.
template <class F>
void inFreshThread(F f) {
  std::thread(f).join();
}

}  // namespace

// The start-up probe tells a server that did not take the connection in time
// from one that refused it, and so does the error that names the server.
TEST(CupsSelection, TimedOutConnectionIsNoRefusal) {
  const char* backend = std::getenv("PRINTSYS_BACKEND");
  struct Restore {
    std::string server, backend;
    bool hadBackend;
    ~Restore() {
      ::setenv("CUPS_SERVER", server.c_str(), 1);
      if (hadBackend)
        ::setenv("PRINTSYS_BACKEND", backend.c_str(), 1);
      else
        ::unsetenv("PRINTSYS_BACKEND");
    }
  } restore{std::getenv("CUPS_SERVER"), backend ? backend : "", backend != nullptr};
  SilentPort silent;
  ::setenv("CUPS_SERVER", silent.Server().c_str(), 1);
  ::setenv("PRINTSYS_BACKEND", "auto", 1);
  auto chooseError = [] {
    std::string said;
    inFreshThread([&] {
      try {
        CreateBackendFromSettings();
        said = "a back end was chosen";
      } catch (const std::runtime_error& e) {
        said = e.what();
      }
    });
    return said;
  };
  for (bool listening : {true, false}) {
    SCOPED_TRACE(listening ? "listening, never accepting" : "nothing listening");
    if (!listening) silent.Close();
    ServerFound how = ServerFound::None;
    std::shared_ptr<Backend> found;
    inFreshThread([&] { found = CreateIfServerHasQueues(&how); });
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(how, listening ? ServerFound::TimedOut : ServerFound::Refused);
    const std::string said = chooseError();
    const std::string want =
        "the CUPS server " + silent.Server() + " does not answer (" +
        (listening ? "the connection timed out" : "nothing takes the connection") + ")";
    EXPECT_NE(said.find(want), std::string::npos) << said;
  }
}

namespace {

ssize_t appendBytes(void* Context, ipp_uchar_t* Buffer, size_t Bytes) {
  static_cast<std::string*>(Context)->append(reinterpret_cast<const char*>(Buffer), Bytes);
  return static_cast<ssize_t>(Bytes);
}

// A server of the test's own that answers one request with a complete IPP
// message naming a size, under a length that promises more, then sends
// nothing while the connection stays open.
class StallingServer {
 public:
  StallingServer() {
    sockaddr_in a{};
    listener_ = listenOnLoopback(1, a);
    port_ = ntohs(a.sin_port);
    ipp_t* answer = ippNew();
    ippSetVersion(answer, 2, 0);
    ippSetStatusCode(answer, IPP_STATUS_OK);
    ippSetRequestId(answer, 1);
    ippAddString(answer, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
                 "utf-8");
    ippAddString(answer, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
                 nullptr, "en");
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", nullptr,
                 "iso_a4_210x297mm");
    std::string body;
    ippWriteIO(&body, appendBytes, 1, nullptr, answer);
    ippDelete(answer);
    thread_ = std::thread([this, body] {
      client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client_ < 0) return;
      // The request: its header, then as many bytes as it says it has.
      std::string got;
      char buf[4096];
      std::size_t end = std::string::npos, length = 0;
      while (end == std::string::npos || got.size() < end + 4 + length) {
        const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
        if (n <= 0) return;
        got.append(buf, static_cast<std::size_t>(n));
        if (end == std::string::npos && (end = got.find("\r\n\r\n")) != std::string::npos) {
          const auto at = got.find("Content-Length: ");
          if (at != std::string::npos && at < end) length = std::stoul(got.substr(at + 16));
        }
      }
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
          "Content-Length: " +
          std::to_string(body.size() + 1000) + "\r\n\r\n";
      ::send(client_, head.data(), head.size(), MSG_NOSIGNAL);
      ::send(client_, body.data(), body.size(), MSG_NOSIGNAL);
    });
  }
  ~StallingServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    if (client_ >= 0) ::close(client_);
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1, port_ = 0, client_ = -1;
  std::thread thread_;
};

}  // namespace

// A server that stops in the middle of the answer with the capabilities ends
// the reading once the call's time is spent, as a failure: what came before
// the stop is no answer.
TEST(CupsServerStops, MidAnswerEndsWithTheBudget) {
  StallingServer server;
  http_t* http = httpConnect2("127.0.0.1", server.Port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER,
                              1, 5000, nullptr);
  ASSERT_NE(http, nullptr);
  Budget budget(nullptr, 0.5);
  budget.Arm(http);
  EXPECT_FALSE(FetchQueue(*RealLibCups(), http, "Office", Reading::WholeAnswer));
  EXPECT_TRUE(budget.TimedOut());
  httpClose(http);
}

namespace {

// A short IPP answer: Status, and the attributes every answer carries.
ipp_t* okAnswer(ipp_status_t Status = IPP_STATUS_OK) {
  ipp_t* answer = ippNew();
  ippSetVersion(answer, 2, 0);
  ippSetStatusCode(answer, Status);
  ippSetRequestId(answer, 1);
  ippAddString(answer, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(answer, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr,
               "en");
  return answer;
}

// A loopback port of the test's own whose every connection Serve takes on a
// thread of its own, until the port goes with the object.
class ConnectionServer {
 public:
  explicit ConnectionServer(std::function<void(int)> Serve) : serve_(std::move(Serve)) {
    sockaddr_in a{};
    listener_ = listenOnLoopback(8, a);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
      for (int client; (client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        ++accepted_;
        clients_.emplace_back([this, client] { serve_(client); });
      }
    });
  }
  ~ConnectionServer() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (auto& t : clients_) t.join();
    ::close(listener_);
  }
  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  int Accepted() const { return accepted_; }

 private:
  std::function<void(int)> serve_;
  int listener_ = -1, port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> clients_;
};

// An IPP message as it goes over the wire; Message is deleted.
std::string wireBytes(ipp_t* Message) {
  std::string bytes;
  ippWriteIO(&bytes, appendBytes, 1, nullptr, Message);
  ippDelete(Message);
  return bytes;
}

// A server of the test's own that answers every request with one IPP message
// (Answer, else okAnswer's), on as many connections as come; after each
// answer it keeps the connection open for the next request or closes it.
class AnsweringServer {
 public:
  explicit AnsweringServer(bool CloseAfterAnswer, ipp_t* Answer = nullptr)
      : close_(CloseAfterAnswer), body_(wireBytes(Answer ? Answer : okAnswer())) {}
  std::string Server() const { return port_.Server(); }
  int Port() const { return port_.Port(); }
  int Accepted() const { return port_.Accepted(); }

 private:
  void serve(int Client) {
    std::string got;
    char buf[4096];
    for (;;) {
      // One request: its header, then as many bytes as it says it has.
      std::size_t end = std::string::npos, length = 0;
      while (end == std::string::npos || got.size() < end + 4 + length) {
        const ssize_t n = ::recv(Client, buf, sizeof buf, 0);
        if (n <= 0) {
          ::close(Client);
          return;
        }
        got.append(buf, static_cast<std::size_t>(n));
        if (end == std::string::npos && (end = got.find("\r\n\r\n")) != std::string::npos) {
          const auto at = got.find("Content-Length: ");
          if (at != std::string::npos && at < end) length = std::stoul(got.substr(at + 16));
        }
      }
      got.erase(0, end + 4 + length);
      const std::string message =
          "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
          "Content-Length: " +
          std::to_string(body_.size()) + "\r\n\r\n" + body_;
      ::send(Client, message.data(), message.size(), MSG_NOSIGNAL);
      if (close_) {
        ::close(Client);
        return;
      }
    }
  }
  const bool close_;
  const std::string body_;
  ConnectionServer port_{[this](int Client) { serve(Client); }};  // last: goes first
};

// CUPS_SERVER as it was, once the test is over.
struct ServerNamed {
  const char* was = std::getenv("CUPS_SERVER");
  const std::string saved = was ? was : "";
  ~ServerNamed() {
    if (was)
      ::setenv("CUPS_SERVER", saved.c_str(), 1);
    else
      ::unsetenv("CUPS_SERVER");
  }
};

// One request on a connection Connect gave, the connection closed after it;
// whether the server answered.
bool askOnce(LibCups& Api) {
  http_t* http = Api.Connect(2000, 5);
  if (!http) return false;
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  ipp_t* answer = Api.DoRequest(http, newRequest(IPP_OP_CUPS_GET_DEFAULT, ""), "/", status);
  ippDelete(answer);
  Api.Close(http);
  return answer && status == IPP_STATUS_OK;
}

}  // namespace

// One call after another reaches the server on one connection while the
// server keeps it open; a connection the server closed in between is never
// handed out again, and the next call is answered on a new one.
TEST(CupsConnections, KeptWhileTheServerKeepsThem) {
  ServerNamed restored;
  for (bool serverCloses : {false, true}) {
    SCOPED_TRACE(serverCloses ? "the server closes each connection" : "the server keeps them");
    AnsweringServer server(serverCloses);
    LibCups api;
    bool answered[3] = {};
    inFreshThread([&] {
      ::setenv("CUPS_SERVER", server.Server().c_str(), 1);
      for (bool& a : answered) {
        a = askOnce(api);
        // Time for the server's closing to reach this side.
        if (serverCloses) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    for (bool a : answered) EXPECT_TRUE(a);
    EXPECT_EQ(server.Accepted(), serverCloses ? 3 : 1);
  }
}

// A connection is kept for the server it reaches: a call to another server
// connects anew, and is answered there.
TEST(CupsConnections, NeverHandedToAnotherServer) {
  ServerNamed restored;
  AnsweringServer first(false), second(false);
  LibCups api;
  bool answered[2] = {};
  inFreshThread([&] {
    ::setenv("CUPS_SERVER", first.Server().c_str(), 1);
    answered[0] = askOnce(api);
  });
  inFreshThread([&] {
    ::setenv("CUPS_SERVER", second.Server().c_str(), 1);
    answered[1] = askOnce(api);
  });
  EXPECT_TRUE(answered[0]);
  EXPECT_TRUE(answered[1]);
  EXPECT_EQ(first.Accepted(), 1);
  EXPECT_EQ(second.Accepted(), 1);
}

namespace {

// The connection's own end on this machine: two connections never share it.
int localPort(http_t* Http) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(httpGetFd(Http), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

}  // namespace

// A connection whose answer never came whole is not kept: the next call
// connects anew.
TEST(CupsConnections, NotKeptAfterAnAnswerCutShort) {
  ServerNamed restored;
  StallingServer server;
  LibCups api;
  int first = 0, again = 0;
  inFreshThread([&] {
    ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(server.Port())).c_str(), 1);
    http_t* http = api.Connect(2000, 5);
    if (!http) return;
    first = localPort(http);
    Budget budget(nullptr, 0.5);
    budget.Arm(http);
    ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
    ippDelete(api.DoRequestWhole(http, newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, ""), "/", status,
                                 1 << 20));
    api.Close(http);
    // The server takes one connection only: this one waits in its queue.
    http = api.Connect(2000, 5);
    if (http) again = localPort(http);
    api.Close(http);
  });
  ASSERT_NE(first, 0);
  EXPECT_NE(again, 0);
  EXPECT_NE(again, first);
}

// A connection kept in a process stays its own: a child forked meanwhile
// connects anew instead of talking on its parent's socket.
TEST(CupsConnections, NotHandedToAForkedChild) {
  LibCups api;
  http_t* http = api.Connect(2000, 5);
  ASSERT_NE(http, nullptr);
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  ipp_t* answer = api.DoRequest(http, newRequest(IPP_OP_CUPS_GET_DEFAULT, ""), "/", status);
  ippDelete(answer);
  ASSERT_NE(answer, nullptr);
  const int parents = localPort(http);
  api.Close(http);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 0: a connection of its own; 1: its parent's; 2: none.
    http_t* own = api.Connect(2000, 5);
    ::_exit(!own ? 2 : localPort(own) == parents ? 1 : 0);
  }
  int wait = 0;
  ASSERT_EQ(::waitpid(child, &wait, 0), child);
  ASSERT_TRUE(WIFEXITED(wait));
  EXPECT_EQ(WEXITSTATUS(wait), 0);
}

// The options a queue's answer gives a destination are those libcups makes
// of the same answer (cupsGetNamedDest): values of every syntax; several
// values with spaces, quotes and backslashes; values longer than libcups
// keeps; defaults it leaves out (notify-, print-quality-, text, URI and
// format defaults); a default named in the middle of a name; two defaults
// for media, of which the first counts.
TEST(CupsDestOptions, MadeAsLibcupsMakesThem) {
  ServerNamed restored;
  auto crafted = [] {
    ipp_t* a = okAnswer();
    auto strings = [&](ipp_tag_t Tag, const char* Name, std::vector<const char*> Values) {
      ippAddStrings(a, IPP_TAG_PRINTER, Tag, Name, static_cast<int>(Values.size()), nullptr,
                    Values.data());
    };
    strings(IPP_TAG_NAME, "printer-name", {"Crafted"});
    strings(IPP_TAG_TEXT, "printer-info", {R"(Info with spaces, a "quote" and a \)"});
    strings(IPP_TAG_KEYWORD, "printer-state-reasons",
            {"media-needed", R"(toner low\)", R"(x'y"z)"});
    strings(IPP_TAG_NAME, "marker-names", {"Black ink", "Cyan's", "tab\there"});
    const int levels[] = {10, 20, -1};
    ippAddIntegers(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "marker-levels", 3, levels);
    ippAddBoolean(a, IPP_TAG_PRINTER, "printer-is-shared", 0);
    ippAddBoolean(a, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", 4);
    strings(IPP_TAG_URI, "printer-uri-supported", {"ipp://localhost/printers/Crafted"});
    strings(IPP_TAG_URI, "device-uri", {"socket://10.0.0.9:9100"});
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "copies-default", 3);
    const int lower[] = {1, 7}, upper[] = {5, 7};
    ippAddRanges(a, IPP_TAG_PRINTER, "page-ranges-default", 2, lower, upper);
    strings(IPP_TAG_NAME, "job-sheets-default", {"none", "standard"});
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "notify-lease-duration-default", 86400);
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_ENUM, "print-quality-default", 4);
    strings(IPP_TAG_KEYWORD, "foo-default-bar", {"x"});
    strings(IPP_TAG_KEYWORD, "media-default", {"iso_a4_210x297mm"});
    strings(IPP_TAG_KEYWORD, "media-default-second", {"na_letter_8.5x11in"});
    strings(IPP_TAG_TEXT, "job-name-default", {"a text default"});
    strings(IPP_TAG_URI, "more-info-default", {"http://example.invalid/"});
    strings(IPP_TAG_MIMETYPE, "document-format-default", {"application/pdf"});
    ippAddBoolean(a, IPP_TAG_PRINTER, "fit-default", 1);
    // Far over what libcups keeps of one value: many values with escapes,
    // one long value, many numbers.
    std::vector<std::string> words(400, R"(word\ x)");
    std::vector<const char*> many;
    for (const auto& w : words) many.push_back(w.c_str());
    strings(IPP_TAG_NAME, "printer-mandatory-job-attributes", many);
    const std::string lone(5000, 'l');
    strings(IPP_TAG_TEXT, "printer-location", {lone.c_str()});
    std::vector<int> numbers(900, 123456);
    ippAddIntegers(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "marker-high-levels",
                   static_cast<int>(numbers.size()), numbers.data());
    return a;
  };
  AnsweringServer server(false, crafted());
  Options byLibcups;
  inFreshThread([&] {
    ::setenv("CUPS_SERVER", server.Server().c_str(), 1);
    http_t* http = httpConnect2("127.0.0.1", server.Port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER,
                                1, 5000, nullptr);
    if (!http) return;
    if (cups_dest_t* d = cupsGetNamedDest(http, "Crafted", nullptr)) {
      for (int i = 0; i < d->num_options; ++i)
        byLibcups.emplace_back(d->options[i].name, d->options[i].value);
      cupsFreeDests(1, d);
    }
    httpClose(http);
  });
  ipp_t* answer = crafted();
  const Options ours = WithLpoptions(ServerDestOptions(answer, {}), "Crafted", "");
  ippDelete(answer);
  ASSERT_FALSE(byLibcups.empty());
  EXPECT_EQ(ours, byLibcups);
}

// Queue and instance names in the lpoptions files match as libcups matches
// them, in every locale: in a Turkish one too, whose own matching of letters
// takes no "I" for an "i".
TEST(CupsDestOptions, NamesMatchInEveryLocale) {
  const std::string dir = testsupport::TempDir();
  ASSERT_EQ(std::system(("localedef -i tr_TR -f UTF-8 " + dir + "/tr_TR.UTF-8").c_str()), 0);
  const std::string home = std::getenv("HOME");
  const std::string file = home + "/.cups/lpoptions";
  std::filesystem::create_directories(home + "/.cups");
  std::ofstream(file) << "Dest OFFICE copies=3\nDest office/LISTE number-up=2\n"
                      << "DEST Office/liste number-up=4\n";
  const std::string was = std::setlocale(LC_ALL, nullptr);
  ::setenv("LOCPATH", dir.c_str(), 1);
  const bool turkish = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
  const Options queue = WithLpoptions({}, "Office", "");
  const Options instance = WithLpoptions({}, "Office", "Liste");
  const std::vector<InstanceName> listed = LpoptionsInstances();
  std::setlocale(LC_ALL, was.c_str());
  ::unsetenv("LOCPATH");
  std::filesystem::remove(file);
  ASSERT_TRUE(turkish);
  EXPECT_EQ(queue, (Options{{"copies", "3"}}));
  EXPECT_EQ(instance, (Options{{"number-up", "2"}}));
  // The instance once, as the first line names it.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].queue + "/" + listed[0].instance, "office/LISTE");
}

namespace {

// A relay of the test's own in front of the private server that passes
// everything on but requests for a printer's attributes, which it keeps:
// through it the server lists its queues, then never answers about one.
class WithholdingRelay {
 public:
  explicit WithholdingRelay(int ServerPort) : serverPort_(ServerPort) {}
  std::string Server() const { return port_.Server(); }
  int Withheld() const { return withheld_; }

 private:
  void relay(int Client) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(serverPort_));
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(server);
      ::close(Client);
      return;
    }
    std::thread down([&] {
      char buf[65536];
      for (ssize_t n; (n = ::recv(server, buf, sizeof buf, 0)) > 0;)
        if (::send(Client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
      ::shutdown(Client, SHUT_WR);
    });
    up(Client, server);
    ::shutdown(server, SHUT_WR);
    down.join();
    ::close(server);
    ::close(Client);
  }
  // Passes each request's header on at once (the server may be asked to
  // continue) and its body once its operation is known; from the first
  // request for a printer's attributes on, nothing more.
  void up(int Client, int Server) {
    std::string pending;
    std::size_t body = 0;  // bytes of the current request's body still to come
    bool headerSent = false, withholding = false;
    char buf[65536];
    for (ssize_t n; (n = ::recv(Client, buf, sizeof buf, 0)) > 0;) {
      if (withholding) continue;
      pending.append(buf, static_cast<std::size_t>(n));
      for (bool more = true; more && !withholding;) {
        more = false;
        if (!headerSent) {
          const std::size_t end = pending.find("\r\n\r\n");
          if (end == std::string::npos) break;
          const auto at = pending.find("Content-Length: ");
          body = at != std::string::npos && at < end ? std::stoul(pending.substr(at + 16)) : 0;
          ::send(Server, pending.data(), end + 4, MSG_NOSIGNAL);
          pending.erase(0, end + 4);
          headerSent = true;
        }
        // The operation is the body's third and fourth byte.
        if (body > 0 && pending.size() < std::min<std::size_t>(body, 4)) break;
        if (body >= 4 &&
            ((static_cast<unsigned char>(pending[2]) << 8) |
             static_cast<unsigned char>(pending[3])) == IPP_OP_GET_PRINTER_ATTRIBUTES) {
          ++withheld_;
          withholding = true;
          break;
        }
        const std::size_t take = std::min(body, pending.size());
        ::send(Server, pending.data(), take, MSG_NOSIGNAL);
        pending.erase(0, take);
        body -= take;
        if (body == 0) {
          headerSent = false;
          more = !pending.empty();
        }
      }
    }
  }

  const int serverPort_;
  std::atomic<int> withheld_{0};
  ConnectionServer port_{[this](int Client) { relay(Client); }};  // last: goes first
};

}  // namespace

// The tool binding a queue the server lists but then does not answer about
// fails with the server's reason, not as an invalid printer, and prints no
// settings.
TEST(CupsServerStops, BindingThatTimesOutSaysTheServer) {
  const std::string server = std::getenv("CUPS_SERVER");
  WithholdingRelay relay(std::stoi(server.substr(server.rfind(':') + 1)));
  const std::string errors = CupsServer::Get().Dir() + "/binding-errors.txt";
  ::setenv("CUPS_SERVER", relay.Server().c_str(), 1);
  ::setenv("PRINTSYS_CUPS_TIMEOUT", "1", 1);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "--printer", "Office"},
        {"set", "--printer", "Office", "copies=2"}}) {
    SCOPED_TRACE(args[0]);
    // Standard output alone: what the tool says goes to a file.
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>\"$ZM_ERRORS\"", ZM_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    ::setenv("ZM_ERRORS", errors.c_str(), 1);
    std::string out;
    EXPECT_EQ(testsupport::RunProgram(argv, &out), 1);
    EXPECT_EQ(out, "");
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "zmsetprinter " + args[0] +
                        ": Printer 'Office' cannot be used: the CUPS server " + relay.Server() +
                        " did not answer within 1 s\n");
  }
  ::unsetenv("ZM_ERRORS");
  ::unsetenv("PRINTSYS_CUPS_TIMEOUT");
  ::setenv("CUPS_SERVER", server.c_str(), 1);
  EXPECT_GE(relay.Withheld(), 2);
}

namespace {

// The IPP answer of Status to request 1, as a server sends it.
std::string ippAnswer(ipp_status_t Status) { return wireBytes(okAnswer(Status)); }

// A server of the test's own whose first answer has the status line Status
// and a body far beyond any cap, sent for as long as the client takes it;
// later requests get a short answer. It counts the requests each of its
// connections carried and the bytes of the long body it got out.
class FloodingServer {
 public:
  static constexpr std::size_t kBodyBytes = std::size_t(256) << 20;
  explicit FloodingServer(std::string Status) {
    sockaddr_in a{};
    listener_ = listenOnLoopback(4, a);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, Status] { serve(Status); });
  }
  ~FloodingServer() {
    Stop();
    ::close(listener_);
  }
  // Once the client closed its connections; the counts hold from then on.
  void Stop() {
    if (!thread_.joinable()) return;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
  }
  int Port() const { return port_; }
  const std::vector<int>& RequestsPerConnection() const { return requests_; }
  std::size_t BodyBytesSent() const { return sent_; }

 private:
  void serve(const std::string& Status) {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      requests_.push_back(0);
      std::string pending;
      while (readRequest(client, pending)) {
        if (++requests_.back() == 1 && requests_.size() == 1) {
          flood(client, Status);
        } else {
          const std::string body = ippAnswer(IPP_STATUS_OK);
          const std::string answer =
              "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body;
          ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
      }
      ::close(client);
    }
  }
  // One request: its header, then as many bytes as it says it has.
  static bool readRequest(int Client, std::string& Pending) {
    char buf[4096];
    for (;;) {
      const std::size_t end = Pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t length = 0;
        const auto at = Pending.find("Content-Length: ");
        if (at != std::string::npos && at < end) length = std::stoul(Pending.substr(at + 16));
        if (Pending.size() >= end + 4 + length) {
          Pending.erase(0, end + 4 + length);
          return true;
        }
      }
      const ssize_t n = ::recv(Client, buf, sizeof buf, 0);
      if (n <= 0) return false;
      Pending.append(buf, static_cast<std::size_t>(n));
    }
  }
  void flood(int Client, const std::string& Status) {
    // An interim answer first, so that the final one is read where the
    // answer is, not where the request is sent.
    const std::string head =
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 " + Status +
        "\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(kBodyBytes) +
        "\r\n\r\n";
    ::send(Client, head.data(), head.size(), MSG_NOSIGNAL);
    const std::vector<char> piece(64 * 1024, '\x01');
    while (sent_ < kBodyBytes) {
      const ssize_t n = ::send(Client, piece.data(), piece.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      sent_ += static_cast<std::size_t>(n);
    }
  }

  int listener_ = -1, port_ = 0;
  std::thread thread_;
  std::vector<int> requests_;
  std::size_t sent_ = 0;
};

struct HttpClose {
  void operator()(http_t* H) const { httpClose(H); }
};

class CupsAnswerBeyondTheCap : public testing::TestWithParam<const char*> {};

}  // namespace

// An answer longer than the reading takes (a broken or hostile server) ends
// the reading at once as no answer, long before the server has sent it, and
// ends the connection with it: the next request goes out on a fresh one.
// An error answer's body too is not read out beyond the cap.
TEST_P(CupsAnswerBeyondTheCap, EndsTheReadingAndTheConnection) {
  FloodingServer server(GetParam());
  {
    std::unique_ptr<http_t, HttpClose> http(httpConnect2(
        "127.0.0.1", server.Port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr));
    ASSERT_NE(http, nullptr);
    // Far more than the reading needs: it must not be what ends it.
    Budget budget(nullptr, 120);
    budget.Arm(http.get());
    ipp_status_t status = IPP_STATUS_OK;
    IppPtr answer(RealLibCups()->DoRequestWhole(http.get(),
                                                ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES),
                                                "/printers/Office", status, std::size_t(1) << 20));
    EXPECT_EQ(answer, nullptr);
    EXPECT_TRUE(requestFailed(status)) << ippErrorString(status);
    EXPECT_FALSE(budget.TimedOut());
    IppPtr next(
        RealLibCups()->DoRequest(http.get(), ippNewRequest(IPP_OP_CUPS_GET_PRINTERS), "/", status));
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(status, IPP_STATUS_OK) << ippErrorString(status);
  }
  server.Stop();
  EXPECT_EQ(server.RequestsPerConnection(), (std::vector<int>{1, 1}));
  EXPECT_LT(server.BodyBytesSent(), FloodingServer::kBodyBytes);
}

INSTANTIATE_TEST_SUITE_P(Answers, CupsAnswerBeyondTheCap,
                         testing::Values("200 OK", "500 Internal Server Error"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param).substr(0, 3) == "200" ? "Ok" : "Error";
                         });

namespace {

// libcups whose whole-answer reading takes less than any queue's answer.
class TinyCapCups : public LibCups {
 public:
  std::atomic<int> beyondTheCap{0}, destInfos{0};
  ipp_t* DoRequestWhole(http_t* H, ipp_t* R, const char* Res, ipp_status_t& Status,
                        std::size_t) override {
    ipp_t* answer = LibCups::DoRequestWhole(H, R, Res, Status, 256);
    if (!answer) ++beyondTheCap;
    return answer;
  }
  cups_dinfo_t* CopyDestInfo(http_t* H, cups_dest_t* D) override {
    ++destInfos;
    return LibCups::CopyDestInfo(H, D);
  }
};

std::vector<std::u16string> paperNames(const Driver& D) {
  std::vector<std::u16string> names;
  for (const PaperInfo& p : D.Papers()) names.push_back(p.name);
  return names;
}

}  // namespace

// A queue whose answer is beyond the cap is read through libcups instead, on
// the connection the long answer ended: the same papers as read whole.
TEST(CupsWholeAnswer, BeyondTheCapTheQueueIsReadThroughLibcups) {
  auto tiny = std::make_shared<TinyCapCups>();
  const auto fallen = PrivateCupsBackend(tiny)->OpenDriver(u"Office");
  const auto whole = PrivateCupsBackend()->OpenDriver(u"Office");
  ASSERT_TRUE(fallen);
  ASSERT_TRUE(whole);
  EXPECT_EQ(tiny->beyondTheCap, 1);
  EXPECT_GE(tiny->destInfos, 1);
  EXPECT_FALSE(paperNames(*whole).empty());
  EXPECT_EQ(paperNames(*fallen), paperNames(*whole));
}

namespace {

// A file of Lines numbered lines of text in the server's folder.
std::string textFile(const std::string& Name, int Lines) {
  const std::string path = CupsServer::Get().Dir() + "/" + Name + ".txt";
  std::ofstream out(path);
  for (int i = 1; i <= Lines; ++i)
    out << "line " << i << " of a long text, to keep the printer busy for a while\n";
  return path;
}

// The ids of the jobs cupsd holds for Queue above AfterId.
std::vector<std::string> jobIdsAfter(const std::string& Queue, int AfterId) {
  std::vector<std::string> ids;
  for (const auto& j : CupsServer::Get().QueueJobs(Queue))
    if (std::atoi(j.at("job-id").c_str()) > AfterId) ids.push_back(j.at("job-id"));
  return ids;
}

int lastJobId(const std::string& Queue) {
  int last = 0;
  for (const auto& j : CupsServer::Get().QueueJobs(Queue))
    last = std::max(last, std::atoi(j.at("job-id").c_str()));
  return last;
}

struct StopCase {
  const char* label;
  int lines;          // of the text printed
  bool duringUpload;  // else right after the server answered Create-Job
  const char* said;   // what went wrong, in the tool's words
};

class CupsServerStops : public testing::TestWithParam<StopCase> {};

}  // namespace

// A server that stops answering in the middle of a job (frozen) makes print
// fail while the server is still stopped, naming the job, and say that the
// job's cancelling was not confirmed; the job is cancelled once the server
// runs again.
TEST_P(CupsServerStops, PrintFailsNamingTheJob) {
  const StopCase& c = GetParam();
  CupsServer& server = CupsServer::Get();
  const std::string file = textFile(c.label, c.lines);
  const int before = lastJobId("Office");
  const std::size_t logged = server.AccessLogLines();
  ::setenv("PRINTSYS_CUPS_TIMEOUT", "2", 1);
  testsupport::Background print(
      {ZM_TOOL, "print", file, "--printer", "Office", "--title", c.label});
  ::unsetenv("PRINTSYS_CUPS_TIMEOUT");
  ASSERT_TRUE(server.WaitForAnswered("Create-Job", logged, 30000)) << print.Output();
  if (c.duringUpload) {
    ASSERT_TRUE(server.WaitForUpload(256 * 1024, 30000)) << print.Output();
  }
  int status = 0;
  {
    testsupport::CupsdPaused paused;
    // Far beyond the tool's time-outs: it must end on its own while the
    // server stays stopped.
    status = print.Wait(60);
  }
  const std::string out = print.Output();
  EXPECT_EQ(status, 1) << out;
  const std::vector<std::string> ids = jobIdsAfter("Office", before);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_NE(out.find("job Office-" + ids[0] + ":"), std::string::npos) << out;
  EXPECT_NE(out.find(c.said), std::string::npos) << out;
  EXPECT_NE(out.find("the request to cancel it got no answer"), std::string::npos) << out;
  // The cancel request waited at the server and is carried out once it runs.
  std::string state;
  for (int i = 0; i < 100 && state != "canceled"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const auto& j : server.QueueJobs("Office"))
      if (j.at("job-id") == ids[0]) state = j.count("job-state") ? j.at("job-state") : "";
  }
  EXPECT_EQ(state, "canceled");
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CupsServerStops,
    // Whether the upload stops in a write or at the end depends on how much
    // the connection's buffers take; the in-process test below pins the write.
    testing::Values(StopCase{"DuringUpload", 60000, true, "the CUPS server"},
                    StopCase{"AfterCreateJob", 2000, false, "did not confirm the document"}),
    [](const testing::TestParamInfo<StopCase>& i) { return std::string(i.param.label); });

// A server restarted in the middle of a job: print says the server went away
// and cancels the job it left there once the server answers again.
TEST(CupsServerRestarts, PrintSaysTheServerWentAwayAndCancelsTheJob) {
  CupsServer& server = CupsServer::Get();
  const std::string file = textFile("Restarted", 60000);
  const int before = lastJobId("Office");
  const std::size_t logged = server.AccessLogLines();
  ::setenv("PRINTSYS_CUPS_TIMEOUT", "10", 1);
  testsupport::Background print(
      {ZM_TOOL, "print", file, "--printer", "Office", "--title", "Restarted"});
  ::unsetenv("PRINTSYS_CUPS_TIMEOUT");
  ASSERT_TRUE(server.WaitForAnswered("Create-Job", logged, 30000)) << print.Output();
  ASSERT_TRUE(server.WaitForUpload(256 * 1024, 30000)) << print.Output();
  server.StopCupsd();
  server.StartCupsd();
  const int status = print.Wait(60);
  const std::string out = print.Output();
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("went away"), std::string::npos) << out;
  EXPECT_NE(out.find("the job was cancelled"), std::string::npos) << out;
  const std::vector<std::string> ids = jobIdsAfter("Office", before);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_NE(out.find("job Office-" + ids[0] + ":"), std::string::npos) << out;
  for (const auto& j : server.QueueJobs("Office"))
    if (j.at("job-id") == ids[0]) {
      EXPECT_EQ(j.at("job-state"), "canceled");
    }
}

class CupsUploadPieces : public testing::TestWithParam<std::size_t> {};

// A server that stops taking the document fails the write that waits for it,
// within the upload's budget, and the job ends there: later writes fail at
// once. Small pieces too, which libcups would keep in its buffer and drop.
TEST_P(CupsUploadPieces, StoppedServerFailsTheWriteAndEndsTheJob) {
  auto b = PrivateCupsBackend(RealLibCups(), Timeouts{1000, 1});
  auto job = b->OpenJob(JobTicket{u"Office", u"Upload stops", {}, {}});
  ASSERT_TRUE(job);
  const std::vector<unsigned char> piece(GetParam(), 'x');
  ASSERT_TRUE(job->Write(piece.data(), piece.size()));
  bool failed = false;
  {
    testsupport::CupsdPaused paused;
    // Far more than the connection's buffers hold; a job that lets pieces
    // go instead of failing is not waited for beyond a minute.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (std::size_t sent = 0;
         sent < (std::size_t(128) << 20) && !failed && std::chrono::steady_clock::now() < giveUp;
         sent += piece.size())
      failed = !job->Write(piece.data(), piece.size());
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(job->Write(piece.data(), 1));
  EXPECT_FALSE(job->Finish());
  EXPECT_NE(job->FailureText().find("job " + job->Destination() + ": "), std::string::npos)
      << job->FailureText();
  EXPECT_NE(job->FailureText().find("stopped taking the document"), std::string::npos)
      << job->FailureText();
}

INSTANTIATE_TEST_SUITE_P(Sizes, CupsUploadPieces, testing::Values(64 * 1024, 1000));

// The upload's budget is one for all its writes: a server that keeps
// stalling, each stall shorter than the budget, fails the job once the
// stalls add up to it.
TEST(CupsUpload, StallsAddUpToTheBudget) {
  auto b = PrivateCupsBackend(RealLibCups(), Timeouts{1000, 1});
  auto job = b->OpenJob(JobTicket{u"Office", u"Upload stalls", {}, {}});
  ASSERT_TRUE(job);
  std::atomic<bool> done{false};
  std::thread staller([&] {
    while (!done) {
      CupsServer::Get().Pause();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      CupsServer::Get().Resume();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const std::vector<unsigned char> block(64 * 1024, 'x');
  bool failed = false;
  // 256 MB: many stalls' worth at any speed the loopback has.
  for (int i = 0; i < 4096 && !failed; ++i) failed = !job->Write(block.data(), block.size());
  done = true;
  staller.join();
  EXPECT_TRUE(failed);
  EXPECT_NE(job->FailureText().find("stopped taking the document"), std::string::npos)
      << job->FailureText();
}

namespace {

struct QueueStateCase {
  const char* label;
  const char* command;  // what puts the queue in its state
  int status;           // of print
  const char* said;     // what print says; JOB stands for the job's name
};

// A queue of its own, put in the state the case names.
class CupsQueueStates : public testing::TestWithParam<QueueStateCase> {
 protected:
  void SetUp() override {
    CupsServer::Get().AddQueue("Held");
    ASSERT_EQ(testsupport::RunProgram({GetParam().command, "Held"}), 0);
  }
  void TearDown() override { CupsServer::Get().DeleteQueue("Held"); }
};

}  // namespace

// A stopped queue takes the job, and print says that it waits there; a queue
// that rejects jobs is said not to accept them, as lp says it.
TEST_P(CupsQueueStates, PrintSaysWhatTheQueueDoesWithTheJob) {
  const QueueStateCase& c = GetParam();
  const int before = lastJobId("Held");
  std::string out;
  EXPECT_EQ(
      testsupport::RunProgram(
          {ZM_TOOL, "print", textFile(c.label, 3), "--printer", "Held", "--title", c.label}, &out),
      c.status)
      << out;
  std::string said = c.said;
  if (const auto job = said.find("JOB"); job != std::string::npos) {
    const std::vector<std::string> ids = jobIdsAfter("Held", before);
    ASSERT_EQ(ids.size(), 1u) << out;
    said.replace(job, 3, "Held-" + ids[0]);
    // The job's name is still what print reports on its standard output.
    EXPECT_NE(out.find("Held-" + ids[0] + "\n"), std::string::npos) << out;
  }
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_EQ(out.find("error 31"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    States, CupsQueueStates,
    testing::Values(QueueStateCase{"Disabled", "cupsdisable", 0,
                                   "the queue Held is stopped: job JOB waits until the queue is "
                                   "started again"},
                    QueueStateCase{"Rejecting", "cupsreject", 1,
                                   "the queue Held is not accepting jobs"}),
    [](const testing::TestParamInfo<QueueStateCase>& i) { return std::string(i.param.label); });

// printers lists nothing on its standard output while the server is stopped,
// and fails.
TEST(CupsServerGone, PrintersPrintsNothingWhileFailing) {
  ::setenv("PRINTSYS_CUPS_TIMEOUT", "1", 1);
  for (const char* json : {"", " --json"}) {
    testsupport::CupsdPaused paused;
    std::string out;
    EXPECT_EQ(
        testsupport::RunProgram(
            {"sh", "-c", std::string("\"$0\" printers") + json + " 2>/dev/null", ZM_TOOL}, &out),
        1);
    EXPECT_EQ(out, "") << json;
  }
  ::unsetenv("PRINTSYS_CUPS_TIMEOUT");
}

// A client.conf names a server as CUPS_SERVER does, the user's before the
// system's.
TEST(CupsSelection, ClientConfNamesTheServer) {
  const std::string saved = std::getenv("CUPS_SERVER"), home = std::getenv("HOME"),
                    root = std::getenv("CUPS_SERVERROOT");
  const std::string dir = testsupport::TempDir();
  std::filesystem::create_directories(dir + "/home/.cups");
  std::filesystem::create_directories(dir + "/root");
  ::unsetenv("CUPS_SERVER");
  ::setenv("HOME", (dir + "/home").c_str(), 1);
  ::setenv("CUPS_SERVERROOT", (dir + "/root").c_str(), 1);
  EXPECT_EQ(ConfiguredServer(), "");
  std::ofstream(dir + "/root/client.conf") << "# the system's\nServerName print.example:631\n";
  EXPECT_EQ(ConfiguredServer(), "print.example:631");
  std::ofstream(dir + "/home/.cups/client.conf") << "Encryption Never\nservername 127.0.0.1:9\n";
  EXPECT_EQ(ConfiguredServer(), "127.0.0.1:9");
  ::setenv("CUPS_SERVER", saved.c_str(), 1);
  EXPECT_EQ(ConfiguredServer(), saved);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("CUPS_SERVERROOT", root.c_str(), 1);
}

// A user's lpoptions that is no regular file (here a pipe, which would keep
// whoever opens it waiting for a writer) is left out, and said so: listing,
// showing and printing still end, with the server's queues and defaults.
TEST(CupsLpoptions, SpecialFileIsLeftOutNotWaitedOn) {
  const std::string file = std::string(std::getenv("HOME")) + "/.cups/lpoptions";
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  struct Removed {
    std::string path;
    ~Removed() { std::filesystem::remove(path); }
  } removed{file};
  const std::string text = CupsServer::Get().Dir() + "/special-lpoptions.txt";
  std::ofstream(text) << "a line\n";
  // timeout: a regression hangs; it must not hang the tests with it.
  const std::vector<std::vector<std::string>> commands = {
      {"printers"}, {"show", "--printer", "Office"}, {"print", text, "--printer", "Office"}};
  for (const auto& command : commands) {
    std::vector<std::string> argv{"timeout", "60", ZM_TOOL};
    argv.insert(argv.end(), command.begin(), command.end());
    std::string out;
    EXPECT_EQ(testsupport::RunProgram(argv, &out), 0) << command[0] << ": " << out;
    EXPECT_NE(out.find("the lpoptions file " + file + " is not a regular file; it is left out"),
              std::string::npos)
        << command[0] << ": " << out;
    EXPECT_NE(out.find("Office"), std::string::npos) << command[0] << ": " << out;
  }
}
