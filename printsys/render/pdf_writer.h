// A PDF written as it is drawn: each page's objects and content go out when
// the page ends, and what has to know the whole document (the fonts, subset
// to the glyphs used, the page tree, the cross-reference table) at the end.
// Only glyph sets, object offsets and the pages' content objects are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "printsys/backend.h"

typedef struct hb_face_t hb_face_t;

namespace printsys::render {

class PdfWriter {
 public:
  // A glyph of a font at a position: points from the page's top-left corner,
  // the baseline's origin.
  struct Glyph {
    std::uint32_t id;
    double x, y;
  };

  // How a font is drawn: its size in points, the shear or other transform
  // the font asks for (xx, yx, xy, yy; the identity for an upright font), and
  // whether its strokes are thickened because the family has no bold face.
  struct Style {
    int font = -1;  // from Font()
    double size = 0;
    double xx = 1, yx = 0, xy = 0, yy = 1;
    bool embolden = false;
  };

  // Title and Creator go into the document's information (UTF-8). Level is
  // zlib's compression level for content and fonts.
  PdfWriter(JobOutput& Output, const std::string& Title, const std::string& Creator,
            int Level = kDefaultLevel);
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  static constexpr int kDefaultLevel = 3;

  // The font for a face (referenced while the writer lives); the same face
  // gives the same font.
  // Varied says the font is drawn at other than the face's default
  // variations; such a font, and one with CFF2 outlines, fail the document.
  int Font(hb_face_t* Face, bool Varied = false);

  void BeginPage(double WidthPt, double HeightPt);
  // Glyphs [0, N) of one cluster, drawn in Style, standing for the
  // characters Text (UTF-8) when text is extracted. N may be zero (the
  // characters then have no glyph of their own).
  void Cluster(const Style& S, const Glyph* G, std::size_t N, const char* Text, std::size_t Bytes);
  // A rectangle's outline (points from the top-left corner), line width W.
  void StrokeRect(double X, double Y, double W, double H, double LineWidth);
  // Ends the page; gives its content, which further pages can show again.
  int EndPage();
  // A page showing content that an earlier page wrote, in that page's size.
  void RepeatPage(int Content);
  // A page with nothing on it.
  void BlankPage(double WidthPt, double HeightPt);

  // Writes the fonts, the page tree and the rest; false when anything
  // failed to be written or made.
  bool Finish();
  bool ok() const;
  std::string ErrorText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace printsys::render
