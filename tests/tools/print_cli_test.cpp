// zmsetprinter print as a user meets it: the printer named is the printer
// printed on, and a virtual printer's PDF holds what the settings ask for.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/pdf_words.h"
#include "tests/support/printsys_fixture.h"
#include "tests/tools/tool_machine.h"

namespace {

struct Outcome {
  int status;
  std::string out;  // stdout and stderr
};

// The tool on machine M; stderr goes to the output too.
Outcome tool(const tooltest::Machine& M, const std::string& Args) {
  const tooltest::Result r = M.tool(Args + " 2>&1");
  return {r.status, r.out};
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
  const tooltest::Machine m(sharedPrefix());
  const std::string& dir = m.dir;
  std::ofstream(dir + "/memo.txt") << "one line\n";
  for (const char* args : {"--printer 'Office Laser'", ""}) {
    SCOPED_TRACE(args);
    Outcome shown = tool(m, std::string("show --json ") + args);
    ASSERT_EQ(shown.status, 0) << shown.out;
    EXPECT_EQ(nlohmann::json::parse(shown.out)["PrinterName"], "Office Laser");
    Outcome printed = tool(m, "print '" + dir + "/memo.txt' " + args);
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
  const tooltest::Machine m(sharedPrefix());
  const std::string& dir = m.dir;
  std::string memo;
  for (int i = 1; i <= 80; ++i) memo += "line " + std::to_string(i) + "\n";  // two pages
  std::ofstream(dir + "/memo.txt") << memo;
  for (int collate : {1, 0}) {
    SCOPED_TRACE(collate);
    const std::string settings = dir + "/copies" + std::to_string(collate) + ".zmp";
    Outcome saved = tool(
        m, "save '" + settings + "' --printer Office copies=3 collate=" + std::to_string(collate));
    ASSERT_EQ(saved.status, 0) << saved.out;
    Outcome printed = tool(m, "print '" + dir + "/memo.txt' --settings '" + settings + "'");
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
  const tooltest::Machine m(testsupport::Description(
      "Draft", {testsupport::PrinterJson(
                   "Draft", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES",
                                "DM_PRINTQUALITY", "DM_YRESOLUTION"],
                    "resolution": [600, 600], "resolutions": [[300, 300], [600, 300]])")}));
  const std::string& dir = m.dir;
  std::ofstream(dir + "/memo.txt") << "one line\n";
  Outcome shown = tool(m, "show --json");
  ASSERT_EQ(shown.status, 0) << shown.out;
  auto j = nlohmann::json::parse(shown.out);
  EXPECT_EQ(j["Resolutions"], nlohmann::json({"600x600", "300x300", "600x300"}));
  EXPECT_EQ(j["PaperWidth"], 4961);  // A4 at 600 dpi
  const std::string settings = dir + "/draft.zms";
  Outcome set = tool(m, "set --json --settings '" + settings + "' resolution=600x300");
  ASSERT_EQ(set.status, 0) << set.out;
  j = nlohmann::json::parse(set.out.substr(0, set.out.rfind('}') + 1));
  EXPECT_EQ(j["YResolution"], 600);
  EXPECT_EQ(j["XResolution"], 300);
  EXPECT_EQ(j["PaperWidth"], 4961);
  EXPECT_EQ(j["PaperHeight"], 3508);  // 297 mm at 300 dpi
  Outcome printed = tool(m, "print '" + dir + "/memo.txt' --settings '" + settings + "'");
  ASSERT_EQ(printed.status, 0) << printed.out;
  std::ifstream ticket(printed.out.substr(0, printed.out.find('\n')) + ".json");
  ASSERT_TRUE(ticket) << printed.out;
  EXPECT_EQ(nlohmann::json::parse(ticket)["resolution"], nlohmann::json({600, 300}));
  set = tool(m, "set resolution=300");
  EXPECT_EQ(set.status, 0) << set.out;
  Outcome refused = tool(m, "set resolution=1200");
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.out.find("resolution: 600x600 300x300 600x300"), std::string::npos)
      << refused.out;
  EXPECT_EQ(tool(m, "set resolution=6x").status, 2);
}
