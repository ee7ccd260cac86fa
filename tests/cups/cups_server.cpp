/*
 * Runs a throwaway printing system for a test program and reads back what reached it. SetUp writes
 * the configuration into a temporary folder, then starts dbus-daemon, ippeveprinter and cupsd in
 * that order and points client programs at them through environment variables, which later child
 * processes inherit. Queues are changed through lpadmin and queried through ipptool, whose printed
 * text is parsed into maps, while request counts come from cupsd's access log. Servers are polled
 * for readiness, since spawn returns before a program is up. The process ids are shared state: 0
 * means not running, and stopping and restarting rely on that.
 */
#include "tests/cups/cups_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

namespace fs = std::filesystem;
// Set at the start of SetUp and cleared at the end of TearDown, so the log listener and Get see
// null outside that span.
CupsServer* current = nullptr;

// The zeroed address asks for port 0, which lets the kernel pick an unused one; getsockname then
// reads the choice back. The socket is closed before returning so that the server to be started
// can bind the port itself.
int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no free loopback port");
  ::close(s);
  return ntohs(a.sin_port);
}

// A successful connect only shows that something listens on the port. It says nothing of whether
// requests are answered, which is why startCupsd goes on to schedulerAnswers.
bool portAnswers(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Polls every 20 ms and counts only the sleeps, so the default makes 500 checks and one last check
// after the final sleep. Time spent inside ready is not counted, so a slow check, such as one that
// runs ipptool, stretches the wait beyond ms.
template <class F>
bool waitFor(F ready, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

// Starts a program in the background; it dies with the test program.
int spawn(const std::vector<std::string>& argv, const std::string& log) {
  // Taken before the fork so the child has something to compare with. If the test program died
  // before the child asked for its death signal, that signal would never come; the changed parent
  // id reveals this and the child exits.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // Appending keeps the output of an earlier run when cupsd is restarted onto the same log. If
    // the file can't be opened, the child keeps the outputs it inherited.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    // execvp wants an array of char pointers ending in null. The pointers refer to the child's own
    // copy of argv, which lasts until the program image is replaced.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // The parent gets the pid whether or not the program could be executed; a failed execvp shows
  // only as exit status 127 later. Callers therefore wait for a sign of life or for the exit.
  return pid;
}

// SIGCONT goes first because a process frozen by Pause would not act on SIGTERM until continued.
// After five seconds without an exit it is killed outright. The pid is passed by reference and
// ends as 0, so a second stop does nothing and StartCupsd knows it may start.
void stop(int& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGCONT);
  ::kill(pid, SIGTERM);
  // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended, which also
  // reaps it.
  bool gone = waitFor([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5000);
  if (!gone) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid = 0;
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// any program started next reads it. Existing content is replaced.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A file that can't be opened gives an empty string. The log readers depend on this, since they
// may look before a server has created its log.
std::string read(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The last Lines lines of a file.
std::string tail(const std::string& path, std::size_t Lines) {
  std::istringstream in(read(path));
  std::vector<std::string> last;
  for (std::string l; std::getline(in, l);) {
    last.push_back(l);
    if (last.size() > Lines) last.erase(last.begin());
  }
  std::string out;
  for (const auto& l : last) out += l + "\n";
  return out;
}

// Prints the server's error-log lines written during a test that failed.
class ErrorLogOnFailure : public testing::EmptyTestEventListener {
 public:
  // Remembers the log's size in bytes, so that OnTestEnd can cut off everything written before
  // this test.
  void OnTestStart(const testing::TestInfo&) override { start_ = read(path()).size(); }
  void OnTestEnd(const testing::TestInfo& Info) override {
    if (!Info.result()->Failed() || path().empty()) return;
    const std::string log = read(path());
    if (log.size() <= start_) return;
    std::cerr << "cupsd's error log during " << Info.test_suite_name() << "." << Info.name() << " ("
              << path() << "):\n"
              << log.substr(start_);
  }

 private:
  static std::string path() { return current ? current->Dir() + "/log/error_log" : ""; }
  std::size_t start_ = 0;
};

}  // namespace

// Both output streams go into one pipe, in the order they are written. A program that can't be
// executed gives 127, while -1 stands for a failed pipe or fork or for death by a signal.
int RunProgram(const std::vector<std::string>& Argv, std::string* Out) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    std::vector<char*> args;
    for (const auto& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  // Reading to the end comes before waitpid, because a child that fills the pipe would block and
  // never exit. The end is seen only once all write ends are closed, hence the parent closes its
  // own first.
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (Out) *Out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CupsServer& CupsServer::Get() {
  if (!current) throw std::logic_error("no CUPS server in this test program");
  return *current;
}

// The order matters. The bus address must be in the environment before the printer and cupsd are
// spawned, and the IPP printer must answer before queues are added, because lpadmin builds them
// from what the printer reports.
void CupsServer::SetUp() {
  current = this;
  std::string tmpl = (fs::temp_directory_path() / "zmcups-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // cupsd's filters run as another user and must reach the spool.
  for (const char* sub : {"", "/dbus", "/ipp", "/etc", "/spool", "/cache", "/state", "/log", "/tmp",
                          "/home", "/client"}) {
    // The empty entry stands for the folder itself, which mkdtemp creates for its owner alone. The
    // chmod that follows sets the modes regardless of the umask.
    fs::create_directories(dir_ + sub);
    ::chmod((dir_ + sub).c_str(), 0755);
  }
  ::chmod((dir_ + "/spool").c_str(), 0710);

  const std::string bus = "unix:path=" + dir_ + "/dbus/socket";
  write(dir_ + "/dbus/bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>)" + bus + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow send_type="signal"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
)");
  // Staying in the foreground keeps the spawned pid the daemon's own, which stop needs in order to
  // signal and reap it.
  dbusPid_ =
      spawn({"dbus-daemon", "--config-file=" + dir_ + "/dbus/bus.conf", "--nofork", "--nopidfile"},
            dir_ + "/dbus/log");
  if (!waitFor([&] { return fs::exists(dir_ + "/dbus/socket"); }))
    throw std::runtime_error("dbus-daemon did not start: " + read(dir_ + "/dbus/log"));

  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
  ::setenv("HOME", (dir_ + "/home").c_str(), 1);
  ::setenv("CUPS_SERVERROOT", (dir_ + "/client").c_str(), 1);
  ::unsetenv("LPDEST");
  ::unsetenv("PRINTER");
  ::unsetenv("CUPS_USER");

  ippPort_ = freePort();
  printerUri_ = "ipp://localhost:" + std::to_string(ippPort_) + "/ipp/print";
  // The -d folder together with -k makes the printer keep the documents it receives, and
  // DocumentOf looks for them there.
  ippPid_ = spawn({"ippeveprinter", "-n", "localhost", "-p", std::to_string(ippPort_), "-r", "off",
                   "-2", "-s", "10,5", "-f", "application/pdf", "-k", "-d", dir_ + "/ipp", "-c",
                   "/bin/true", "Test IPP Printer"},
                  dir_ + "/ipp.log");
  if (!waitFor([&] { return portAnswers(ippPort_); }))
    throw std::runtime_error("ippeveprinter did not start: " + read(dir_ + "/ipp.log"));

  cupsPort_ = freePort();
  // The request counts rest on two settings here: AccessLogLevel all logs every request, and
  // MaxLogSize 0 turns off log rotation, so line counts taken earlier stay valid.
  write(dir_ + "/etc/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(cupsPort_) + "\n" +
                                      "Listen " + dir_ + "/cupsd.sock\n" + R"(LogLevel warn
AccessLogLevel all
MaxLogSize 0
Browsing Off
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)");
  // ServerRoot decides where cupsd puts its PPD files, the etc/ppd folder that AddQueue watches.
  // FileDevice Yes permits the file: device addresses used by AddCustomSizeQueue and
  // AddDescribedQueue.
  write(dir_ + "/etc/cups-files.conf",
        "ServerRoot " + dir_ + "/etc\nRequestRoot " + dir_ + "/spool\nCacheDir " + dir_ +
            "/cache\nStateDir " + dir_ + "/state\nTempDir " + dir_ + "/tmp\nAccessLog " + dir_ +
            "/log/access_log\nErrorLog " + dir_ + "/log/error_log\nPageLog " + dir_ +
            "/log/page_log\nPrintcap " + dir_ +
            "/state/printcap\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice Yes\n");
  ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(cupsPort_)).c_str(), 1);
  // One for the program (the listener list owns it), whichever server runs.
  static bool listening = false;
  if (!listening) testing::UnitTest::GetInstance()->listeners().Append(new ErrorLogOnFailure);
  listening = true;
  startCupsd();
  for (const char* q : kQueues) AddQueue(q);
}

void CupsServer::startCupsd() {
  cupsPid_ =
      spawn({"cupsd", "-f", "-c", dir_ + "/etc/cupsd.conf", "-s", dir_ + "/etc/cups-files.conf"},
            dir_ + "/cupsd.log");
  // The port takes connections before the scheduler has read its state and
  // answers requests; a request it answers is the sign it is ready.
  if (!waitFor([&] { return portAnswers(cupsPort_); }, 30000) ||
      !waitFor([&] { return schedulerAnswers(); }, 30000))
    throw std::runtime_error("cupsd did not start: " + read(dir_ + "/cupsd.log") +
                             "\nits error log ends:\n" + ErrorLogTail());
}

// The test file accepts two statuses, so ipptool exits with 0 for either. The -T 2 limit ends a
// try that gets no reply, letting the caller's polling go on.
bool CupsServer::schedulerAnswers() const {
  const std::string test = dir_ + "/get-default.test";
  // A server without queues has no default: not-found is an answer too.
  write(test, R"({
  OPERATION CUPS-Get-Default
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  STATUS successful-ok
  STATUS client-error-not-found
}
)");
  std::string out;
  return RunProgram(
             {"ipptool", "-T", "2", "ipp://127.0.0.1:" + std::to_string(cupsPort_) + "/", test},
             &out) == 0;
}

// A failure is reported but not thrown, so callers go on to parse whatever is in Out and may end
// up with no jobs or an empty attribute.
void CupsServer::request(const std::string& Uri, const std::string& Test, std::string& Out) const {
  if (RunProgram({"ipptool", "-tv", Uri, Test}, &Out) == 0) return;
  // Asking for what is not there (the log marks do) is an answer.
  if (Out.find("status-code = client-error-not-found") != std::string::npos) return;
  std::cerr << "ipptool " << Uri << " failed:\n"
            << Out << "cupsd's error log ends:\n"
            << ErrorLogTail();
}

std::string CupsServer::ErrorLogTail(std::size_t Lines) const {
  return tail(dir_ + "/log/error_log", Lines);
}

void CupsServer::failed(const std::string& What, const std::string& Output) const {
  throw std::runtime_error(What + ": " + Output + "\ncupsd's error log ends:\n" + ErrorLogTail());
}

// cupsd goes first, so that it never runs without its printer and bus. The folder is removed only
// after all three have ended; setting ZM_KEEP_CUPS_DIR, to any value, keeps it for a look at the
// logs.
void CupsServer::TearDown() {
  stop(cupsPid_);
  stop(ippPid_);
  stop(dbusPid_);
  std::error_code ec;
  if (!std::getenv("ZM_KEEP_CUPS_DIR")) fs::remove_all(dir_, ec);
  current = nullptr;
}

void CupsServer::AddQueue(const std::string& Name) {
  std::string out;
  if (RunProgram({"lpadmin", "-p", Name, "-E", "-v", printerUri_, "-m", "everywhere"}, &out) != 0)
    failed("lpadmin failed", out);
  // lpadmin returns while cupsd still builds the PPD.
  if (!waitFor([&] { return fs::exists(dir_ + "/etc/ppd/" + Name + ".ppd"); }))
    failed("no PPD for " + Name, "");
}

// The exit status is ignored, so a deletion that lpadmin refuses passes silently.
void CupsServer::DeleteQueue(const std::string& Name) { RunProgram({"lpadmin", "-x", Name}); }

void CupsServer::StopCupsd() { stop(cupsPid_); }

// Does nothing while cupsd is running, so a test may restart it itself inside the lifetime of a
// CupsdStopped.
void CupsServer::StartCupsd() {
  if (cupsPid_ == 0) startCupsd();
}

// The kernel still completes connections to the listening socket of a stopped process, so clients
// connect and then wait. cupsd must be running: kill with pid 0 signals the caller's whole process
// group.
void CupsServer::Pause() { ::kill(cupsPid_, SIGSTOP); }
void CupsServer::Resume() { ::kill(cupsPid_, SIGCONT); }

// Starts from the PPD cupsd built for the first standard queue, so that queue must exist. Sizes
// are in points, 72 to the inch: the defaults allow from half an inch each way up to 8.5 by 14
// inches.
void CupsServer::AddCustomSizeQueue(const std::string& Name, int MinWidth, int MinHeight) {
  std::string ppd = read(dir_ + "/etc/ppd/" + kQueues[0] + ".ppd");
  const std::string custom = R"(*VariablePaperSize: True
*MaxMediaWidth: "612"
*MaxMediaHeight: "1008"
*HWMargins: 18 18 18 18
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points )" +
                             std::to_string(MinWidth) +
                             R"( 612
*ParamCustomPageSize Height: 2 points )" +
                             std::to_string(MinHeight) +
                             R"( 1008
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 3
)";
  // The custom-size keywords go just ahead of the PageSize option. The marker has to be present,
  // since inserting at npos throws std::out_of_range.
  ppd.insert(ppd.find("*OpenUI *PageSize"), custom);
  const std::string path = dir_ + "/" + Name + ".ppd";
  write(path, ppd);
  std::string out;
  if (RunProgram({"lpadmin", "-p", Name, "-E", "-v", "file:/dev/null", "-P", path}, &out) != 0)
    failed("lpadmin failed", out);
}

