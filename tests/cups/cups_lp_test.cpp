// Settings as lp options: a job from `lp $(zmsetprinter export --lp ...)`
// carries what the job of `zmsetprinter print` carries, and the options
// import back to the same settings.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cups/cups_server.h"
#include "tests/support/printsys_fixture.h"

using testsupport::CupsServer;
using testsupport::RunProgram;

namespace {

namespace fs = std::filesystem;

// The cases' names for this queue, such as Top Tray, Lower and DuplexTumble, rest on what this PPD
// declares, so change the two together.
const std::string kPpd = std::string(ZM_CUPS_FIXTURES) + "/tray.ppd";

// The job attributes lp's options stand for, as cupsd keeps them.
constexpr const char* kCompared[] = {"copies",
                                     "media",
                                     "sides",
                                     "orientation-requested",
                                     "print-color-mode",
                                     "multiple-document-handling",
                                     "media-source",
                                     "printer-resolution"};

// Each label becomes the suffix of a test name, so it must be unique and hold only letters, digits
// and underscores. Each setting is passed as one program argument, which is why "binname=Top Tray"
// needs no quoting.
struct LpCase {
  const char* label;
  const char* queue;
  std::vector<std::string> settings;  // set's KEY=VALUE
};

// Does not escape a single quote inside S, so it suits only strings without one, such as the
// temporary paths here.
std::string quote(const std::string& S) { return "'" + S + "'"; }

// Goes through sh because the callers need $(...), eval and redirection, which a direct RunProgram
// call does not interpret. A caller that passes no Status cannot see a failure.
std::string shell(const std::string& Command, int* Status = nullptr) {
  std::string out;
  const int s = RunProgram({"sh", "-c", Command}, &out);
  if (Status) *Status = s;
  return out;
}

// The job lp or print named "QUEUE-ID" in its output (the server does not
// tell others the job's name).
std::map<std::string, std::string> queueJob(const std::string& Queue, const std::string& Output) {
  const std::size_t at = Output.find(Queue + "-");
  if (at == std::string::npos) return {};
  // atoi stops at the first character that is not a digit, so "TrayPPD-12 (1 file(s))" gives "12",
  // the form in which job-id is compared below.
  const std::string id = std::to_string(std::atoi(Output.c_str() + at + Queue.size() + 1));
  // The job may not be listed at once, so this polls up to 100 times with 100 ms between tries,
  // about ten seconds plus the queries. The empty map returned after that is what callers test
  // for.
  for (int i = 0; i < 100; ++i) {
    for (const auto& j : CupsServer::Get().QueueJobs(Queue))
      if (j.count("job-id") && j.at("job-id") == id) return j;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

// `show --json` of a settings file, without the line that names the file.
nlohmann::json shown(const std::string& File) {
  std::string out;
  EXPECT_EQ(RunProgram({ZM_TOOL, "show", "--settings", File, "--json"}, &out), 0) << out;
  // With exceptions turned off, bad JSON gives a discarded value instead of throwing; it is not an
  // object, so the erase is skipped.
  auto j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_object()) j.erase("SettingsFile");
  return j;
}

// Both TEST_P and TEST_F use this fixture. Googletest treats them as two suites,
// Settings/LpOptions and LpOptions, so the queue is added and deleted once for each. GetParam is
// valid only in the TEST_P. The Office queue is not made here and must already exist.
class LpOptions : public testing::TestWithParam<LpCase> {
 protected:
  static void SetUpTestSuite() { CupsServer::Get().AddDescribedQueue("TrayPPD", kPpd); }
  static void TearDownTestSuite() { CupsServer::Get().DeleteQueue("TrayPPD"); }
};

}  // namespace

TEST_P(LpOptions, ExportPrintsTheSameJobAndImportsBack) {
  const LpCase& c = GetParam();
  const std::string dir = testsupport::TempDir();
  const std::string settings = dir + "/s.zps", back = dir + "/back.zps", text = dir + "/in.txt";
  std::ofstream(text) << "lp options\n";
  std::vector<std::string> set{ZM_TOOL, "set", "--printer", c.queue, "--settings", settings};
  set.insert(set.end(), c.settings.begin(), c.settings.end());
  std::string out;
  ASSERT_EQ(RunProgram(set, &out), 0) << out;

  int status = 0;
  // Standard error is dropped because this text is checked from its first character and later
  // handed to import.
  const std::string exported =
      shell(std::string(ZM_TOOL) + " export --lp --settings " + quote(settings) + " 2>/dev/null",
            &status);
  ASSERT_EQ(status, 0) << exported;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(exported.rfind("-d " + std::string(c.queue) + " -n ", 0), 0) << exported;

  // The unquoted $(...) is split into words at blanks, with no quote removal. That is enough here
  // only because no value in these cases needs shell quoting.
  const std::string lp = shell("lp $(" + std::string(ZM_TOOL) + " export --lp --settings " +
                                   quote(settings) + ") " + quote(text),
                               &status);
  ASSERT_EQ(status, 0) << lp;
  ASSERT_EQ(RunProgram({ZM_TOOL, "print", text, "--settings", settings}, &out), 0) << out;
  const auto byLp = queueJob(c.queue, lp), byPrint = queueJob(c.queue, out);
  ASSERT_FALSE(byLp.empty()) << lp;
  ASSERT_FALSE(byPrint.empty());
  for (const char* name : kCompared) {
    // A missing attribute reads as "(none)": missing from both jobs counts as equal, missing from
    // one shows up as a readable mismatch.
    auto value = [&](const std::map<std::string, std::string>& J) {
      auto it = J.find(name);
      return it == J.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(value(byLp), value(byPrint)) << name << "; exported: " << exported;
  }

  // The options import back to the same settings.
  std::string line = exported.substr(0, exported.find('\n'));
  // The whole line travels as one argument without a shell, so import has to split it into options
  // itself.
  ASSERT_EQ(RunProgram({ZM_TOOL, "import", "--lp", line, "--settings", back}, &out), 0) << out;
  EXPECT_EQ(shown(back), shown(settings)) << line;
}

// The cases mix names with numbers (papername=A5, paper=9) and cover duplex 1, 2 and 3, where 2 is
// the long edge and 3 the short edge.
INSTANTIATE_TEST_SUITE_P(
    Settings, LpOptions,
    testing::Values(LpCase{"TrayA5UpperLongEdge",
                           "TrayPPD",
                           {"papername=A5", "binname=Top Tray", "duplex=2", "copies=2", "collate=1",
                            "orientation=landscape"}},
                    LpCase{"TrayLetterOwnBinShortEdge",
                           "TrayPPD",
                           {"papername=US Letter", "bin=7", "duplex=3", "copies=3", "collate=0"}},
                    LpCase{"OfficeA4PhotoColour",
                           "Office",
                           {"paper=9", "bin=257", "color=2", "duplex=2", "copies=2", "collate=1"}},
                    LpCase{"OfficeMonoLandscape",
                           "Office",
                           {"color=1", "orientation=landscape", "duplex=1", "copies=1"}}),
    [](const testing::TestParamInfo<LpCase>& i) { return std::string(i.param.label); });

// lpoptions' spelling names the same settings as the IPP one.
TEST_F(LpOptions, LpoptionsSpellingImports) {
  const std::string dir = testsupport::TempDir();
  const std::string ipp = dir + "/ipp.zps", ppd = dir + "/ppd.zps";
  std::string out;
  ASSERT_EQ(RunProgram({ZM_TOOL, "import", "--lp",
                        "-d TrayPPD -o media=iso_a5_148x210mm -o sides=two-sided-short-edge "
                        "-o media-source=bottom",
                        "--settings", ipp},
                       &out),
            0)
      << out;
  // Pairs with the import above: PageSize=A5 for iso_a5_148x210mm, DuplexTumble for
  // two-sided-short-edge, InputSlot=Lower for bottom.
  ASSERT_EQ(RunProgram({ZM_TOOL, "import", "--lp",
                        "-d TrayPPD -o PageSize=A5 -o Duplex=DuplexTumble -o InputSlot=Lower",
                        "--settings", ppd},
                       &out),
            0)
      << out;
  const auto a = shown(ipp), b = shown(ppd);
  EXPECT_EQ(a, b);
  // Equality alone would also hold if both imports lost the duplex setting. The default 0 makes a
  // missing key fail here.
  EXPECT_EQ(a.value("Duplex", 0), 3) << a.dump();
}

// What the printer cannot do is refused as set refuses it, and nothing is
// written; an option the settings do not keep is a usage error.
TEST_F(LpOptions, RefusesWhatThePrinterCannotDo) {
  const std::string dir = testsupport::TempDir();
  // All four imports name this one file, so the single check at the end covers each of them.
  const std::string file = dir + "/refused.zps";
  std::string out;
  EXPECT_EQ(RunProgram({ZM_TOOL, "import", "--lp", "-d TrayPPD -o media=iso_a3_297x420mm",
                        "--settings", file},
                       &out),
            1)
      << out;
  // The message must repeat the refused option, so the user can tell which one it was.
  EXPECT_NE(out.find("media=iso_a3_297x420mm"), std::string::npos) << out;
  EXPECT_EQ(RunProgram({ZM_TOOL, "import", "--lp", "-d TrayPPD -o print-color-mode=color",
                        "--settings", file},
                       &out),
            1)
      << out;
  EXPECT_EQ(RunProgram({ZM_TOOL, "import", "--lp", "-d TrayPPD -o number-up=2", "--settings", file},
                       &out),
            2)
      << out;
  // The quote is never closed. No shell sees this argument, so import's own splitting must notice
  // it, and it counts as a usage error (2), not a printer refusal (1).
  EXPECT_EQ(
      RunProgram({ZM_TOOL, "import", "--lp", "-d TrayPPD -o 'media=A5", "--settings", file}, &out),
      2)
      << out;
  EXPECT_FALSE(fs::exists(file));
}

// A value the shell must quote (a user form's name with a quote in it)
// reaches lp whole through eval; $(...) alone hands lp the quotes.
TEST(LpQuoting, QuotedValueNeedsEval) {
  CupsServer::Get().AddCustomSizeQueue("CustomLp");
  const std::string dir = testsupport::TempDir();
  const std::string settings = dir + "/s.zps", text = dir + "/in.txt";
  std::ofstream(text) << "quoted\n";
  std::string out;
  // The form must exist before set can refer to it by name. Sizes are in tenths of a millimetre:
  // 1000 by 1500 appears as 100x150mm in the exported media name.
  ASSERT_EQ(
      RunProgram({ZM_TOOL, "form", "add", "Bob's card", "1000", "1500", "--printer", "CustomLp"},
                 &out),
      0)
      << out;
  ASSERT_EQ(RunProgram({ZM_TOOL, "set", "--printer", "CustomLp", "--settings", settings,
                        "papername=Bob's card"},
                       &out),
            0)
      << out;
  const std::string exportCmd = std::string(ZM_TOOL) + " export --lp --settings " + quote(settings);
  int status = 0;
  const std::string exported = shell(exportCmd + " 2>/dev/null", &status);
  ASSERT_EQ(status, 0) << exported;
  // In the shell, '\'' closes the quoted string, adds a literal quote and reopens it. The space in
  // the form's name becomes a hyphen, so after unquoting the value is
  // media=custom_Bob's-card_100x150mm.
  EXPECT_NE(exported.find("'media=custom_Bob'\\''s-card_100x150mm'"), std::string::npos)
      << exported;
  ASSERT_EQ(RunProgram({ZM_TOOL, "print", text, "--settings", settings}, &out), 0) << out;
  const auto printed = queueJob("CustomLp", out);
  ASSERT_TRUE(printed.count("media")) << out;
  // The double quotes paste the exported text into one string, which eval then parses as a fresh
  // command line, and that second parse removes the quotes.
  const std::string evaluated = shell("eval \"lp $(" + exportCmd + ") " + text + "\"", &status);
  ASSERT_EQ(status, 0) << evaluated;
  const auto byEval = queueJob("CustomLp", evaluated);
  ASSERT_TRUE(byEval.count("media")) << evaluated;
  EXPECT_EQ(byEval.at("media"), printed.at("media"));
  const std::string plain = shell("lp $(" + exportCmd + ") " + text, &status);
  const auto byPlain = queueJob("CustomLp", plain);
  // How lp reacts to the literal quotes is left open: an error, a job without media or a job with
  // other media all pass. Only the same media as the printed job fails.
  EXPECT_TRUE(status != 0 || !byPlain.count("media") || byPlain.at("media") != printed.at("media"))
      << plain;
  CupsServer::Get().DeleteQueue("CustomLp");
}
