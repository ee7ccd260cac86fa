// The PDF the renderer writes itself: a file readers can index, copies that
// show the pages already written, the text it stands for, and the bold a
// family without a bold face gets.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printsys/render/renderer.h"
#include "printsys/text.h"
#include "tests/support/file_output.h"
#include "tests/support/pdf_words.h"

using namespace printsys;

namespace {

using tests::FileOutput;

class PdfWriterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& p : files_) std::filesystem::remove(p);
  }
  std::string file(const std::string& Name) {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("zm-writer-" + std::to_string(getpid()) + "-" + Name))
                              .string();
    files_.push_back(p);
    return p;
  }
  // Draws Pages pages, page i holding the line "page i", in the layout.
  void draw(const std::string& Path, const DocumentLayout& Layout, int Pages,
            const std::u16string& Face = u"IPAGothic", bool Bold = false) {
    FileOutput out(Path);
    auto r = render::CreatePdfRenderer(out, Layout, u"Writer");
    ASSERT_NE(r, nullptr);
    for (int i = 1; i <= Pages; ++i) {
      ASSERT_TRUE(r->BeginPage(595, 842));
      ASSERT_TRUE(r->SetFont(Face, 16, Bold, false));
      ASSERT_TRUE(r->DrawText(40, 40, u"page " + Utf8ToUtf16(std::to_string(i))));
      ASSERT_TRUE(r->EndPage());
    }
    ASSERT_TRUE(r->Finish()) << r->ErrorText();
    out.Finish();
  }
  std::vector<std::string> files_;
};