std::string CupsServer::AddDescribedQueue(const std::string& Name, const std::string& Ppd) {
  // The filters (their temporary files) and the back end (the output file)
  // write as another user.
  fs::create_directories(dir_ + "/out");
  ::chmod((dir_ + "/out").c_str(), 0777);
  ::chmod((dir_ + "/tmp").c_str(), 01777);
  const std::string out = dir_ + "/out/" + Name + ".ps";
  std::string log;
  if (RunProgram({"lpadmin", "-p", Name, "-E", "-v", "file://" + out, "-P", Ppd}, &log) != 0)
    failed("lpadmin failed", log);
  return out;
}

std::vector<std::map<std::string, std::string>> CupsServer::PrinterJobs() const {
  return jobs(printerUri_);
}

std::vector<std::map<std::string, std::string>> CupsServer::QueueJobs(
    const std::string& Queue) const {
  return jobs("ipp://127.0.0.1:" + std::to_string(cupsPort_) + "/printers/" + Queue);
}

// ipptool replaces $uri with the address given on its command line, so one test file serves both
// the printer and cupsd's queues. Asking for all jobs includes finished ones, which
// WaitForPrinterJob looks for.
std::vector<std::map<std::string, std::string>> CupsServer::jobs(const std::string& Uri) const {
  const std::string test = dir_ + "/get-jobs.test";
  write(test, R"({
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs all
  ATTR keyword requested-attributes job-id,job-name,job-state,sides,copies,print-color-mode,media,media-col,orientation-requested,multiple-document-handling,document-format,number-up,printer-resolution,PageSize,InputSlot,Duplex,ColorModel,Resolution,media-source
}
)");
  std::string out;
  request(Uri, test, out);
  // Response attributes follow the status line; each job starts at job-name
  // or job-id, whichever comes first within its group.
  std::vector<std::map<std::string, std::string>> jobs;
  // Skips the request attributes that ipptool prints first. Without a status line, find gives
  // npos, min turns that into the text's size, and the result is an empty list.
  std::istringstream lines(out.substr(std::min(out.find("status-code"), out.size())));
  std::string line;
  while (std::getline(lines, line)) {
    // A line such as "job-id (integer) = 7" splits into the name job-id and the value 7. A
    // parenthesis found only after the equals sign belongs to a value, so such a line is skipped.
    auto eq = line.find(" = ");
    auto paren = line.find(" (");
    if (eq == std::string::npos || paren == std::string::npos || paren > eq) continue;
    std::string name = line.substr(0, paren);
    name.erase(0, name.find_first_not_of(' '));
    std::string value = line.substr(eq + 3);
    if (name.rfind("attributes-", 0) == 0 || name == "status-code") continue;
    // A name the current job already has marks the next job: job-id 1, job-name a, job-id 2 gives
    // two entries.
    if (jobs.empty() || jobs.back().count(name)) jobs.emplace_back();
    jobs.back()[name] = value;
  }
  // Operation attributes the server echoes are no job.
  jobs.erase(
      std::remove_if(jobs.begin(), jobs.end(), [](const auto& j) { return !j.count("job-id"); }),
      jobs.end());
  // Ids are compared as numbers, since as text 10 would sort before 9.
  std::sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) {
    auto id = [](const std::map<std::string, std::string>& j) {
      auto it = j.find("job-id");
      return it == j.end() ? 0 : std::atoi(it->second.c_str());
    };
    return id(a) < id(b);
  });
  return jobs;
}

