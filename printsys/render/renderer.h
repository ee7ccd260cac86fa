// Drawing a job's pages: the renderer interface, and the PDF one (pango lays
// out the text, our own writer makes the PDF).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "printsys/backend.h"
#include "printsys/document.h"

namespace printsys::render {

struct FontMetricsPt {
  double ascent = 0;  // points
  double descent = 0;
  double height = 0;  // ascent + descent
  double lineGap = 0;
  double averageCharWidth = 0;
};

// One document. Coordinates are points from the paper's top-left corner.
class PageRenderer {
 public:
  virtual ~PageRenderer() = default;
  virtual bool BeginPage(double WidthPt, double HeightPt) = 0;
  virtual bool EndPage() = 0;
  // SizePt is the font's em size in points.
  virtual bool SetFont(const std::u16string& Face, double SizePt, bool Bold, bool Italic) = 0;
  virtual FontMetricsPt Metrics() = 0;
  virtual double TextWidth(const std::u16string& Text) = 0;
  // (X, Y) is the top-left corner of the text's cell: Y + ascent is the baseline.
  virtual bool DrawText(double XPt, double YPt, const std::u16string& Text) = 0;
  // Shapes Text once and gives the width (points) of each of its prefixes:
  // Ends[i] for the first i + 1 UTF-16 units, -1 where a line may not end
  // after unit i (inside a character or a cluster drawn as one).
  virtual bool PrefixWidths(const std::u16string& Text, std::vector<double>& Ends) = 0;
  // Draws units [First, First + Count) of Text as they were shaped within the
  // whole of Text (so measuring and drawing the parts of a wrapped line shape
  // it once); (X, Y) is the part's cell as for DrawText.
  virtual bool DrawTextPart(double XPt, double YPt, const std::u16string& Text, std::size_t First,
                            std::size_t Count) = 0;
  // Ends the document and writes what is left into the output; false on failure.
  virtual bool Finish() = 0;
  // Why drawing failed, in words; empty while nothing has.
  virtual std::string ErrorText() const = 0;
};

// A PDF renderer writing through Output; the PDF's title is Title. The
// document holds Layout's copies, each starting on a new sheet. Throws
// std::invalid_argument for a layout of more than one page to a sheet side,
// which it does not draw.
std::unique_ptr<PageRenderer> CreatePdfRenderer(JobOutput& Output, const DocumentLayout& Layout,
                                                const std::u16string& Title);
// PDF: the format both back ends take today.
const DocumentFormat& PdfFormat();

// The renderer a job draws with: its format's own, unless a harness (a test,
// a fuzz target) installs a factory that wraps it to see what is drawn. Null
// restores the format's own.
using RendererFactory = std::unique_ptr<PageRenderer> (*)(const DocumentFormat& Format,
                                                          JobOutput& Output,
                                                          const DocumentLayout& Layout,
                                                          const std::u16string& Title);
void SetRendererFactory(RendererFactory Factory);
std::unique_ptr<PageRenderer> CreateRenderer(const DocumentFormat& Format, JobOutput& Output,
                                             const DocumentLayout& Layout,
                                             const std::u16string& Title);

// Metrics of a font without a document (for contexts that are not printing).
FontMetricsPt MeasureFont(const std::u16string& Face, double SizePt, bool Bold, bool Italic);
double MeasureText(const std::u16string& Face, double SizePt, bool Bold, bool Italic,
                   const std::u16string& Text);
// PageRenderer::PrefixWidths without a document.
void MeasurePrefixWidths(const std::u16string& Face, double SizePt, bool Bold, bool Italic,
                         const std::u16string& Text, std::vector<double>& Ends);

}  // namespace printsys::render
