// The demo as a user drives it on a private X server: Button1, the setup
// dialog chosen with the keyboard, OK, and the print-out it makes.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/pdf_words.h"
#include "tests/support/printsys_fixture.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPointsPerMm = 72.0 / 25.4;

// Button1, Letter and landscape in the setup dialog, OK: the memo prints on
// a landscape Letter page, its lines inside the margins (20 mm left and
// right, 30 mm top, 25 mm bottom), and the job ticket says so.
TEST(DemoDriven, SetupChoicesReachThePrintOut) {
  testsupport::Xvfb x;
  std::string why;
  ASSERT_TRUE(x.Start(&why)) << why;
  const std::string dir = testsupport::TempDir();
  fs::create_directories(dir + "/run");
  std::ofstream(dir + "/Test.txt") << "一行目\nsecond line\n";
  std::ofstream(dir + "/printers.json") << testsupport::Description(
      "Office", {testsupport::PrinterJson("Office", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE",
          "DM_COPIES"], "resolution": [600, 600], "margins": [42, 42, 42, 42])")});
  const std::string spool = dir + "/spool";
  // Button1 stands 6 by 4 pixels into the window, 75 by 25 large. In the
  // dialog: Alt+Z to the paper size, L for Letter, Alt+A to the landscape
  // button and Space to press it (the mnemonic alone clicks only after a
  // while), Return for OK. The demo is ended once its print-out is there.
  const std::string demo = "PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS='" + dir +
                           "/printers.json' PRINTSYS_SPOOL_DIR='" + spool +
                           "' PRINTSYS_STATE_DIR='" + dir + "/state' XDG_RUNTIME_DIR='" + dir +
                           "' timeout 120 '" ZM_DEMO "' >'" + dir + "/demo.log' 2>&1";
  const std::string anyPdf = "ls '" + spool + "'/*.pdf >/dev/null 2>&1";
  const std::string script =
      "export DISPLAY=" + x.Display() + "; cd '" + dir + "/run' && { " + demo +
      " & demo=$!; } && "
      "w=$(timeout 30 xdotool search --sync --name '^Form1$' | head -n 1) && [ -n \"$w\" ] && "
      "xdotool mousemove --window \"$w\" 40 16 click 1 && "
      "d=$(timeout 30 xdotool search --sync --name '^Print Setup$' | head -n 1) && "
      "[ -n \"$d\" ] && xdotool windowfocus --sync \"$d\" key alt+z l alt+a space Return && "
      "for i in $(seq 300); do " +
      anyPdf + " && break; sleep 0.1; done; " + anyPdf + "; s=$?; kill $demo; wait $demo; exit $s";
  const testsupport::ShellRun run = testsupport::RunShell(script);
  ASSERT_EQ(run.status, 0) << run.out << std::ifstream(dir + "/demo.log").rdbuf();
  const auto pdfs = testsupport::PdfFiles(spool);
  ASSERT_EQ(pdfs.size(), 1u) << std::ifstream(dir + "/demo.log").rdbuf();

  const testsupport::PdfText pdf = testsupport::ReadPdf(pdfs[0]);
  ASSERT_EQ(pdf.pages.size(), 1u);
  const testsupport::PdfPage& page = pdf.pages[0];
  EXPECT_NEAR(page.width, 11 * 72, 1);  // Letter, turned
  EXPECT_NEAR(page.height, 8.5 * 72, 1);
  EXPECT_EQ(testsupport::AllLines(pdf), (std::vector<std::string>{"一行目", "second line"}));
  // Half a point for the pixels the margins are cut to.
  const double slack = 0.5;
  for (const auto& w : page.words) {
    SCOPED_TRACE(w.text);
    EXPECT_GE(w.xMin, 20 * kPointsPerMm - slack);
    EXPECT_GE(w.yMin, 30 * kPointsPerMm - slack);
    EXPECT_LE(w.xMax, page.width - 20 * kPointsPerMm + slack);
    EXPECT_LE(w.yMax, page.height - 25 * kPointsPerMm + slack);
  }
  std::ifstream ticketFile(pdfs[0] + ".json");
  ASSERT_TRUE(ticketFile);
  const auto ticket = nlohmann::json::parse(ticketFile);
  EXPECT_EQ(ticket["orientation"], "landscape");
  EXPECT_EQ(ticket["paper"]["number"], 1);
}

}  // namespace
