// zmsetprinter dialog as a user meets it: the real program on a private X
// server, answered from the keyboard, and started where no display can be used.
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/printsys_fixture.h"
#include "tests/support/xvfb.h"

namespace {

struct Outcome {
  int status = -1;  // exit status; 128 + N for signal N
  std::string out, err;
};

std::string slurp(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command line, stdout and stderr kept apart.
Outcome shell(const std::string& Command) {
  const std::string dir = testsupport::TempDir();
  const int s = std::system((Command + " >'" + dir + "/out' 2>'" + dir + "/err'").c_str());
  Outcome r;
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  r.out = slurp(dir + "/out");
  r.err = slurp(dir + "/err");
  return r;
}

// The tool over one printer, with Env in front of it.
std::string toolCommand(const std::string& Env, const std::string& Args) {
  const std::string dir = testsupport::TempDir();
  std::ofstream(dir + "/printers.json") << testsupport::Description(
      "Office", {testsupport::PrinterJson(
                    "Office", R"("fields": ["DM_PAPERSIZE", "DM_COPIES"], "maxCopies": 9)")});
  return "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Env +
         " PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS='" + dir +
         "/printers.json' PRINTSYS_STATE_DIR='" + dir + "' PRINTSYS_SPOOL_DIR='" + dir +
         "' timeout 60 " ZM_TOOL " " + Args;
}

class DialogOnDisplay : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testsupport::Xvfb;
#ifdef ZM_HAVE_QT
    // Without Qt every test skips; no server is needed then.
    started_ = server_->Start(&why_);
#endif
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
#ifndef ZM_HAVE_QT
    GTEST_SKIP() << "built without Qt";
#endif
    ASSERT_TRUE(started_) << why_;
  }
  // Runs the dialog command and, once its sheet is on screen, presses Key in it.
  // Env: more NAME=VALUE words for the tool.
  Outcome answer(const std::string& Args, const std::string& Key, const std::string& Env = "") {
    return answerCommand(toolCommand("DISPLAY=" + server_->Display() + " " + Env, "dialog " + Args),
                         Key);
  }
  // Runs Command (a dialog command for this display) and presses Key (xdotool
  // key names, space-separated) in its sheet.
  Outcome answerCommand(const std::string& Command, const std::string& Key) {
    const std::string display = server_->Display();
    auto tool = std::async(std::launch::async, [&] { return shell(Command); });
    // The key goes through the server's input (XTEST), as a keyboard's would.
    const Outcome pressed =
        shell("export DISPLAY=" + display +
              "; w=$(timeout 30 xdotool search --sync --onlyvisible --name 'Document Properties')"
              " && timeout 10 xdotool windowfocus --sync $w && xdotool key " +
              Key);
    EXPECT_EQ(pressed.status, 0) << "the sheet never showed, or xdotool is missing: "
                                 << pressed.err;
    return tool.get();
  }
  static testsupport::Xvfb* server_;
  static bool started_;
  static std::string why_;
};

testsupport::Xvfb* DialogOnDisplay::server_ = nullptr;
bool DialogOnDisplay::started_ = false;
std::string DialogOnDisplay::why_;

}  // namespace

// OK (Enter) exits 0 and prints the settings as show does, in JSON keyed by
// the component's member names.
TEST_F(DialogOnDisplay, OkPrintsTheSettings) {
  const Outcome r = answer("--json", "Return");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto shown = nlohmann::json::parse(r.out);
  EXPECT_EQ(shown["PrinterName"], "Office");
  EXPECT_EQ(shown["Copies"], 1);
  EXPECT_TRUE(shown.contains("PaperList")) << r.out;

  const Outcome text = answer("", "Return");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Copies: 1\n"), std::string::npos) << text.out;
}

