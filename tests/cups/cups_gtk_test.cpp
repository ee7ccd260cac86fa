// Settings as a GTK print-settings key file: GTK's own reader takes our
// export with the values the settings hold, and what GTK's writer saves
// imports back to the same settings.
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cups/cups_server.h"
#include "tests/support/printsys_fixture.h"

using testsupport::CupsServer;
using testsupport::RunProgram;

namespace {

// Description file for the TrayPPD queue. The tray cases below depend on the names it defines: a
// bin set as "Top Tray" must come out as the source "Upper".
const std::string kPpd = std::string(ZM_CUPS_FIXTURES) + "/tray.ppd";

// One row of the round trip. The settings are in the tool's terms and the rest in GTK's, so a row
// also pins the mapping between them: duplex=2 must read as GTK_PRINT_DUPLEX_HORIZONTAL with
// DuplexNoTumble, duplex=3 as GTK_PRINT_DUPLEX_VERTICAL with DuplexTumble.
struct GtkCase {
  const char* label;
  const char* queue;
  std::vector<std::string> settings;  // set's KEY=VALUE
  // What GTK's getters must read.
  const char* paper;  // gtk_paper_size_get_name
  // Millimetres of the upright sheet. Landscape does not swap them: A5 landscape is still 148 x
  // 210, and only the orientation differs.
  double width, height;
  GtkPageOrientation orientation;
  int copies;
  bool collate;
  GtkPrintDuplex duplex;
  const char* cupsDuplex;  // the description's Duplex choice
  const char* source;      // default-source
};

// What the tool shows of a settings file, as JSON for comparing whole. A failing run is recorded
// by the EXPECT but does not stop the caller.
nlohmann::json shown(const std::string& File) {
  std::string out;
  EXPECT_EQ(RunProgram({ZM_TOOL, "show", "--settings", File, "--json"}, &out), 0) << out;
  // The false turns exceptions off: output that is no JSON gives a discarded value, which the
  // object check below keeps away from erase().
  auto j = nlohmann::json::parse(out, nullptr, false);
  // The entry depends on the file shown, so it would make two equal settings saved under different
  // names compare as different.
  if (j.is_object()) j.erase("SettingsFile");
  return j;
}

// import --gtk, its stderr apart in Err.
int importGtk(const std::string& Keys, const std::string& Settings, std::string& Out,
              std::string& Err) {
  const std::string errFile = Settings + ".err";
  // The paths go in as the shell's $0 to $3 instead of being pasted into the command, so spaces or
  // quotes in them need no escaping. With exec the tool takes the shell's place, and the status
  // returned is the tool's own.
  const int s = RunProgram(
      {"sh", "-c", std::string("exec \"$0\" import --gtk \"$1\" --settings \"$2\" 2>\"$3\""),
       ZM_TOOL, Keys, Settings, errFile},
      &Out);
  std::ifstream in(errFile);
  std::stringstream e;
  e << in.rdbuf();
  Err = e.str();
  return s;
}

// The whole file, mostly for failure messages; a file that cannot be opened gives an empty string,
// not an error.
std::string text(const std::string& File) {
  std::ifstream in(File);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The TEST_P cases and the plain TEST_F tests form separate suites in GoogleTest, so the set-up
// and tear-down below run once for each. The tear-down must therefore leave neither queue behind
// for the next set-up. GetParam() is usable in the TEST_P only.
class GtkKeyFile : public testing::TestWithParam<GtkCase> {
 protected:
  static void SetUpTestSuite() {
    CupsServer::Get().AddDescribedQueue("TrayPPD", kPpd);
    // A queue of custom sizes with a user form on it.
    CupsServer::Get().AddCustomSizeQueue("Rolls", 216, 360);
    // The form needs its queue first and must fit the queue's range: 1000 x 1500 tenths of a
    // millimetre is 100 x 150 mm, above the minimum of 216 x 360 pt, which is 76.2 x 127 mm.
    std::string out;
    ASSERT_EQ(
        RunProgram({ZM_TOOL, "form", "add", "Label Roll", "1000", "1500", "--printer", "Rolls"},
                   &out),
        0)
        << out;
  }
  static void TearDownTestSuite() {
    CupsServer::Get().DeleteQueue("TrayPPD");
    // Deleted while the queue it is addressed to still exists.
    RunProgram({ZM_TOOL, "form", "delete", "Label Roll", "--printer", "Rolls"});
    CupsServer::Get().DeleteQueue("Rolls");
  }
};

}  // namespace

TEST_P(GtkKeyFile, GtkReadsTheExportAndItsOwnFileImportsBack) {
  const GtkCase& c = GetParam();
  const std::string dir = testsupport::TempDir();
  // The chain runs s.zps, ours.ini (the tool's export), gtk.ini (GTK's rewrite of it), back.zps
  // (the import). The import thus reads GTK's own spelling, not the tool's.
  const std::string settings = dir + "/s.zps", keys = dir + "/ours.ini", theirs = dir + "/gtk.ini",
                    back = dir + "/back.zps";
  std::vector<std::string> set{ZM_TOOL, "set", "--printer", c.queue, "--settings", settings};
  set.insert(set.end(), c.settings.begin(), c.settings.end());
  std::string out;
  ASSERT_EQ(RunProgram(set, &out), 0) << out;
  // The baseline for the comparison at the end, and for the colour, which some rows leave to the
  // queue.
  const nlohmann::json before = shown(settings);
  ASSERT_EQ(RunProgram({ZM_TOOL, "export", "--gtk", keys, "--settings", settings}, &out), 0) << out;

  GError* error = nullptr;
  GtkPrintSettings* s = gtk_print_settings_new_from_file(keys.c_str(), &error);
  ASSERT_NE(s, nullptr) << (error ? error->message : "") << "\n" << text(keys);
  const std::string file = text(keys);
  EXPECT_STREQ(gtk_print_settings_get_printer(s), c.queue) << file;
  // The caller owns the returned paper size, hence the free once its name and measures are read.
  GtkPaperSize* paper = gtk_print_settings_get_paper_size(s);
  ASSERT_NE(paper, nullptr) << file;
  EXPECT_STREQ(gtk_paper_size_get_name(paper), c.paper) << file;
  EXPECT_NEAR(gtk_paper_size_get_width(paper, GTK_UNIT_MM), c.width, 0.1) << file;
  EXPECT_NEAR(gtk_paper_size_get_height(paper, GTK_UNIT_MM), c.height, 0.1) << file;
  gtk_paper_size_free(paper);
  EXPECT_EQ(gtk_print_settings_get_orientation(s), c.orientation) << file;
  EXPECT_EQ(gtk_print_settings_get_n_copies(s), c.copies) << file;
  EXPECT_EQ(gtk_print_settings_get_collate(s), c.collate) << file;
  EXPECT_EQ(gtk_print_settings_get_duplex(s), c.duplex) << file;
  // The driver's own option, checked beside GTK's general duplex value above. The string belongs
  // to s, and a missing key gives null, which must not reach std::string; it counts as empty here.
  const char* cupsDuplex = gtk_print_settings_get(s, "cups-Duplex");
  EXPECT_EQ(std::string(cupsDuplex ? cupsDuplex : ""), c.cupsDuplex) << file;
  const char* source = gtk_print_settings_get_default_source(s);
  EXPECT_EQ(std::string(source ? source : ""), c.source) << file;
  // Compared with the shown settings, not the row, since rows such as RollsUserForm set no colour;
  // 2 is colour, 1 is monochrome.
  EXPECT_EQ(gtk_print_settings_get_use_color(s), before["Color"] == 2) << before.dump();
  EXPECT_GT(gtk_print_settings_get_resolution_x(s), 0) << file;

  // What GTK writes of it comes back as the same settings.
  ASSERT_TRUE(gtk_print_settings_to_file(s, theirs.c_str(), &error))
      << (error ? error->message : "");
  g_object_unref(s);
  std::string err;
  ASSERT_EQ(importGtk(theirs, back, out, err), 0) << out << err << text(theirs);
  // Any remark on standard error would mean that a key was not kept, as the reverse=true test
  // below shows.
  EXPECT_EQ(err, "") << text(theirs);
  // Compares the complete JSON, so settings without a getter check above must survive the trip
  // too.
  EXPECT_EQ(shown(back), before) << text(theirs);
}

// Rows that leave out a setting expect the queue's own value: OfficeOwnPaperMonoLandscape names no
// paper and must read as na_letter. RollsUserForm shows a form's name changing on export, "Label
// Roll" to "Label-Roll", and still importing back to the same settings.
INSTANTIATE_TEST_SUITE_P(
    Settings, GtkKeyFile,
    testing::Values(GtkCase{"TrayA5UpperLongEdge",
                            "TrayPPD",
                            {"papername=A5", "binname=Top Tray", "duplex=2", "copies=2",
                             "collate=1", "orientation=landscape"},
                            "iso_a5",
                            148,
                            210,
                            GTK_PAGE_ORIENTATION_LANDSCAPE,
                            2,
                            true,
                            GTK_PRINT_DUPLEX_HORIZONTAL,
                            "DuplexNoTumble",
                            "Upper"},
                    GtkCase{"TrayLetterShortEdge",
                            "TrayPPD",
                            {"papername=US Letter", "duplex=3", "copies=3", "collate=0"},
                            "na_letter",
                            215.9,
                            279.4,
                            GTK_PAGE_ORIENTATION_PORTRAIT,
                            3,
                            false,
                            GTK_PRINT_DUPLEX_VERTICAL,
                            "DuplexTumble",
                            "Auto"},
                    GtkCase{"OfficeA4Colour",
                            "Office",
                            {"paper=9", "color=2", "duplex=2", "copies=2", "collate=1"},
                            "iso_a4",
                            210,
                            297,
                            GTK_PAGE_ORIENTATION_PORTRAIT,
                            2,
                            true,
                            GTK_PRINT_DUPLEX_HORIZONTAL,
                            "DuplexNoTumble",
                            "Auto"},
                    GtkCase{"OfficeOwnPaperMonoLandscape",
                            "Office",
                            {"color=1", "orientation=landscape", "duplex=1", "copies=1"},
                            "na_letter",
                            215.9,
                            279.4,
                            GTK_PAGE_ORIENTATION_LANDSCAPE,
                            1,
                            false,
                            GTK_PRINT_DUPLEX_SIMPLEX,
                            "None",
                            "Auto"},
                    GtkCase{"RollsUserForm",
                            "Rolls",
                            {"papername=Label Roll", "orientation=landscape"},
                            "Label-Roll",
                            100,
                            150,
                            GTK_PAGE_ORIENTATION_LANDSCAPE,
                            1,
                            false,
                            GTK_PRINT_DUPLEX_SIMPLEX,
                            "None",
                            "Auto"}),
    [](const testing::TestParamInfo<GtkCase>& i) { return std::string(i.param.label); });

// A file a GTK program made from nothing: a custom size, the short edge,
// and keys the settings file does not keep, which are said, not dropped
// silently.
TEST_F(GtkKeyFile, GtkOwnFileImportsAndSaysWhatIsNotKept) {
  const std::string dir = testsupport::TempDir();
  const std::string keys = dir + "/gtk.ini", back = dir + "/back.zps";
  GtkPrintSettings* s = gtk_print_settings_new();
  gtk_print_settings_set_printer(s, "Office");
  GtkPaperSize* paper = gtk_paper_size_new("iso_a5");
  gtk_print_settings_set_paper_size(s, paper);
  // The settings hold the paper's values by now, not the object, so it can go before the file is
  // written.
  gtk_paper_size_free(paper);
  gtk_print_settings_set_duplex(s, GTK_PRINT_DUPLEX_VERTICAL);
  gtk_print_settings_set_n_copies(s, 4);
  gtk_print_settings_set_collate(s, TRUE);
  gtk_print_settings_set_orientation(s, GTK_PAGE_ORIENTATION_LANDSCAPE);
  // The one key here that the import is expected to report as not kept.
  gtk_print_settings_set_reverse(s, TRUE);
  ASSERT_TRUE(gtk_print_settings_to_file(s, keys.c_str(), nullptr));
  g_object_unref(s);
  std::string out, err;
  // A key that is not kept is only a remark: the import still ends with 0 and saves the rest.
  ASSERT_EQ(importGtk(keys, back, out, err), 0) << out << err;
  EXPECT_NE(err.find("reverse=true is not kept"), std::string::npos) << err;
  const nlohmann::json j = shown(back);
  // 3 is the short edge, the counterpart of GTK_PRINT_DUPLEX_VERTICAL set above.
  EXPECT_EQ(j["Duplex"], 3) << j.dump();
  EXPECT_EQ(j["Copies"], 4) << j.dump();
  EXPECT_EQ(j["Collate"], 1) << j.dump();
  EXPECT_EQ(j["Orientation"], "poLandscape") << j.dump();
}

// A key file naming what the printer lacks, or that is no print-settings
// file, is refused and nothing is saved.
TEST_F(GtkKeyFile, RefusesWhatThePrinterLacks) {
  struct Refused {
    const char* text;
    int status;
    const char* said;
  };
  // The status tells two kinds of refusal apart: 1 for a well-formed file asking for a tray, paper
  // or duplex choice the printer lacks, 2 for text that does not read as print settings, such as
  // an unknown duplex word or a missing group.
  const Refused cases[] = {
      {"[Print Settings]\nprinter=TrayPPD\ndefault-source=Drawer9\n", 1, "default-source=Drawer9"},
      {"[Print Settings]\nprinter=TrayPPD\npaper-format=iso_a3\n", 1, "paper-format=iso_a3"},
      {"[Print Settings]\nprinter=TrayPPD\ncups-Duplex=Sideways\n", 1, "cups-Duplex=Sideways"},
      {"[Print Settings]\nprinter=TrayPPD\nduplex=both\n", 2, "duplex 'both'"},
      {"[Page Setup]\nprinter=TrayPPD\n", 2, "no [Print Settings] group"},
      {"printer=TrayPPD\n", 2, "in no group"},
  };
  const std::string dir = testsupport::TempDir();
  for (const Refused& r : cases) {
    const std::string keys = dir + "/bad.ini", back = dir + "/back.zps";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // import reads it. Opening it truncates, which clears the previous case's text.
    std::ofstream(keys) << r.text;
    std::string out, err;
    EXPECT_EQ(importGtk(keys, back, out, err), r.status) << r.text << out << err;
    EXPECT_NE(err.find(r.said), std::string::npos) << r.text << err;
    // The rounds share this path, so a file wrongly saved by one case would fail the later ones as
    // well; look at the first failure.
    EXPECT_FALSE(std::filesystem::exists(back)) << r.text;
  }
}