// The at call can't throw, because jobs drops entries without a job-id. The result can be passed
// to WaitForPrinterJob as AfterId.
int CupsServer::LastPrinterJobId() const {
  int last = 0;
  for (const auto& j : PrinterJobs()) last = std::max(last, std::atoi(j.at("job-id").c_str()));
  return last;
}

std::map<std::string, std::string> CupsServer::WaitForPrinterJob(const std::string& Name,
                                                                 int AfterId) const {
  std::map<std::string, std::string> found;
  waitFor(
      [&] {
        // The id limit keeps an earlier job of the same name from matching. Only the state
        // completed counts, so a job that was aborted or cancelled lets the wait run out.
        for (const auto& j : PrinterJobs())
          if (std::atoi(j.at("job-id").c_str()) > AfterId && j.count("job-name") &&
              j.at("job-name") == Name && j.count("job-state") &&
              j.at("job-state") == "completed") {
            found = j;
            return true;
          }
        return false;
      },
      30000);
  return found;
}

std::vector<std::string> CupsServer::Requests() const {
  // The operation is the word before the status, the line's last but one.
  std::vector<std::string> ops;
  for (const auto& l : RequestLines()) {
    std::istringstream words(l);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // A line ending in "Get-Jobs successful-ok" yields Get-Jobs. A line with fewer than two words
    // still adds an entry, so the number of operations equals the number of lines.
    ops.push_back(w.size() >= 2 ? w[w.size() - 2] : "?");
  }
  return ops;
}

