// The dialogs in the user's language: every text of the setup dialog and the
// property sheet translated where the catalogue has the language, the
// printer's own names left as the printer gives them, the language taken from
// the user's locale, and proportional faces under a Japanese locale.
#include <QAbstractButton>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "framework/qt/Forms.h"
#include "framework/qt/QtDialogs.h"
#include "printsys/winspool.h"
#include "tests/support/printsys_fixture.h"

using namespace frameworkqt;
using namespace printsys;

namespace {

void installPrinters() {
  testsupport::InstallPrinters(testsupport::Description(
      "Full", {testsupport::PrinterJson(
                  "Full",
                  R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_DEFAULTSOURCE",
                                "DM_COLOR", "DM_DUPLEX", "DM_COLLATE", "DM_PAPERLENGTH",
                                "DM_PAPERWIDTH"],
                     "bins": [{"number": 7, "name": "Auto"}, {"number": 1, "name": "Tray 1"}],
                     "maxCopies": 99)")}));
}

// What a dialog shows, in the order its widgets were made: our texts (the
// title, labels, buttons, group boxes, our own entries of drop-down lists)
// and the printer's (its names for printers, papers and bins).
struct Shown {
  std::vector<std::string> ours, printers;
};

Shown shown(QDialog& Dialog, const std::set<QComboBox*>& PrintersBoxes) {
  Shown s;
  s.ours.push_back(Dialog.windowTitle().toStdString());
  for (QWidget* w : Dialog.findChildren<QWidget*>()) {
    if (auto* l = qobject_cast<QLabel*>(w)) s.ours.push_back(l->text().toStdString());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) s.ours.push_back(b->text().toStdString());
    if (auto* g = qobject_cast<QGroupBox*>(w)) s.ours.push_back(g->title().toStdString());
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) {
        // The entry for a custom size is ours, whichever list holds it.
        const bool printers = PrintersBoxes.count(c) && c->itemData(i).toInt() != -1;
        (printers ? s.printers : s.ours).push_back(c->itemText(i).toStdString());
      }
  }
  return s;
}

Shown setupDialog() {
  PrinterSetupWindow w(nullptr);
  return shown(w, {w.PrinterBox(), w.PaperBox(), w.SourceBox()});
}

// The sheet over a custom size, so that its own entry in the paper list shows.
Shown propertySheet() {
  auto driver = CurrentBackend().OpenDriver(u"Full");
  std::vector<BYTE> block(driver->BlockSize());
  auto* dm = reinterpret_cast<DEVMODEW*>(block.data());
  driver->FillDefaults(dm);
  dm->dmPaperSize = DMPAPER_USER;
  dm->dmPaperWidth = 1000;
  dm->dmPaperLength = 1500;
  dm->dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  PropertySheetWindow w(nullptr, *driver, *dm);
  return shown(w, {w.PaperBox(), w.SourceBox()});
}

bool contains(const std::vector<std::string>& Texts, const std::string& Text) {
  return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
}

class Language : public testsupport::BalancedTest {
 protected:
  void SetUp() override { installPrinters(); }
  void TearDown() override {
    RemoveTranslations();
    testsupport::BalancedTest::TearDown();
  }
};

}  // namespace

// Under the Japanese catalogue no text of either dialog is left as its English
// source, Qt's standard buttons included; the printer's names are the same in
// both languages.
TEST_F(Language, EveryDialogTextIsTranslated) {
  struct Dialog {
    const char* name;
    Shown (*make)();
    std::vector<const char*> seen;  // one text of each kind the walk must find
  };
  const Dialog dialogs[] = {
      {"setup dialog",
       setupDialog,
       {"Print Setup", "Printer", "Si&ze:", "P&ortrait", "&Properties...", "Cancel"}},
      {"property sheet",
       propertySheet,
       {"Full Document Properties", "&Copies:", "Co&llate", "One-sided", "Custom 100.0 × 150.0 mm",
        "Cancel"}},
  };
  // Japanese writes these as English does.
  const std::set<std::string> sameInJapanese = {"OK"};
  for (const Dialog& d : dialogs) {
    SCOPED_TRACE(d.name);
    RemoveTranslations();
    const Shown english = d.make();
    for (const char* text : d.seen) EXPECT_TRUE(contains(english.ours, text)) << text;
    ASSERT_EQ(InstallTranslations({"ja-JP", "ja"}), "ja-JP");
    const Shown japanese = d.make();
    ASSERT_EQ(japanese.ours.size(), english.ours.size());
    for (std::size_t i = 0; i < english.ours.size(); ++i) {
      if (english.ours[i].empty() || sameInJapanese.count(english.ours[i])) continue;
      EXPECT_NE(japanese.ours[i], english.ours[i]) << "left in English";
    }
    EXPECT_FALSE(english.printers.empty());
    EXPECT_EQ(japanese.printers, english.printers);
  }
  EXPECT_TRUE(contains(setupDialog().printers, "Tray 1"));
}

