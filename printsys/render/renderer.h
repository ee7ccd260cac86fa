// Drawing a job's pages into a PDF document (cairo for the pages, pango for text).
#pragma once

#include <memory>
#include <string>

#include "printsys/backend.h"

namespace printsys::render {

struct FontMetricsPt {
  double ascent = 0;   // points
  double descent = 0;
  double height = 0;   // ascent + descent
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
  // Ends the document and writes what is left into the output; false on failure.
  virtual bool Finish() = 0;
};

// A renderer writing through Output; the PDF's title is Title. The document
// holds the copies Output asks for (JobOutput::DocumentCopies).
std::unique_ptr<PageRenderer> CreatePdfRenderer(JobOutput& Output, const std::u16string& Title);

// Metrics of a font without a document (for contexts that are not printing).
FontMetricsPt MeasureFont(const std::u16string& Face, double SizePt, bool Bold, bool Italic);
double MeasureText(const std::u16string& Face, double SizePt, bool Bold, bool Italic,
                   const std::u16string& Text);

}  // namespace printsys::render