std::vector<std::string> CupsServer::RequestLines() const {
  // cupsd answers one request at a time and logs each just after answering
  // it: once the line of a request of our own (to a queue that does not
  // exist) is in the log, so is the line of every request answered before.
  static std::atomic<int> marks{0};
  // Each call gets a number of its own, so a mark left in the log by an earlier call can't pass
  // for this one.
  const std::string mark = "/printers/zm-log-mark-" + std::to_string(++marks);
  attribute("ipp://127.0.0.1:" + std::to_string(cupsPort_) + mark, "printer-name");
  std::vector<std::string> now;
  waitFor(
      [&] {
        // The whole log is read again on each poll, so the lines gathered last time must go or
        // they would be counted twice.
        now.clear();
        bool marked = false;
        std::istringstream in(read(dir_ + "/log/access_log"));
        for (std::string l; std::getline(in, l);) {
          // The " HTTP" after the mark ends the number, so mark 1 is not found in the line of mark
          // 12.
          if (l.find(mark + " HTTP") != std::string::npos) marked = true;
          // Leaves out the marks of all calls, not just this one. Otherwise, taking a count before
          // and after a step would itself raise the difference.
          if (l.find("/printers/zm-log-mark-") == std::string::npos) now.push_back(l);
        }
        return marked;
      },
      30000);
  // If the mark does not show up in time, this is what the log held at the last look, with no
  // error raised.
  return now;
}

