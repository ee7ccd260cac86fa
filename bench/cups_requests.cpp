// Counts the requests the CUPS back end sends for each step of the component's
// use, from the private server's access log (one line per request).
//
// usage: cups_requests ACCESS_LOG QUEUE
// Prints one line per step: "STEP<TAB>COUNT<TAB>operation operation ...<TAB>MS",
// MS being the step's wall time in milliseconds.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "printsys/cups/cups_backend.h"
#include "printsys/text.h"

namespace {

std::vector<std::string> logLines(const std::string& Path) {
  std::ifstream in(Path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The IPP operation of an access-log line: the word before the status.
std::string operation(const std::string& Line) {
  std::istringstream s(Line);
  std::vector<std::string> words;
  for (std::string w; s >> w;) words.push_back(w);
  return words.size() >= 2 ? words[words.size() - 2] : "?";
}

class Counter {
 public:
  explicit Counter(std::string Log) : log_(std::move(Log)), seen_(settled().size()) {}
  // Starts timing the next step (the wait for the log is not part of it).
  void Start() { start_ = std::chrono::steady_clock::now(); }
  void Step(const char* Name) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
            .count();
    std::vector<std::string> now = settled();
    std::string ops;
    for (std::size_t i = seen_; i < now.size(); ++i)
      ops += (ops.empty() ? "" : " ") + operation(now[i]);
    std::printf("%s\t%zu\t%s\t%.2f\n", Name, now.size() - seen_, ops.c_str(), ms);
    std::fflush(stdout);
    seen_ = now.size();
  }

 private:
  // cupsd may write a request's line just after answering it: wait until the
  // log has not grown for 150 ms.
  std::vector<std::string> settled() const {
    std::vector<std::string> now = logLines(log_);
    for (int quiet = 0; quiet < 3;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::vector<std::string> again = logLines(log_);
      quiet = again.size() == now.size() ? quiet + 1 : 0;
      now = std::move(again);
    }
    return now;
  }

  std::string log_;
  std::size_t seen_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cups_requests ACCESS_LOG QUEUE\n");
    return 2;
  }
  auto backend = printsys::cups::Create();
  if (!backend) {
    std::fprintf(stderr, "cups_requests: the CUPS back end gives no back end for the server\n");
    return 3;
  }
  framework::ResetPrinter();
  printsys::InstallBackend(backend);

  Counter count(argv[1]);
  count.Start();
  zm::TzmSetPrinter c(nullptr);
  count.Step("construction");
  count.Start();
  c.PrinterList();
  count.Step("PrinterList");
  count.Start();
  c.PrinterName(printsys::Utf8ToUtf16(argv[2]));
  count.Step("binding (PrinterName)");
  count.Start();
  c.Copies(2);
  count.Step("one property write (Copies)");
  count.Start();
  c.Copies(3);
  count.Step("a second property write (Copies)");
  count.Start();
  c.Orientation(zm::poLandscape);
  count.Step("a write of another field (Orientation)");
  return 0;
}