// Without --settings the choices are not kept, and the dialog says so as set
// does; --save-default keeps them in the user's default settings file, which
// the next command reads.
TEST_F(DialogOnDisplay, KeepsTheChoicesOnlyWhereAsked) {
  const std::string config = testsupport::TempDir() + "/config";
  // A runtime folder of its own keeps Qt from warning on stderr.
  const std::string runtime = testsupport::TempDir() + "/runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string env = "XDG_CONFIG_HOME='" + config + "' XDG_RUNTIME_DIR='" + runtime + "'";
  const std::string file = config + "/zmsetprinter/settings";
  const Outcome once = answer("--json", "Return", env);
  ASSERT_EQ(once.status, 0) << once.err;
  EXPECT_EQ(once.err,
            "zmsetprinter dialog: nothing was saved; --settings FILE or --save-default keeps these "
            "settings\n");
  EXPECT_FALSE(std::filesystem::exists(file));

  const Outcome kept = answer("--save-default", "Return", env);
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err, "");
  ASSERT_TRUE(std::filesystem::exists(file));
  const Outcome shown = shell(toolCommand(env, "show --json"));
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(nlohmann::json::parse(shown.out)["SettingsFile"], file);
}

// A settings file holding a custom size: the property sheet starts on it, and
// choosing A5 from the keyboard makes the file, show and the job A5 (the
// custom length and width no longer rule).
TEST_F(DialogOnDisplay, ChoosingAListedPaperEndsACustomSize) {
  const std::string dir = testsupport::TempDir();
  std::ofstream(dir + "/printers.json") << testsupport::Description(
      "Office", {testsupport::PrinterJson(
                    "Office", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_PAPERLENGTH",
                                 "DM_PAPERWIDTH", "DM_COPIES"], "customSizes": true,
                      "papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970},
                                 {"number": 11, "name": "A5", "width": 1480, "height": 2100}])")});
  std::ofstream(dir + "/in.txt") << "a line\n";
  auto command = [&](const std::string& Env, const std::string& Args) {
    return "cd '" + dir + "' && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME='" + dir +
           "/config' PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS=printers.json "
           "PRINTSYS_STATE_DIR=state PRINTSYS_SPOOL_DIR=spool " +
           Env + " timeout 60 " ZM_TOOL " " + Args;
  };
  ASSERT_EQ(shell(command("", "save office.zps --printer Office paper=256")).status, 0);
  const Outcome before = shell(command("", "show --json --settings office.zps"));
  ASSERT_EQ(nlohmann::json::parse(before.out)["PaperNumber"], 256) << before.out;

  // The paper box has the focus; typing picks the paper named so.
  const Outcome r =
      answerCommand(command("DISPLAY=" + server_->Display(), "dialog --json --settings office.zps"),
                    "a 5 Return");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["PaperNumber"], 11) << r.out;
  const Outcome after = shell(command("", "show --json --settings office.zps"));
  EXPECT_EQ(nlohmann::json::parse(after.out)["PaperNumber"], 11) << after.out;
  EXPECT_EQ(nlohmann::json::parse(after.out)["PaperName"], "A5") << after.out;

  ASSERT_EQ(shell(command("", "print in.txt --settings office.zps")).status, 0);
  std::vector<std::filesystem::path> tickets;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/spool"))
    if (e.path().string().ends_with(".pdf.json")) tickets.push_back(e.path());
  ASSERT_EQ(tickets.size(), 1u);
  const auto ticket = nlohmann::json::parse(slurp(tickets[0].string()));
  EXPECT_EQ(ticket["paper"]["number"], 11) << ticket.dump();
  EXPECT_EQ(ticket["paper"]["width"], 1480) << ticket.dump();
  EXPECT_EQ(ticket["paper"]["length"], 2100) << ticket.dump();
}