std::string CupsServer::QueueAttribute(const std::string& Queue, const std::string& Name) const {
  return attribute("ipp://127.0.0.1:" + std::to_string(cupsPort_) + "/printers/" + Queue, Name);
}

std::string CupsServer::PrinterAttribute(const std::string& Name) const {
  return attribute(printerUri_, Name);
}

std::string CupsServer::attribute(const std::string& Uri, const std::string& Name) const {
  const std::string test = dir_ + "/get-attribute.test";
  write(test, R"({
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes )" +
                  Name + R"(
}
)");
  std::string out;
  request(Uri, test, out);
  std::istringstream lines(out.substr(std::min(out.find("status-code"), out.size())));
  std::string line;
  while (std::getline(lines, line)) {
    // The " (" after the name stops a longer name that merely begins with it from matching. The
    // first matching line wins, and an attribute that is not reported gives an empty string.
    auto at = line.find(Name + " (");
    auto eq = line.find(" = ");
    if (at != std::string::npos && eq != std::string::npos) return line.substr(eq + 3);
  }
  return "";
}

std::string CupsServer::DocumentOf(const std::map<std::string, std::string>& Job) const {
  // An empty map, as WaitForPrinterJob returns on a timeout, ends here. The dash in the prefix
  // below makes id 3 match "3-name.pdf" but not "30-name.pdf".
  auto id = Job.find("job-id");
  if (id == Job.end()) return "";
  // The printer keeps each document as "ID-name.pdf".
  for (const auto& e : fs::directory_iterator(dir_ + "/ipp"))
    if (e.path().extension() == ".pdf" &&
        e.path().filename().string().rfind(id->second + "-", 0) == 0)
      return e.path().string();
  return "";
}