std::string slurp(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a command prints on its standard output and error.
std::string run(const std::string& Command) {
  std::string out;
  FILE* p = ::popen((Command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Each page's text, trimmed.
std::vector<std::string> pageTexts(const std::string& Path) {
  std::vector<std::string> pages;
  std::stringstream all(testsupport::PlainText(Path));
  for (std::string page; std::getline(all, page, '\f');) {
    while (!page.empty() && (page.back() == '\n' || page.back() == ' ')) page.pop_back();
    pages.push_back(page);
  }
  return pages;
}

TEST_F(PdfWriterTest, EveryObjectIsWhereTheCrossReferenceSays) {
  const std::string path = file("xref.pdf");
  draw(path, DocumentLayout{2, true, true, 1}, 3);
  const std::string pdf = slurp(path);
  const std::size_t sx = pdf.rfind("startxref\n");
  ASSERT_NE(sx, std::string::npos);
  const std::size_t xref = std::stoull(pdf.substr(sx + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  std::istringstream table(pdf.substr(xref + 5));
  std::size_t first = 0, count = 0;
  table >> first >> count;
  ASSERT_EQ(first, 0u);
  ASSERT_GT(count, 5u);
  std::string line;
  std::getline(table, line);
  std::getline(table, line);  // the free head of the list
  for (std::size_t id = 1; id < count; ++id) {
    ASSERT_TRUE(std::getline(table, line));
    ASSERT_EQ(line.size(), 19u) << line;  // 20 bytes with the newline
    ASSERT_EQ(line.substr(10, 9), " 00000 n ") << line;
    const std::size_t at = std::stoull(line.substr(0, 10));
    const std::string head = std::to_string(id) + " 0 obj\n";
    EXPECT_EQ(pdf.compare(at, head.size(), head), 0) << "object " << id << " at " << at;
  }
  // Readers find nothing to repair.
  const std::string info = run("pdfinfo '" + path + "'");
  EXPECT_EQ(info.find("Error"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages:           7"), std::string::npos) << info;
}

TEST_F(PdfWriterTest, CopiesShowThePagesAlreadyWritten) {
  struct Case {
    DocumentLayout layout;
    std::vector<std::string> pages;  // "" for a blank back
  };
  const Case cases[] = {
      {{3, false, false, 1}, {"page 1", "page 1", "page 1", "page 2", "page 2", "page 2"}},
      {{2, true, false, 1}, {"page 1", "page 2", "page 1", "page 2"}},
      // Two-sided, three pages: each copy starts on a sheet of its own.
      {{2, true, true, 1}, {"page 1", "page 2", "page 3", "", "page 1", "page 2", "page 3"}},
      {{2, false, true, 1}, {"page 1", "page 2", "page 1", "page 2", "page 3", "", "page 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.layout.copies << " copies, collate " << c.layout.collate
                                      << ", duplex " << c.layout.duplex);
    const std::string path = file("copies.pdf");
    const int pages = c.layout.duplex ? 3 : 2;
    draw(path, c.layout, pages);
    EXPECT_EQ(pageTexts(path), c.pages);
    // The copies are new pages over the first copy's content.
    const std::string pdf = slurp(path);
    const std::regex contents("/Contents ([0-9]+) 0 R");
    std::set<std::string> shown;
    std::size_t uses = 0;
    for (std::sregex_iterator m(pdf.begin(), pdf.end(), contents), end; m != end; ++m, ++uses)
      shown.insert((*m)[1]);
    EXPECT_EQ(uses, c.pages.size());
    const std::size_t blanks =
        static_cast<std::size_t>(std::count(c.pages.begin(), c.pages.end(), std::string()));
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(pages) + blanks);
  }
}

TEST_F(PdfWriterTest, TextComesBackAsWritten) {
  // A ligature's one glyph for three characters, the same accented glyph
  // for a decomposed and a composed character, right to left, and a mark
  // with no composed form (two glyphs in one cluster), and a character no
  // font has (drawn as a box with its code).
  const std::u16string lines[] = {u"office e\u0301te\u0301", u"caf\u00e9 \u05e9\u05dc\u05d5\u05dd",
                                  u"q\u0308 \u00e4", u"box \ue000 end"};
  const std::string path = file("text.pdf");
  {
    FileOutput out(path);
    auto r = render::CreatePdfRenderer(out, DocumentLayout{}, u"Writer");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->BeginPage(595, 842));
    ASSERT_TRUE(r->SetFont(u"DejaVu Sans", 16, false, false));
    double y = 40;
    for (const auto& l : lines) {
      ASSERT_TRUE(r->DrawText(40, y, l));
      y += 30;
    }
    ASSERT_TRUE(r->EndPage());
    ASSERT_TRUE(r->Finish()) << r->ErrorText();
  }
  // The ligature is one glyph: the check means something only then.
  const std::string fonts = run("pdffonts '" + path + "'");
  EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
  const std::string text = testsupport::PlainText(path);
  // pdftotext gives right-to-left words in reading order, marked as such.
  for (const char* want : {"office e\u0301te\u0301", "caf\u00e9", "\u05e9\u05dc\u05d5\u05dd",
                           "q\u0308 \u00e4", "\ue000"})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
}

// The share of a page's pixels that are dark, drawn at 72 dpi in grey.
double ink(const std::string& Pdf, const std::string& Base) {
  run("pdftoppm -r 72 -gray '" + Pdf + "' '" + Base + "'");
  const std::string pgm = slurp(Base + "-1.pgm");
  std::filesystem::remove(Base + "-1.pgm");
  std::istringstream in(pgm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  if (magic != "P5" || w <= 0 || h <= 0) return -1;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (pgm.size() < n) return -1;
  std::size_t dark = 0;
  for (std::size_t i = pgm.size() - n; i < pgm.size(); ++i)
    if (static_cast<unsigned char>(pgm[i]) < 128) ++dark;
  return static_cast<double>(dark) / static_cast<double>(n);
}

TEST_F(PdfWriterTest, AFamilyWithoutBoldIsDrawnBold) {
  // IPAGothic has one weight: fontconfig asks for its strokes to be thickened.
  const std::string regular = file("regular.pdf"), bold = file("bold.pdf");
  draw(regular, DocumentLayout{}, 1, u"IPAGothic", false);
  draw(bold, DocumentLayout{}, 1, u"IPAGothic", true);
  const double r = ink(regular, file("regular")), b = ink(bold, file("bold"));
  ASSERT_GT(r, 0);
  EXPECT_GT(b, r * 1.2) << "regular " << r << ", bold " << b;
  // The same glyphs of the same font, not another face.
  EXPECT_EQ(pageTexts(regular), pageTexts(bold));
  const std::string fonts = run("pdffonts '" + bold + "'");
  EXPECT_NE(fonts.find("+IPAGothic"), std::string::npos) << fonts;
}

// The thickened outline follows the size of the text it thickens: drawn in
// either order, small and large emboldened text give the same ink.
TEST_F(PdfWriterTest, EmboldenedOutlineFollowsTheSize) {
  auto drawBoth = [&](const std::string& Path, bool SmallFirst) {
    FileOutput out(Path);
    auto r = render::CreatePdfRenderer(out, DocumentLayout{}, u"Writer");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->BeginPage(595, 842));
    for (int pass = 0; pass < 2; ++pass) {
      if ((pass == 0) == SmallFirst) {
        ASSERT_TRUE(r->SetFont(u"IPAGothic", 8, true, false));
        ASSERT_TRUE(r->DrawText(40, 40, u"small text"));
      } else {
        ASSERT_TRUE(r->SetFont(u"IPAGothic", 48, true, false));
        ASSERT_TRUE(r->DrawText(40, 200, u"LARGE"));
      }
    }
    ASSERT_TRUE(r->EndPage());
    ASSERT_TRUE(r->Finish()) << r->ErrorText();
    out.Finish();
  };
  const std::string a = file("small-first.pdf"), b = file("large-first.pdf");
  drawBoth(a, true);
  drawBoth(b, false);
  const double ia = ink(a, file("small-first")), ib = ink(b, file("large-first"));
  ASSERT_GT(ia, 0);
  EXPECT_NEAR(ia, ib, ia * 0.02) << "small first " << ia << ", large first " << ib;
}

}  // namespace
