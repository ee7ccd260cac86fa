// Test support: a private X server (Xvfb) on a display number it picks itself,
// for tests that need a real window system.
#pragma once

#include <string>

namespace testsupport {

class Xvfb {
 public:
  Xvfb() = default;
  // Stops the server (by its pid).
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts the server; false (with the reason in Error) when it did not come
  // up within ten seconds.
  bool Start(std::string* Error = nullptr);
  // ":N", the value for DISPLAY; empty before Start succeeded.
  const std::string& Display() const { return display_; }

 private:
  int pid_ = 0;
  std::string display_;
};

}  // namespace testsupport