// Reads the file without sending a request, so it works while cupsd is frozen. Unlike RequestLines
// it counts the log marks too, which suits the AfterLines of WaitForAnswered.
std::size_t CupsServer::AccessLogLines() const {
  std::istringstream in(read(dir_ + "/log/access_log"));
  std::size_t n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

bool CupsServer::WaitForAnswered(const std::string& Operation, std::size_t AfterLines,
                                 int Ms) const {
  // Uses a real deadline instead of waitFor, so time spent reading the log counts, and looks every
  // 2 ms to notice the answer quickly. The log is checked at least once, even when Ms is 0.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  do {
    std::istringstream in(read(dir_ + "/log/access_log"));
    // Counts lines from 1: with AfterLines 5 the sixth line is the first that can match. Any
    // status beginning with successful- is accepted.
    std::size_t n = 0;
    for (std::string l; std::getline(in, l);)
      if (++n > AfterLines && l.find(" " + Operation + " successful-") != std::string::npos)
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

bool CupsServer::WaitForUpload(std::size_t Bytes, int Ms) const {
  auto received = [&] {
    std::error_code ec;
    // Spool files can disappear while they are being listed. The error code turns a failed open or
    // size query into no match instead of an exception.
    for (const auto& e : fs::directory_iterator(dir_ + "/spool", ec)) {
      const std::string name = e.path().filename().string();
      if (name.size() == 8 && name.find_first_not_of("0123456789abcdef") == std::string::npos &&
          e.is_regular_file(ec) && e.file_size(ec) >= Bytes)
        return true;
    }
    return false;
  };
  return waitFor(received, Ms);
}

// mkstemp creates a uniquely named file. Its descriptor is closed because spawn opens the log
// again by name in the child.
Background::Background(const std::vector<std::string>& Argv) {
  std::string name = (fs::temp_directory_path() / "zmbackground-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  log_ = name;
  pid_ = spawn(Argv, log_);
}

// Waiting after the kill reaps the child, so no zombie stays behind. A pid already cleared by Wait
// is left alone, as the system may have given that number to another process.
Background::~Background() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::unlink(log_.c_str());
}

// Reaps the child in either case and clears the pid, so a second call returns -1 at once. With
// Seconds 3 the wait is 3000 ms, or 150 polls.
int Background::Wait(int Seconds) {
  if (pid_ <= 0) return -1;
  int status = 0;
  const bool ended =
      waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, Seconds * 1000);
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = 0;
  // The status is used only if the program ended by itself; after a kill for running too long, the
  // result is -1.
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Can be called while the program still runs and then gives what it has written so far. The file
// goes away with the object.
std::string Background::Output() const { return read(log_); }

}  // namespace testsupport