// The letter after '&' in a text of ours, 0 for none ("&&" is a literal '&').
char accessKey(const std::string& Text) {
  for (std::size_t i = 0; i + 1 < Text.size(); ++i) {
    if (Text[i] != '&') continue;
    if (Text[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(Text[i + 1])));
  }
  return 0;
}

// Within one dialog no two texts take the same access key, in either language:
// Alt and the letter must reach one control.
TEST_F(Language, AccessKeysAreDistinctWithinADialog) {
  const std::pair<const char*, Shown (*)()> dialogs[] = {{"setup dialog", setupDialog},
                                                         {"property sheet", propertySheet}};
  for (const bool japanese : {false, true}) {
    RemoveTranslations();
    if (japanese) ASSERT_EQ(InstallTranslations({"ja-JP", "ja"}), "ja-JP");
    for (const auto& [name, make] : dialogs) {
      SCOPED_TRACE(std::string(name) + (japanese ? ", Japanese" : ", English"));
      std::map<char, std::string> taken;
      int keys = 0;
      for (const std::string& text : make().ours) {
        const char key = accessKey(text);
        if (!key) continue;
        ++keys;
        const auto [at, fresh] = taken.emplace(key, text);
        EXPECT_TRUE(fresh) << "'" << text << "' and '" << at->second << "' both take Alt+" << key;
      }
      EXPECT_GE(keys, 5);  // the walk did reach the labels and buttons
    }
  }
}

// The child's half of the next test: with ZM_LANGUAGE_CHILD set it reports what
// the dialogs show under the environment it was started with. It exists only
// in the child, so a normal run neither runs nor skips it.
namespace {

class LanguageChildReport : public testing::Test {
 public:
  void TestBody() override {
    installPrinters();
    InstallQtDialogs();
    {
      PrinterSetupWindow w(nullptr);
      const QFontMetricsF m(w.font());
      framework::TFont formFont;
      formFont.Name(u"ＭＳ Ｐゴシック");
      const QFontMetricsF f(ToQFont(formFont));
      std::printf("title=%s|dialog-proportional=%d|form-proportional=%d\n",
                  w.windowTitle().toStdString().c_str(),
                  m.horizontalAdvance('i') != m.horizontalAdvance('W'),
                  f.horizontalAdvance('i') != f.horizontalAdvance('W'));
    }
    RemoveQtDialogs();
  }
};

[[maybe_unused]] const bool childRegistered = [] {
  if (std::getenv("ZM_LANGUAGE_CHILD"))
    testing::RegisterTest("LanguageChild", "Report", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new LanguageChildReport; });
  return true;
}();

}  // namespace

// The language follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG as a program
// started with them sees them; English stands where no catalogue matches or
// English is wanted first. Faces stay proportional in either language.
TEST(LanguageFromLocale, FollowsTheEnvironment) {
  const std::string japanese = "プリンターの設定", english = "Print Setup";
  const struct {
    const char* env;
    const std::string& title;
  } cases[] = {
      {"LANG=ja_JP.UTF-8", japanese},
      {"LANG=C.UTF-8 LC_MESSAGES=ja_JP.UTF-8", japanese},
      {"LANG=C LC_ALL=ja_JP.UTF-8", japanese},
      {"LANG=en_US.UTF-8 LANGUAGE=ja", japanese},
      {"LANG=fr_FR.UTF-8 LANGUAGE=fr:ja", japanese},
      {"LANG=ja_JP.UTF-8 LANGUAGE=en:ja", english},
      {"LANG=ja_JP.UTF-8 LC_ALL=C.UTF-8", english},
      {"LANG=de_DE.UTF-8", english},
      {"LANG=C.UTF-8", english},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    const testsupport::ShellRun run = testsupport::RunShell(
        std::string("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG QT_QPA_PLATFORM=offscreen "
                    "ZM_LANGUAGE_CHILD=1 ") +
        c.env + " /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=LanguageChild.Report 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("title=" + c.title + "|dialog-proportional=1|form-proportional=1"),
              std::string::npos)
        << run.out;
  }
}
