// What a virtual printer's job puts on paper: the copies, collated or not,
// each copy on sheets of its own, and the job ticket beside the PDF.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "printsys/dc.h"
#include "printsys/winspool.h"
#include "tests/support/pdf_words.h"
#include "tests/support/printsys_fixture.h"

using namespace printsys;

namespace {

struct CopiesCase {
  const char* label;
  int pages, copies, collate, duplex;
  const char* sheets;  // the PDF's pages by the number printed on them; "-" is a blank back
};

class VirtualCopies : public testsupport::BalancedTest,
                      public testing::WithParamInterface<CopiesCase> {};

// Prints Pages pages numbered 1, 2, ... on printer P; the job's PDF file.
std::string printPages(const std::shared_ptr<virt::VirtualBackend>& Backend, int Pages) {
  testsupport::PrintNumberedPages(u"P", u"Copies", Pages);
  const auto files = testsupport::PdfFiles(Backend->SpoolDir());
  EXPECT_EQ(files.size(), 1u);
  return files.empty() ? std::string() : files[0];
}

// pdfinfo's page count.
int pdfinfoPages(const std::string& Path) {
  FILE* p = popen(("pdfinfo '" + Path + "' 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  const auto at = out.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(out.substr(at + 6));
}

nlohmann::json readTicket(const std::string& Path) {
  std::ifstream in(Path);
  EXPECT_TRUE(in) << "no ticket " << Path;
  return in ? nlohmann::json::parse(in) : nlohmann::json();
}

}  // namespace

// The PDF holds every copy in the order the settings ask for, a new copy
// never sharing a sheet with the last; the ticket says what the job asked for.
TEST_P(VirtualCopies, PagesInOrderAndTicket) {
  const CopiesCase& k = GetParam();
  auto backend = testsupport::InstallPrinters(testsupport::Description(
      "P", {testsupport::PrinterJson(
               "P", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_COLLATE",
                                  "DM_DUPLEX", "DM_COLOR", "DM_DEFAULTSOURCE"],
                      "resolution": [600, 300], "maxCopies": 9,
                      "bins": [{"number": 7, "name": "Auto"}, {"number": 15, "name": "Cassette"}],
                      "defaults": {"copies": )" +
                        std::to_string(k.copies) + R"(, "collate": )" + std::to_string(k.collate) +
                        R"(, "duplex": )" + std::to_string(k.duplex) +
                        R"(, "color": 2, "bin": 15, "paper": 1, "orientation": 2})")}));
  const std::string pdf = printPages(backend, k.pages);
  ASSERT_FALSE(pdf.empty());

  std::string sheets;
  const auto text = testsupport::ReadPdf(pdf);
  for (const auto& page : text.pages) {
    if (!sheets.empty()) sheets += ' ';
    sheets += page.words.empty() ? "-" : page.words.back().text;
  }
  EXPECT_EQ(sheets, k.sheets);
  EXPECT_EQ(pdfinfoPages(pdf), static_cast<int>(text.pages.size()));

  const auto ticket = readTicket(pdf + ".json");
  EXPECT_EQ(ticket["printer"], "P");
  EXPECT_EQ(ticket["title"], "Copies");
  EXPECT_EQ(ticket["pages"], k.pages);
  EXPECT_EQ(ticket["copies"], k.copies);
  EXPECT_EQ(ticket["collate"], k.collate);
  EXPECT_EQ(ticket["duplex"], k.duplex);
  EXPECT_EQ(ticket["color"], 2);
  EXPECT_EQ(ticket["paper"], nlohmann::json({{"number", 1}, {"width", 2159}, {"length", 2794}}));
  EXPECT_EQ(ticket["bin"], 15);
  EXPECT_EQ(ticket["orientation"], "landscape");
  EXPECT_EQ(ticket["resolution"], nlohmann::json({600, 300}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VirtualCopies,
    testing::Values(CopiesCase{"OneCopy", 3, 1, 1, 1, "1 2 3"},
                    CopiesCase{"ThreeCollated", 3, 3, 1, 1, "1 2 3 1 2 3 1 2 3"},
                    CopiesCase{"ThreeUncollated", 3, 3, 0, 1, "1 1 1 2 2 2 3 3 3"},
                    CopiesCase{"OneUncollated", 2, 1, 0, 1, "1 2"},
                    CopiesCase{"DuplexCollatedOdd", 3, 2, 1, 2, "1 2 3 - 1 2 3"},
                    CopiesCase{"DuplexCollatedEven", 2, 2, 1, 3, "1 2 1 2"},
                    CopiesCase{"DuplexUncollatedOdd", 3, 2, 0, 2, "1 2 1 2 3 - 3"},
                    CopiesCase{"ShortEdgeCollatedOdd", 3, 2, 1, 3, "1 2 3 - 1 2 3"}),
    [](const auto& info) { return std::string(info.param.label); });

namespace {

class VirtualTicket : public testsupport::BalancedTest {
 protected:
  void SetUp() override {
    backend_ = testsupport::InstallPrinters(
        testsupport::Description("P", {testsupport::PrinterJson("P")}));
  }
  // Every file of the spool folder.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(backend_->SpoolDir()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::shared_ptr<virt::VirtualBackend> backend_;
};

}  // namespace

// Collated copies are drawn again from what the first copy drew, parts of a
// wrapped line included: every copy's words are the first's, in the same places.
TEST_F(VirtualTicket, CollatedCopiesRepeatTheFirstExactly) {
  backend_ = testsupport::InstallPrinters(testsupport::Description(
      "P", {testsupport::PrinterJson("P", R"("fields": ["DM_COPIES", "DM_COLLATE"], "maxCopies": 9,
                                          "defaults": {"copies": 3, "collate": 1})")}));
  HDC dc = CreateDCW(nullptr, u"P", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW info{};
  info.cbSize = sizeof info;
  info.lpszDocName = u"Parts";
  ASSERT_GT(StartDocW(dc, &info), 0);
  const std::u16string line = u"印刷 the first part, 設定 and the second";
  const int n = static_cast<int>(line.size());
  for (int p = 0; p < 2; ++p) {
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(TextOutPartW(dc, 300, 300 + p * 50, line.c_str(), n, 0, 15));
    EXPECT_TRUE(TextOutPartW(dc, 300, 500 + p * 50, line.c_str(), n, 15, n - 15));
    const std::u16string mark = p == 0 ? u"one" : u"two";
    EXPECT_TRUE(TextOutW(dc, 300, 800, mark.c_str(), static_cast<int>(mark.size())));
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  const auto files = testsupport::PdfFiles(backend_->SpoolDir());
  ASSERT_EQ(files.size(), 1u);
  const auto text = testsupport::ReadPdf(files[0]);
  ASSERT_EQ(text.pages.size(), 6u);
  EXPECT_EQ(text.pages[0].words.size(), 10u);
  for (std::size_t i = 2; i < 6; ++i) {
    const auto& want = text.pages[i % 2].words;
    const auto& got = text.pages[i].words;
    ASSERT_EQ(got.size(), want.size()) << "page " << i;
    for (std::size_t w = 0; w < got.size(); ++w) {
      EXPECT_EQ(got[w].text, want[w].text) << "page " << i;
      EXPECT_DOUBLE_EQ(got[w].xMin, want[w].xMin) << "page " << i;
      EXPECT_DOUBLE_EQ(got[w].yMin, want[w].yMin) << "page " << i;
    }
  }
}

// A job that cannot place its ticket fails whole: no PDF appears, and what
// took the ticket's name meanwhile is left as it was. A file under the name
// the ticket is written to first fails the job too.
TEST_F(VirtualTicket, NoPdfWithoutItsTicket) {
  const std::string spool = backend_->SpoolDir();
  HDC dc = CreateDCW(nullptr, u"P", nullptr, nullptr);
  DOCINFOW info{};
  info.cbSize = sizeof info;
  info.lpszDocName = u"Copies";
  ASSERT_GT(StartDocW(dc, &info), 0);
  std::filesystem::create_directories(spool + "/000001-Copies.pdf.json");
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(EndDoc(dc), 0);
  DeleteDC(dc);
  EXPECT_EQ(files(), (std::vector<std::string>{"000001-Copies.pdf.json"}));
  EXPECT_TRUE(std::filesystem::is_directory(spool + "/000001-Copies.pdf.json"));

  std::filesystem::remove(spool + "/000001-Copies.pdf.json");
  dc = CreateDCW(nullptr, u"P", nullptr, nullptr);
  ASSERT_GT(StartDocW(dc, &info), 0);
  std::ofstream(spool + "/000001-Copies.pdf.json.part") << "theirs";
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(EndDoc(dc), 0);
  DeleteDC(dc);
  EXPECT_EQ(testsupport::PdfFiles(spool), std::vector<std::string>{});
  // The file that took the name is left as it was.
  std::ifstream theirs(spool + "/000001-Copies.pdf.json.part");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
}

// A link planted under the name a job's part file would take is never
// followed: nothing appears where it points.
TEST_F(VirtualTicket, PlantedLinkAtThePartIsNotFollowed) {
  const std::string spool = backend_->SpoolDir();
  const std::string victim = spool + "/../victim";
  std::filesystem::create_directories(spool);
  ASSERT_EQ(::symlink(victim.c_str(), (spool + "/000001-Copies.pdf.part").c_str()), 0);
  HDC dc = CreateDCW(nullptr, u"P", nullptr, nullptr);
  DOCINFOW info{};
  info.cbSize = sizeof info;
  info.lpszDocName = u"Copies";
  if (StartDocW(dc, &info) > 0) {
    StartPage(dc);
    EndPage(dc);
    EndDoc(dc);
  }
  DeleteDC(dc);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(victim)));
  EXPECT_TRUE(std::filesystem::is_symlink(spool + "/000001-Copies.pdf.part"));
}

// A failed job leaves neither a PDF nor a ticket.
TEST_F(VirtualTicket, FailedJobLeavesNothing) {
  testsupport::Spooler().Fail(testsupport::Call::WriteJob, -1);
  HDC dc = CreateDCW(nullptr, u"P", nullptr, nullptr);
  DOCINFOW info{};
  info.cbSize = sizeof info;
  info.lpszDocName = u"Lost";
  if (StartDocW(dc, &info) > 0) {
    StartPage(dc);
    EndPage(dc);
    EXPECT_EQ(EndDoc(dc), 0);
  }
  testsupport::Spooler().Clear();
  DeleteDC(dc);
  EXPECT_EQ(files(), std::vector<std::string>{});
}

// A job one of whose drawing calls failed is not delivered: EndDoc fails
// with the first failure as its reason and leaves neither PDF nor ticket.
TEST_F(VirtualTicket, JobWithAFailedCallIsNotDelivered) {
  HDC dc = CreateDCW(nullptr, u"P", nullptr, nullptr);
  DOCINFOW info{};
  info.cbSize = sizeof info;
  info.lpszDocName = u"Half";
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_FALSE(SelectFontW(dc, u"IPAPGothic", 0, false, false));
  EXPECT_TRUE(TextOutW(dc, 0, 0, u"drawn anyway", 12));
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(EndDoc(dc), 0);
  EXPECT_NE(LastErrorText().find("no height"), std::string::npos) << LastErrorText();
  DeleteDC(dc);
  EXPECT_EQ(files(), std::vector<std::string>{});
}
