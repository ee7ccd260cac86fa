// The limit for our print path: the same lines, font and margins drawn with
// nothing but cairo and pango into a PDF, one layout per line. With --wrap
// each layout is as wide as the printable area and wraps its line
// (PANGO_WRAP_WORD_CHAR); its lines are placed one by one, so a wrapped line
// may go on over a page break.
//
// usage: cairo_pango_loop [--font FACE] [--size PT] [--margins L,T,R,B] [--wrap] IN.txt OUT.pdf
// Margins in millimetres; the paper is A4 portrait.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
constexpr double kA4WidthPt = 210 * kPtPerMm;
constexpr double kA4HeightPt = 297 * kPtPerMm;

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: cairo_pango_loop [--font FACE] [--size PT] [--margins L,T,R,B] [--wrap] IN "
               "OUT.pdf\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string face = "IPAPGothic";
  double sizePt = 16;
  double marginMm[4] = {20, 30, 20, 25};
  const char* in = nullptr;
  const char* out = nullptr;
  bool wrap = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--wrap")) {
      wrap = true;
    } else if (!std::strcmp(argv[i], "--font") && i + 1 < argc) {
      face = argv[++i];
    } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
      sizePt = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--margins") && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%lf,%lf,%lf,%lf", &marginMm[0], &marginMm[1], &marginMm[2],
                      &marginMm[3]) != 4)
        usage();
    } else if (!in) {
      in = argv[i];
    } else if (!out) {
      out = argv[i];
    } else {
      usage();
    }
  }
  if (!in || !out || sizePt <= 0) usage();

  std::ifstream text(in, std::ios::binary);
  if (!text) {
    std::fprintf(stderr, "cairo_pango_loop: cannot read %s\n", in);
    return 1;
  }

  cairo_surface_t* surface = cairo_pdf_surface_create(out, kA4WidthPt, kA4HeightPt);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // Points on a PDF surface: pango must be told the surface has 72 units per inch.
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72.0);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, face.c_str());
  pango_font_description_set_absolute_size(desc, sizePt * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);

  PangoFontMetrics* m = pango_context_get_metrics(pango_layout_get_context(layout), desc, nullptr);
  const double ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
  const double descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
  pango_font_metrics_unref(m);
  const double lineHeight = ascent + descent;

  const double left = marginMm[0] * kPtPerMm;
  const double top = marginMm[1] * kPtPerMm;
  const double bottom = kA4HeightPt - marginMm[3] * kPtPerMm;
  if (wrap) {
    const double width = kA4WidthPt - marginMm[0] * kPtPerMm - marginMm[2] * kPtPerMm;
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }

  double y = top;
  long lines = 0, wrapped = 0, printed = 0;
  int pages = 1;
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++lines;
    if (wrap) {
      pango_layout_set_text(layout, line.data(), static_cast<int>(line.size()));
      const int n = pango_layout_get_line_count(layout);
      wrapped += n > 1;
      for (int k = 0; k < n; ++k) {
        if (y + lineHeight > bottom) {
          cairo_show_page(cr);
          ++pages;
          y = top;
        }
        cairo_move_to(cr, left, y + ascent);
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, k));
        y += lineHeight;
        ++printed;
      }
      continue;
    }
    ++printed;
    if (y + lineHeight > bottom) {
      cairo_show_page(cr);
      ++pages;
      y = top;
    }
    pango_layout_set_text(layout, line.data(), static_cast<int>(line.size()));
    cairo_move_to(cr, left, y);
    pango_cairo_show_layout(cr, layout);
    y += lineHeight;
  }

  pango_font_description_free(desc);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cairo_pango_loop: %s\n", cairo_status_to_string(status));
    return 1;
  }
  std::fprintf(stderr, "cairo_pango_loop: %ld lines on %d pages\n", lines, pages);
  // For the comparison script: how many lines needed wrapping.
  std::printf("lines %ld wrapped %ld printed %ld pages %d\n", lines, wrapped, printed, pages);
  return 0;
}
