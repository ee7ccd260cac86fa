// zmsetprinter dialog with the Qt property sheet, answered by a script.
#include <QDialog>
#include <QSpinBox>

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// Accepting the sheet exits 0 and shows the settings the user chose.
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
  EXPECT_EQ(nlohmann::json::parse(out.str()),
            nlohmann::json({{"ShowDialog", true}, {"OnDialogClose", 1}}));
}

// Cancelling exits 1 and reports the close ID 2.
TEST_F(DialogCommand, CancelledSheet) {
  SetDialogScript([](QDialog& d) { d.reject(); });
  EXPECT_EQ(run({}), 1);
  EXPECT_NE(out.str().find("property sheet of Office cancelled"), std::string::npos) << out.str();
  EXPECT_EQ(run({"--json"}), 1);
  EXPECT_EQ(nlohmann::json::parse(out.str()),
            nlohmann::json({{"ShowDialog", false}, {"OnDialogClose", 2}}));
}
