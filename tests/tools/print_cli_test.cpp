// zmsetprinter print as a user meets it: the printer named is the printer
// printed on, and a virtual printer's PDF holds what the settings ask for.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/pdf_words.h"
#include "tests/support/printsys_fixture.h"

namespace {

struct Outcome {
  int status;
  std::string out;  // stdout and stderr
};

// The tool over the printers of Json, its state and spool in Dir.
Outcome tool(const std::string& Dir, const std::string& Json, const std::string& Args) {
  std::ofstream(Dir + "/printers.json") << Json;
  const std::string cmd = "PRINTSYS_BACKEND=virtual PRINTSYS_PRINTERS='" + Dir +
                          "/printers.json' PRINTSYS_STATE_DIR='" + Dir +
                          "/state' PRINTSYS_SPOOL_DIR='" + Dir + "/spool' " ZM_TOOL " " + Args +
                          " 2>&1";
  Outcome r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  const int s = pclose(p);
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return r;
}

const std::string kFields =
    R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_COLLATE"], "maxCopies": 9)";

// 'Office' is installed before 'Office Laser', the default.
std::string sharedPrefix() {
  return testsupport::Description("Office Laser",
                                  {testsupport::PrinterJson("Office", kFields),
                                   testsupport::PrinterJson("Office Laser", kFields)});
}

}  // namespace

// --printer "Office Laser", and the default 'Office Laser', are the printers
// shown and printed on, although the earlier 'Office' occurs in the name.
TEST(PrintCli, NamedPrinterIsTheOnePrintedOn) {
  const std::string dir = testsupport::TempDir();
  std::ofstream(dir + "/memo.txt") << "one line\n";
  for (const char* args : {"--printer 'Office Laser'", ""}) {
    SCOPED_TRACE(args);
    Outcome shown = tool(dir, sharedPrefix(), std::string("show --json ") + args);
    ASSERT_EQ(shown.status, 0) << shown.out;
    EXPECT_EQ(nlohmann::json::parse(shown.out)["PrinterName"], "Office Laser");
    Outcome printed = tool(dir, sharedPrefix(), "print '" + dir + "/memo.txt' " + args);
    ASSERT_EQ(printed.status, 0) << printed.out;
    const std::string pdf = printed.out.substr(0, printed.out.find('\n'));
    std::ifstream ticket(pdf + ".json");
    ASSERT_TRUE(ticket) << printed.out;
    EXPECT_EQ(nlohmann::json::parse(ticket)["printer"], "Office Laser");
  }
}

// Settings saved with copies=3 print three copies, collated or not, read
// back from the PDF and from its job ticket.
TEST(PrintCli, CopiesFromSavedSettings) {
  const std::string dir = testsupport::TempDir();
  std::string memo;
  for (int i = 1; i <= 80; ++i) memo += "line " + std::to_string(i) + "\n";  // two pages
  std::ofstream(dir + "/memo.txt") << memo;
  for (int collate : {1, 0}) {
    SCOPED_TRACE(collate);
    const std::string settings = dir + "/copies" + std::to_string(collate) + ".zmp";
    Outcome saved = tool(
        dir, sharedPrefix(),
        "save '" + settings + "' --printer Office copies=3 collate=" + std::to_string(collate));
    ASSERT_EQ(saved.status, 0) << saved.out;
    Outcome printed =
        tool(dir, sharedPrefix(), "print '" + dir + "/memo.txt' --settings '" + settings + "'");
    ASSERT_EQ(printed.status, 0) << printed.out;
    const std::string pdf = printed.out.substr(0, printed.out.find('\n'));
    const auto text = testsupport::ReadPdf(pdf);
    // Each page by its first line; one copy is two pages, "line 1" and the
    // line that did not fit on the first.
    std::vector<std::string> firsts;
    for (const auto& page : text.pages) {
      const auto lines = testsupport::Lines(page);
      firsts.push_back(lines.empty() ? "-" : testsupport::LineText(lines[0]));
    }
    std::string second;
    for (const auto& f : firsts)
      if (f != "line 1" && second.empty()) second = f;
    ASSERT_EQ(second.rfind("line ", 0), 0u) << second;
    const std::string a = "line 1";
    const std::vector<std::string> collated{a, second, a, second, a, second};
    const std::vector<std::string> uncollated{a, a, a, second, second, second};
    EXPECT_EQ(firsts, collate ? collated : uncollated);
    std::ifstream in(pdf + ".json");
    ASSERT_TRUE(in);
    const auto ticket = nlohmann::json::parse(in);
    EXPECT_EQ(ticket["printer"], "Office");
    EXPECT_EQ(ticket["title"], "テスト文書");
    EXPECT_EQ(ticket["pages"], 2);
    EXPECT_EQ(ticket["copies"], 3);
    EXPECT_EQ(ticket["collate"], collate);
  }
}

// The resolutions a printer offers are listed; set resolution=N or NxM
// chooses one, the metrics follow it, a settings file keeps it and the job
// carries it; one the printer lacks is refused with its choices.
TEST(PrintCli, ResolutionIsChosenAndPrinted) {
  const std::string dir = testsupport::TempDir();
  std::ofstream(dir + "/memo.txt") << "one line\n";
  const std::string json = testsupport::Description(
      "Draft", {testsupport::PrinterJson(
                   "Draft", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES",
                                "DM_PRINTQUALITY", "DM_YRESOLUTION"],
                    "resolution": [600, 600], "resolutions": [[300, 300], [600, 300]])")});
  Outcome shown = tool(dir, json, "show --json");
  ASSERT_EQ(shown.status, 0) << shown.out;
  auto j = nlohmann::json::parse(shown.out);
  EXPECT_EQ(j["Resolutions"], nlohmann::json({"600x600", "300x300", "600x300"}));
  EXPECT_EQ(j["PaperWidth"], 4961);  // A4 at 600 dpi
  const std::string settings = dir + "/draft.zms";
  Outcome set = tool(dir, json, "set --json --settings '" + settings + "' resolution=600x300");
  ASSERT_EQ(set.status, 0) << set.out;
  j = nlohmann::json::parse(set.out.substr(0, set.out.rfind('}') + 1));
  EXPECT_EQ(j["YResolution"], 600);
  EXPECT_EQ(j["XResolution"], 300);
  EXPECT_EQ(j["PaperWidth"], 4961);
  EXPECT_EQ(j["PaperHeight"], 3508);  // 297 mm at 300 dpi
  Outcome printed = tool(dir, json, "print '" + dir + "/memo.txt' --settings '" + settings + "'");
  ASSERT_EQ(printed.status, 0) << printed.out;
  std::ifstream ticket(printed.out.substr(0, printed.out.find('\n')) + ".json");
  ASSERT_TRUE(ticket) << printed.out;
  EXPECT_EQ(nlohmann::json::parse(ticket)["resolution"], nlohmann::json({600, 300}));
  set = tool(dir, json, "set resolution=300");
  EXPECT_EQ(set.status, 0) << set.out;
  Outcome refused = tool(dir, json, "set resolution=1200");
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("resolution: 600x600 300x300 600x300"), std::string::npos)
      << refused.out;
  EXPECT_EQ(tool(dir, json, "set resolution=6x").status, 2);
}
