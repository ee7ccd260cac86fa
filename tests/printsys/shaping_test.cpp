// The renderer shapes the runs of a line once per document and reuses them
// for every line that repeats them: a line must measure, break and print as
// pango's own layout of the whole line gives it, whatever came before.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

struct Font {
  const char16_t* face;
  double size;
  bool bold;
};

// Lines whose runs repeat in other contexts: kerning pairs and ligatures
// inside and across words, Japanese of several scripts, combining marks and
// half-width sound marks (a line may not end inside a cluster), and the same
// runs in two fonts.
const char16_t* const kLines[] = {
    u"AVATAR WAVE Toyota office",
    u"WAVE AV To office fifty",
    u"日本語のテキスト、カタカナとひらがな",
    u"テキストの日本語とカタカナ AV",
    u"cafe\u0301 e\u0301a\u0308o\u0302 na\u0303o",
    u"e\u0301a\u0308 cafe\u0301 AVATAR",
    u"Line 12: 漢字 and かな Wave",
    u"ﾊﾟｿｺﾝのｶﾞｲﾄﾞ か\u3099 AV",
};

const Font kFonts[] = {
    {u"DejaVu Serif", 16, false}, {u"IPAPGothic", 16, false}, {u"DejaVu Serif", 11, true}};

// Where a line of S may end, at or after its middle.
std::size_t halfway(const std::u16string& S, const std::vector<double>& Ends) {
  std::size_t k = S.size() / 2;
  while (k < S.size() && Ends[k - 1] < 0) ++k;
  return k;
}

TEST(Shaping, RepeatedRunsMeasureAndPrintAsTheWholeLine) {
  // The kerning case means something only where the font kerns.
  ASSERT_LT(render::MeasureText(u"DejaVu Serif", 16, false, false, u"AV"),
            render::MeasureText(u"DejaVu Serif", 16, false, false, u"A") +
                render::MeasureText(u"DejaVu Serif", 16, false, false, u"V"));
  const std::string path =
      (std::filesystem::temp_directory_path() / ("zm-shaping-" + std::to_string(getpid()) + ".pdf"))
          .string();
  std::string expected;
  {
    FileOutput out(path);
    auto r = render::CreatePdfRenderer(out, DocumentLayout{}, u"Shaping");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->BeginPage(595, 842));
    double y = 20;
    // Twice through, so the second round draws from what the first shaped.
    for (int round = 0; round < 2; ++round) {
      for (const Font& f : kFonts) {
        ASSERT_TRUE(r->SetFont(f.face, f.size, f.bold, false));
        for (const char16_t* line : kLines) {
          const std::u16string s(line);
          SCOPED_TRACE(Utf16ToUtf8(s) + " in " + Utf16ToUtf8(f.face));
          EXPECT_EQ(r->TextWidth(s), render::MeasureText(f.face, f.size, f.bold, false, s));
          std::vector<double> ends, whole;
          ASSERT_TRUE(r->PrefixWidths(s, ends));
          render::MeasurePrefixWidths(f.face, f.size, f.bold, false, s, whole);
          EXPECT_EQ(ends, whole);
          // Drawn in two parts, as a wrapped line is.
          const std::size_t half = halfway(s, ends);
          ASSERT_TRUE(r->DrawTextPart(20, y, s, 0, half));
          ASSERT_TRUE(r->DrawTextPart(300, y, s, half, s.size() - half));
          y += 24;
          if (y > 800) {
            ASSERT_TRUE(r->EndPage());
            ASSERT_TRUE(r->BeginPage(595, 842));
            y = 20;
          }
        }
      }
    }
    ASSERT_TRUE(r->EndPage());
    ASSERT_TRUE(r->Finish());
  }
  // Every character is in the PDF's text.
  const std::string text = testsupport::PlainText(path);
  std::filesystem::remove(path);
  for (const char16_t* line : kLines) {
    // pdftotext puts a gap between the two parts; each part is there whole.
    const std::u16string s(line);
    std::vector<double> ends;
    render::MeasurePrefixWidths(u"IPAPGothic", 16, false, false, s, ends);
    const std::size_t half = halfway(s, ends);
    for (const std::u16string& part : {s.substr(0, half), s.substr(half)}) {
      std::string p = Utf16ToUtf8(part);
      while (!p.empty() && p.back() == ' ') p.pop_back();
      while (!p.empty() && p.front() == ' ') p.erase(0, 1);
      EXPECT_NE(text.find(p), std::string::npos) << p;
    }
  }
}

}  // namespace
