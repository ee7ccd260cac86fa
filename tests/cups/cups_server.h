// A private CUPS server with one IPP Everywhere printer behind it, started once
// for a test program: a D-Bus system bus of its own, ippeveprinter and cupsd on
// free loopback ports, all in a temporary folder. libcups (and lpadmin,
// ipptool) are pointed at it through CUPS_SERVER, HOME and CUPS_SERVERROOT.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// The queues every test finds, in the server's order.
constexpr const char* kQueues[] = {"Office", "Studio"};

class CupsServer : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  // The running server of the test program.
  static CupsServer& Get();

  // Adds a queue printing to the IPP printer; returns once cupsd has its PPD.
  void AddQueue(const std::string& Name);
  void DeleteQueue(const std::string& Name);
  // Adds a queue like the others that also takes custom sizes (MinWidth x
  // MinHeight, 36 pt by default, to 612 x 1008 pt) and prints to nowhere, so
  // its jobs stay at cupsd.
  void AddCustomSizeQueue(const std::string& Name, int MinWidth = 36, int MinHeight = 36);
  // Adds a queue the classic way, from a printer description file, printing
  // into a file; returns that file's path.
  std::string AddDescribedQueue(const std::string& Name, const std::string& Ppd);
  // Stops cupsd (by its pid) and starts it again on the same port.
  void StopCupsd();
  void StartCupsd();
  // Freezes cupsd: it accepts connections but never answers, until Resume.
  void Pause();
  void Resume();

  // The jobs the IPP printer received, newest last: attribute name to value
  // as ipptool prints it.
  std::vector<std::map<std::string, std::string>> PrinterJobs() const;
  // The same for the jobs cupsd holds for a queue.
  std::vector<std::map<std::string, std::string>> QueueJobs(const std::string& Queue) const;
  // The highest job id the IPP printer has given, 0 for none.
  int LastPrinterJobId() const;
  // Waits for the job named Name with an id above AfterId to finish at the
  // IPP printer; empty when none did within half a minute.
  std::map<std::string, std::string> WaitForPrinterJob(const std::string& Name, int AfterId) const;
  // The document the IPP printer kept for a job; empty when none.
  std::string DocumentOf(const std::map<std::string, std::string>& Job) const;
  // An attribute of a queue as cupsd reports it to ipptool, its values
  // separated by commas.
  std::string QueueAttribute(const std::string& Queue, const std::string& Name) const;
  // The same as the IPP printer itself reports it.
  std::string PrinterAttribute(const std::string& Name) const;
  // The operation of every request the server logged so far, oldest first.
  std::vector<std::string> Requests() const;
  // The lines of cupsd's access log so far; a request's line is written as it
  // is answered.
  std::size_t AccessLogLines() const;
  // Waits (up to Ms) for a line after the first AfterLines that logs an
  // answered request of the operation (e.g. "Create-Job").
  bool WaitForAnswered(const std::string& Operation, std::size_t AfterLines, int Ms) const;
  // Waits (up to Ms) until cupsd has received Bytes of a request body it is
  // still taking (it spools a body in a file named by eight hex digits).
  bool WaitForUpload(std::size_t Bytes, int Ms) const;
  // The server's access-log line of every request so far, oldest first (the
  // marks it logs to know it has them all left out).
  std::vector<std::string> RequestLines() const;
  // The last lines of cupsd's error log (kept in Dir()/log).
  std::string ErrorLogTail(std::size_t Lines = 30) const;
  const std::string& Dir() const { return dir_; }
  const std::string& PrinterUri() const { return printerUri_; }

 private:
  void startCupsd();
  // Whether cupsd answers a request (within a couple of seconds).
  bool schedulerAnswers() const;
  // Runs an ipptool test file against Uri into Out; a request that failed is
  // reported on stderr with the end of cupsd's error log.
  void request(const std::string& Uri, const std::string& Test, std::string& Out) const;
  // Throws What with Output and the end of cupsd's error log.
  [[noreturn]] void failed(const std::string& What, const std::string& Output) const;
  std::vector<std::map<std::string, std::string>> jobs(const std::string& Uri) const;
  std::string attribute(const std::string& Uri, const std::string& Name) const;
  std::string dir_;
  std::string printerUri_;
  int cupsPort_ = 0, ippPort_ = 0;
  int dbusPid_ = 0, ippPid_ = 0, cupsPid_ = 0;
};

// Stops cupsd for its lifetime; it runs again afterwards, also when a test fails.
struct CupsdStopped {
  CupsdStopped() { CupsServer::Get().StopCupsd(); }
  ~CupsdStopped() { CupsServer::Get().StartCupsd(); }
  CupsdStopped(const CupsdStopped&) = delete;
  CupsdStopped& operator=(const CupsdStopped&) = delete;
};

// Freezes cupsd for its lifetime.
struct CupsdPaused {
  CupsdPaused() { CupsServer::Get().Pause(); }
  ~CupsdPaused() { CupsServer::Get().Resume(); }
  CupsdPaused(const CupsdPaused&) = delete;
  CupsdPaused& operator=(const CupsdPaused&) = delete;
};

// A program running in the background, its output collected; killed when
// dropped while it still runs.
class Background {
 public:
  explicit Background(const std::vector<std::string>& Argv);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // Waits up to Seconds for it to end: its exit status, -1 when it died of a
  // signal or had not ended (it is then killed).
  int Wait(int Seconds);
  // What it wrote to standard output and error.
  std::string Output() const;

 private:
  int pid_ = 0;
  std::string log_;
};

// Runs a program with arguments, waiting for it; its exit status, -1 when it
// could not run. Output goes to *Out when given.
int RunProgram(const std::vector<std::string>& Argv, std::string* Out = nullptr);

}  // namespace testsupport