// A settings file whose printer is gone is not rebound by the dialog: it
// fails before the sheet opens, naming the printer, and leaves the file.
TEST_F(DialogOnDisplay, FileOfAMissingPrinterIsNotRebound) {
  const std::string dir = testsupport::TempDir();
  auto describe = [&](const char* Name) {
    std::ofstream(dir + "/printers.json")
        << testsupport::Description(Name, {testsupport::PrinterJson(Name)});
  };
  auto command = [&](const std::string& Env, const std::string& Args) {
    return "cd '" + dir + "' && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME='" + dir +
           "/config' PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS=printers.json "
           "PRINTSYS_STATE_DIR=state PRINTSYS_SPOOL_DIR=spool " +
           Env + " timeout 60 " ZM_TOOL " " + Args;
  };
  describe("Gone");
  ASSERT_EQ(shell(command("", "save gone.zps --printer Gone")).status, 0);
  const std::string saved = slurp(dir + "/gone.zps");
  describe("Here");
  const Outcome r =
      shell(command("DISPLAY=" + server_->Display(), "dialog --json --settings gone.zps"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the printer of the settings file gone.zps, 'Gone', is not installed; the "
                       "file is left as it is"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(dir + "/gone.zps"), saved);
}

// Values changed from the keyboard (Alt+C to the copies, Up; Alt+Z to the
// paper size, L for Letter) and OK are what dialog --settings prints and
// keeps: show reads them back from the file.
TEST_F(DialogOnDisplay, KeyboardChoicesKeptInTheSettingsFile) {
  const std::string file = testsupport::TempDir() + "/chosen.zps";
  const Outcome r = answer("--settings '" + file + "' --json", "alt+c Up alt+z l Return");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto chosen = nlohmann::json::parse(r.out);
  EXPECT_EQ(chosen["Copies"], 2);
  EXPECT_EQ(chosen["PaperName"], "Letter");
  ASSERT_TRUE(std::filesystem::exists(file)) << r.err;
  const Outcome shown = shell(toolCommand("", "show --settings '" + file + "' --json"));
  ASSERT_EQ(shown.status, 0) << shown.err;
  const auto kept = nlohmann::json::parse(shown.out);
  EXPECT_EQ(kept["Copies"], 2);
  EXPECT_EQ(kept["PaperName"], "Letter");
}

// Cancel (Escape) exits 1, prints no settings and says that nothing changed.
TEST_F(DialogOnDisplay, CancelSaysNothingChanged) {
  for (const char* args : {"--json", ""}) {
    const Outcome r = answer(args, "Escape");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cancelled; nothing changed"), std::string::npos) << r.err;
  }
}

struct NoWindowCase {
  const char* label;
  const char* env;       // "-u NAME" or NAME=VALUE for env
  const char* args;      // after "dialog"
  const char* expected;  // on stderr
};

class DialogWithoutWindowSystem : public testing::TestWithParam<NoWindowCase> {};

// No display, a display that does not exist or a platform Qt does not know:
// exit 1 with a message, never Qt's abort; --settings is still an option of
// the command.
TEST_P(DialogWithoutWindowSystem, ExitsOneWithAMessage) {
#ifndef ZM_HAVE_QT
  GTEST_SKIP() << "built without Qt";
#endif
  // A display number no server listens on (no socket for it).
  int n = 4242;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) ++n;
  std::string env = GetParam().env;
  if (env == "DISPLAY=") env += ":" + std::to_string(n);
  const Outcome r = shell(toolCommand(env, std::string("dialog ") + GetParam().args));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().expected), std::string::npos) << r.err;
}

constexpr char kNoDisplay[] = "zmsetprinter dialog: no display, so the property sheet cannot open";
constexpr char kNoWindowSystem[] = "zmsetprinter dialog: the window system cannot be used";

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogWithoutWindowSystem,
    testing::Values(NoWindowCase{"NoDisplay", "-u DISPLAY", "", kNoDisplay},
                    NoWindowCase{"NoDisplayWithSettings", "-u DISPLAY", "--settings my.zps --json",
                                 kNoDisplay},
                    NoWindowCase{"NoSuchDisplay", "DISPLAY=", "--json", kNoWindowSystem},
                    NoWindowCase{"UnknownPlatform", "QT_QPA_PLATFORM=no-such-platform", "--json",
                                 kNoWindowSystem}),
    [](const auto& info) { return std::string(info.param.label); });
