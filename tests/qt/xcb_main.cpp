// Test main for widget tests on a real X server: a private Xvfb, and Qt's xcb
// platform on it.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/xvfb.h"

int main(int argc, char** argv) {
  testsupport::Xvfb server;
  std::string why;
  if (!server.Start(&why)) {
    std::fprintf(stderr, "no X server for the xcb tests: %s\n", why.c_str());
    return 1;
  }
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int status;
  {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  return status;
}
