// A job's document: the layout read from the block, and the format each back
// end chooses for its own jobs.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printsys/dc.h"
#include "printsys/render/renderer.h"
#include "printsys/virtual/virtual_backend.h"
#include "printsys/winspool.h"
#include "tests/support/printsys_fixture.h"

using namespace printsys;

namespace {

// A format no back end of the system knows: each call is written out as a
// line of text, the layout the renderer was given first.
class LineRenderer : public render::PageRenderer {
 public:
  LineRenderer(JobOutput& Output, const DocumentLayout& L) : out_(Output) {
    put("layout " + std::to_string(L.copies) + (L.collate ? " collated" : " uncollated") +
        (L.duplex ? " duplex " : " simplex ") + std::to_string(L.pagesPerSheet) + " per sheet");
  }
  bool BeginPage(double W, double H) override {
    return put("page " + std::to_string(std::lround(W)) + "x" + std::to_string(std::lround(H)));
  }
  bool EndPage() override { return put("end"); }
  bool SetFont(const std::u16string&, double, bool, bool) override { return true; }
  render::FontMetricsPt Metrics() override { return {8, 2, 10, 1, 5}; }
  double TextWidth(const std::u16string& Text) override { return 5.0 * Text.size(); }
  bool DrawText(double, double, const std::u16string& Text) override {
    return put("text " + std::string(Text.begin(), Text.end()));
  }
  bool PrefixWidths(const std::u16string& Text, std::vector<double>& Ends) override {
    Ends.clear();
    for (std::size_t i = 0; i < Text.size(); ++i) Ends.push_back(5.0 * (i + 1));
    return true;
  }
  bool DrawTextPart(double X, double Y, const std::u16string& Text, std::size_t First,
                    std::size_t Count) override {
    return DrawText(X, Y, Text.substr(First, Count));
  }
  bool Finish() override { return put("done"); }
  std::string ErrorText() const override { return {}; }

 private:
  bool put(const std::string& Line) {
    const std::string l = Line + "\n";
    return out_.Write(reinterpret_cast<const unsigned char*>(l.data()), l.size());
  }
  JobOutput& out_;
};

std::unique_ptr<render::PageRenderer> lineRenderer(JobOutput& Output, const DocumentLayout& Layout,
                                                   const std::u16string&) {
  return std::make_unique<LineRenderer>(Output, Layout);
}

const DocumentFormat kLines{"text/x-lines", lineRenderer};

// Keeps what it is sent in memory.
class MemoryOutput : public JobOutput {
 public:
  MemoryOutput(std::string& Into, bool Holds) : into_(Into), holds_(Holds) {}
  const DocumentFormat& Format() const override { return kLines; }
  bool HoldsCopies() const override { return holds_; }
  bool Write(const unsigned char* Data, std::size_t Length) override {
    into_.append(reinterpret_cast<const char*>(Data), Length);
    return true;
  }
  bool Finish() override { return true; }
  void Abort() override { into_ += "aborted\n"; }
  std::string Destination() const override { return "memory"; }

 private:
  std::string& into_;
  bool holds_;
};

// Virtual printers whose jobs take the line format instead of PDF.
class LinePrinters : public virt::VirtualBackend {
 public:
  LinePrinters(const std::string& Json, bool Holds)
      : VirtualBackend(virt::ParseDescription(Json, "test description"),
                       testsupport::TempDir() + "/spool", testsupport::TempDir() + "/state"),
        holds_(Holds) {}
  std::unique_ptr<JobOutput> OpenJob(const JobTicket&) override {
    return std::make_unique<MemoryOutput>(sent, holds_);
  }
  std::string sent;

 private:
  bool holds_;
};

const std::string kPrinter = testsupport::PrinterJson(
    "P", R"("fields": ["DM_PAPERSIZE", "DM_COPIES", "DM_COLLATE", "DM_DUPLEX"], "maxCopies": 9,
           "defaults": {"copies": 3, "collate": 1, "duplex": 1, "paper": 9})");

class Formats : public testsupport::BalancedTest {
 protected:
  void TearDown() override {
    render::SetRendererFactory(nullptr);
    InstallBackend(nullptr);
    BalancedTest::TearDown();
  }
};

}  // namespace

