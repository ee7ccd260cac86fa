// zmsetprinter dialog with the Qt property sheet, answered by a script.
#include <QDialog>
#include <QSpinBox>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "component/zmSetPrinter.h"
#include "framework/qt/QtDialogs.h"
#include "printsys/winspool.h"
#include "tests/support/printsys_fixture.h"
#include "tools/cli.h"

using namespace frameworkqt;

namespace {

class DialogCommand : public testsupport::BalancedTest {
 protected:
  void SetUp() override {
    testsupport::InstallPrinters(testsupport::Description(
        "Office", {testsupport::PrinterJson(
                      "Office", R"("fields": ["DM_PAPERSIZE", "DM_COPIES"], "maxCopies": 9)")}));
  }
  void TearDown() override {
    SetDialogScript(nullptr);
    printsys::SetPropertySheet(nullptr);
    testsupport::BalancedTest::TearDown();
  }
  int run(const std::vector<std::string>& Args) {
    out.str("");
    err.str("");
    return cli::RunDialog(Args, out, err);
  }
  std::ostringstream out, err;
};

}  // namespace

// Accepting the sheet exits 0 and shows the settings the user chose, as show
// does: text, or JSON keyed by the component's member names.
TEST_F(DialogCommand, AcceptedSheetShowsTheChoice) {
  SetDialogScript([](QDialog& d) {
    auto* sheet = dynamic_cast<PropertySheetWindow*>(&d);
    ASSERT_NE(sheet, nullptr);
    sheet->CopiesBox()->setValue(4);
    d.accept();
  });
  EXPECT_EQ(run({"--printer", "Office"}), 0) << err.str();
  EXPECT_NE(out.str().find("Copies: 4\n"), std::string::npos) << out.str();
  EXPECT_EQ(run({"--json"}), 0) << err.str();
  const auto shown = nlohmann::json::parse(out.str());
  EXPECT_EQ(shown["PrinterName"], "Office");
  EXPECT_EQ(shown["Copies"], 4);
}

// Cancelling exits 1, says that nothing changed and prints no settings.
TEST_F(DialogCommand, CancelledSheet) {
  SetDialogScript([](QDialog& d) { d.reject(); });
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
    EXPECT_EQ(run(args), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("property sheet of Office cancelled; nothing changed"),
              std::string::npos)
        << err.str();
  }
}

// dialog --settings FILE starts from FILE (a missing one from the printer)
// and saves the choices there on OK; a cancelled sheet saves nothing.
TEST_F(DialogCommand, SettingsFileKeepsTheChoice) {
  const std::string file = testsupport::TempDir() + "/dialog.zps";
  SetDialogScript([](QDialog& d) { d.reject(); });
  EXPECT_EQ(run({"--settings", file}), 1);
  EXPECT_NE(::access(file.c_str(), F_OK), 0) << "a cancelled sheet wrote " << file;
  SetDialogScript([](QDialog& d) {
    dynamic_cast<PropertySheetWindow&>(d).CopiesBox()->setValue(4);
    d.accept();
  });
  ASSERT_EQ(run({"--settings", file}), 0) << err.str();
  {
    zm::TzmSetPrinter c(nullptr);
    ASSERT_TRUE(c.LoadFromFile(framework::FromUtf8(file)));
    EXPECT_EQ(c.Copies(), 4);
  }
  // The next sheet opens on the saved choice.
  int shown = 0;
  SetDialogScript([&shown](QDialog& d) {
    shown = dynamic_cast<PropertySheetWindow&>(d).CopiesBox()->value();
    d.reject();
  });
  run({"--settings", file});
  EXPECT_EQ(shown, 4);
}

// While the sheet of dialog --settings FILE is open, FILE's lock is held, so
// a set of the same file meanwhile waits and its change is not lost.
TEST_F(DialogCommand, SettingsFileIsLockedWhileTheSheetIsOpen) {
  const std::string file = testsupport::TempDir() + "/dialog.zps";
  bool lockedMeanwhile = false;
  SetDialogScript([&](QDialog& d) {
    const int fd = ::open((file + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    lockedMeanwhile = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0) ::close(fd);
    d.accept();
  });
  ASSERT_EQ(run({"--settings", file}), 0) << err.str();
  EXPECT_TRUE(lockedMeanwhile);
}
