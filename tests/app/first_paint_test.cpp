// The start-up measurement hook of the demo program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/printsys_fixture.h"

namespace {

namespace fs = std::filesystem;

// With ZM_FIRST_PAINT set the demo prints one "first-paint NS" line once its
// window was painted and then ends by itself, successfully.
TEST(FirstPaint, DemoReportsItsFirstPaintAndQuits) {
  const std::string dir = testsupport::TempDir();
  fs::create_directories(dir + "/run");
  std::ofstream(dir + "/Test.txt") << "一行目\nsecond line\n";
  const std::string command =
      "cd '" + dir + "/run' && QT_QPA_PLATFORM=offscreen ZM_FIRST_PAINT=1 " +
      "PRINTSYS_BACKEND=virtual PRINTSYS_SPOOL_DIR='" + dir + "' PRINTSYS_STATE_DIR='" + dir +
      "' timeout 60 '" ZM_DEMO "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_TRUE(std::regex_match(out, std::regex("first-paint [0-9]+\n"))) << out;
}

// Installed and started outside the source tree, the demo finds its sample
// text beside the installed data and opens without an error box (which would
// wait for an answer until the time-out ends it).
TEST(FirstPaint, InstalledDemoFindsItsSampleText) {
  if (!ZM_HAVE_INSTALL) GTEST_SKIP() << "configured without install rules (ZM_INSTALL=OFF)";
  const std::string dir = testsupport::TempDir();
  const std::string install = "'" ZM_CMAKE "' --install '" ZM_BUILD_DIR "' --prefix '" + dir +
                              "/prefix' --component tools >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
  ASSERT_TRUE(fs::is_regular_file(dir + "/prefix/share/zmsetprinter/Test.txt"));
  fs::create_directories(dir + "/elsewhere/run");
  const std::string command = "cd '" + dir +
                              "/elsewhere/run' && QT_QPA_PLATFORM=offscreen ZM_FIRST_PAINT=1 "
                              "PRINTSYS_BACKEND=virtual PRINTSYS_SPOOL_DIR='" +
                              dir + "' PRINTSYS_STATE_DIR='" + dir + "' timeout 30 '" + dir +
                              "/prefix/bin/zmdemo' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("first-paint [0-9]+\n"))) << out;
}

}  // namespace