// A back end whose jobs take another format gets that format's renderer, with
// the copies and collation the block asks for when its output holds them and
// one copy when its spooler makes them.
TEST_F(Formats, BackEndChoosesItsFormat) {
  for (const bool holds : {true, false}) {
    auto b = std::make_shared<LinePrinters>(testsupport::Description("P", {kPrinter}), holds);
    InstallBackend(b);
    testsupport::PrintNumberedPages(u"P", u"Lines", 2);
    EXPECT_EQ(b->sent, std::string("layout ") + (holds ? "3" : "1") +
                           " collated simplex 1 per sheet\n"
                           "page 595x842\ntext page 1\nend\npage 595x842\ntext page 2\nend\ndone\n")
        << "holds copies: " << holds;
  }
}

// A harness's renderer factory is handed the back end's format and wraps its
// renderer; it does not choose the format.
TEST_F(Formats, HarnessWrapsTheBackEndsRenderer) {
  auto b = std::make_shared<LinePrinters>(testsupport::Description("P", {kPrinter}), true);
  InstallBackend(b);
  static std::string seen;
  seen.clear();
  render::SetRendererFactory([](const DocumentFormat& F, JobOutput& Out, const DocumentLayout& L,
                                const std::u16string& Title) {
    seen += F.mediaType;
    return F.create(Out, L, Title);
  });
  testsupport::PrintNumberedPages(u"P", u"Lines", 2);
  EXPECT_EQ(seen, "text/x-lines");
  EXPECT_EQ(b->sent.substr(0, 7), "layout ");
}

struct LayoutCase {
  const char* label;
  const char* fields;
  int copies, collate, duplex;
  DocumentLayout want;
};

class Layouts : public testsupport::BalancedTest, public testing::WithParamInterface<LayoutCase> {};

// The layout is what the block asks for of the fields its driver takes.
TEST_P(Layouts, FromBlockAndDriver) {
  const LayoutCase& k = GetParam();
  testsupport::InstallPrinters(testsupport::Description(
      "P", {testsupport::PrinterJson(
               "P", std::string(R"("maxCopies": 9, "fields": [)") + k.fields + "]")}));
  auto driver = CurrentBackend().OpenDriver(u"P");
  ASSERT_NE(driver, nullptr);
  std::vector<BYTE> bytes(driver->BlockSize());
  auto* block = reinterpret_cast<DEVMODEW*>(bytes.data());
  driver->FillDefaults(block);
  block->dmCopies = static_cast<SHORT>(k.copies);
  block->dmCollate = static_cast<SHORT>(k.collate);
  block->dmDuplex = static_cast<SHORT>(k.duplex);
  EXPECT_EQ(LayoutOf(*block, *driver), k.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Layouts,
    testing::Values(
        LayoutCase{"CollatedLongEdge",
                   R"("DM_COPIES", "DM_COLLATE", "DM_DUPLEX")",
                   3,
                   1,
                   2,
                   {3, true, true, 1}},
        LayoutCase{"UncollatedShortEdge",
                   R"("DM_COPIES", "DM_COLLATE", "DM_DUPLEX")",
                   2,
                   0,
                   3,
                   {2, false, true, 1}},
        LayoutCase{
            "OneSided", R"("DM_COPIES", "DM_COLLATE", "DM_DUPLEX")", 4, 1, 1, {4, true, false, 1}},
        LayoutCase{"NoCopiesAsked", R"("DM_COPIES")", 0, 0, 1, {1, false, false, 1}},
        LayoutCase{"FieldsNotTaken", R"("DM_PAPERSIZE")", 3, 1, 2, {1, false, false, 1}}),
    [](const auto& info) { return std::string(info.param.label); });

// PDF output draws one page to a sheet side: asked for more, it refuses
// rather than print a page a side without a word.
TEST(PdfFormat, RefusesSeveralPagesPerSheet) {
  std::string sent;
  MemoryOutput out(sent, true);
  DocumentLayout layout;
  EXPECT_NE(render::PdfFormat().create(out, layout, u"one"), nullptr);
  layout.pagesPerSheet = 2;
  EXPECT_THROW(render::PdfFormat().create(out, layout, u"two"), std::invalid_argument);
}
