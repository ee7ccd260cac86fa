/*
 * Forks and executes Xvfb, then learns from a pipe which display it took. Start blocks until a
 * full line has arrived or the wait fails; the destructor ends the child and reaps it.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testsupport {

Xvfb::~Xvfb() {
  // 0 means never started and -1 a failed fork; passed to kill, they would signal the caller's
  // process group or every process it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

bool Xvfb::Start(std::string* Error) {
  auto fail = [&](const std::string& Why) {
    if (Error) *Error = Why;
    return false;
  };
  int fds[2];
  if (::pipe(fds) != 0) return fail("no pipe");
  pid_ = ::fork();
  if (pid_ < 0) return fail("no fork");
  if (pid_ == 0) {
    ::close(fds[0]);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    const std::string fd = std::to_string(fds[1]);
    // The server writes the display number it chose to the pipe once ready.
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
    char buf[32];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    // End of file means the child has gone: the parent closed its own write end, so a failed exec
    // is noticed without waiting for the time-out.
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) return fail("Xvfb did not start (is it installed?)");
  display_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

}  // namespace testsupport
