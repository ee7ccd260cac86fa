#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "printsys/render/renderer.h"
#include "printsys/text.h"
// Last: it turns the library calls below into lazy ones.
#include "printsys/render/pango_api.h"

namespace printsys::render {
namespace {

// Pango measures in points only when told the surface has 72 units per inch.
constexpr double kPdfDpi = 72.0;

// Layout as a PDF needs it: unhinted metrics and glyph positions kept in
// fractions of a point, so that measuring and drawing agree with each other
// and widths do not drift by whole points over a line.
void configure(PangoContext* ctx) {
  pango_cairo_context_set_resolution(ctx, kPdfDpi);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(ctx, o);
  cairo_font_options_destroy(o);
  pango_context_set_round_glyph_positions(ctx, FALSE);
}

PangoFontDescription* describe(const std::u16string& Face, double SizePt, bool Bold, bool Italic) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, Utf16ToUtf8(Face).c_str());
  pango_font_description_set_absolute_size(d, SizePt * PANGO_SCALE);
  pango_font_description_set_weight(d, Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

FontMetricsPt metricsOf(PangoContext* ctx, PangoFontDescription* desc) {
  FontMetricsPt out;
  PangoFontMetrics* m = pango_context_get_metrics(ctx, desc, nullptr);
  if (!m) return out;
  out.ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
  out.descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
  out.height = out.ascent + out.descent;
  int lineHeight = pango_font_metrics_get_height(m);
  out.lineGap = lineHeight > 0 ? lineHeight / double(PANGO_SCALE) - out.height : 0;
  if (out.lineGap < 0) out.lineGap = 0;
  out.averageCharWidth = pango_font_metrics_get_approximate_char_width(m) / double(PANGO_SCALE);
  pango_font_metrics_unref(m);
  return out;
}

cairo_status_t writeToOutput(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<JobOutput*>(closure);
  return out->Write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The character that stands for C on the page. Cairo refuses a whole string
// for one noncharacter (and then draws nothing more), pango ends its text at
// a NUL and starts new lines at line and paragraph separators; all of them
// are shown as the replacement character.
char32_t printable(char32_t c) {
  if ((c < 0x20 && c != u'\t') || c == 0x7F) return 0xFFFD;
  if (c == 0x85 || c == 0x2028 || c == 0x2029) return 0xFFFD;
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return 0xFFFD;
  return c;
}

// Text as pango gets it. Every code point (or lone surrogate) becomes one
// code point, so byteAt maps each UTF-16 position onto the UTF-8 text.
struct PangoText {
  std::string utf8;
  std::vector<int> byteAt;  // size: UTF-16 length + 1

  void assign(const std::u16string& Text) {
    utf8.clear();
    utf8.reserve(Text.size() + Text.size() / 2);
    byteAt.resize(Text.size() + 1);
    for (std::size_t i = 0; i < Text.size();) {
      byteAt[i] = static_cast<int>(utf8.size());
      char32_t c = Text[i];
      std::size_t next = i + 1;
      if (isHigh(Text[i]) && next < Text.size() && isLow(Text[next])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (Text[next] - 0xDC00);
        byteAt[next] = byteAt[i];
        ++next;
      } else if (isHigh(Text[i]) || isLow(Text[i])) {
        c = 0xFFFD;
      }
      AppendUtf8(utf8, printable(c));
      i = next;
    }
    byteAt[Text.size()] = static_cast<int>(utf8.size());
  }
};

void setLayoutText(PangoLayout* layout, const PangoText& t) {
  pango_layout_set_text(layout, t.utf8.data(), static_cast<int>(t.utf8.size()));
}

// The runs of a layout's lines, in their visual order.
void layoutRuns(PangoLayout* layout, std::vector<const PangoGlyphItem*>& Runs) {
  Runs.clear();
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next)
    for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next)
      Runs.push_back(static_cast<const PangoGlyphItem*>(r->data));
}

// Prefix widths from the glyphs of one shaping: each glyph's advance counts
// for the cluster it belongs to, and a line may end only before a new
// cluster that also starts a character on screen (a cursor position in
// attrs; null attrs has one before every character).
void prefixWidths(const std::vector<const PangoGlyphItem*>& Runs, const PangoLogAttr* attrs,
                  int nAttrs, const std::u16string& Text, const PangoText& t,
                  std::vector<double>& Ends) {
  const std::size_t bytes = t.utf8.size();
  std::vector<int> clusterWidth(bytes + 1, 0);
  std::vector<unsigned char> starts(bytes + 1, 0);
  for (const PangoGlyphItem* run : Runs) {
    const PangoGlyphString* g = run->glyphs;
    for (int k = 0; k < g->num_glyphs; ++k) {
      const int b = run->item->offset + g->log_clusters[k];
      if (b < 0 || static_cast<std::size_t>(b) >= bytes) continue;
      starts[b] = 1;
      clusterWidth[b] += g->glyphs[k].geometry.width;
    }
  }
  Ends.assign(Text.size(), -1);
  long long width = 0;
  int chars = 0;
  for (std::size_t i = 0; i < Text.size();) {
    std::size_t next = i + 1;
    if (isHigh(Text[i]) && next < Text.size() && isLow(Text[next])) ++next;
    const int b = t.byteAt[i];
    if (starts[b]) width += clusterWidth[b];
    ++chars;
    const bool end =
        next == Text.size() ||
        (starts[t.byteAt[next]] && (!attrs || (chars < nAttrs && attrs[chars].is_cursor_position)));
    if (end) Ends[next - 1] = static_cast<double>(width) / PANGO_SCALE;
    i = next;
  }
}

// What a document's pages draw, written to a private temporary file so that
// collated copies can draw it again without holding the document: one record
// per call, a text written once for every call that draws from it.
class Journal {
 public:
  enum Op : unsigned char { kBegin = 1, kEnd, kFont, kText, kDraw, kPart };

  Journal() : file_(std::tmpfile()) {}  // mode 0600, no name, gone when closed
  ~Journal() {
    if (file_) std::fclose(file_);
  }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  bool ok() const { return file_ && !failed_; }

  void op(Op O) { put(&O, 1); }
  void number(double V) { put(&V, sizeof V); }
  void count(std::size_t V) {
    const auto v = static_cast<std::uint64_t>(V);
    put(&v, sizeof v);
  }
  void text(const std::u16string& T) {
    count(T.size());
    put(T.data(), T.size() * sizeof(char16_t));
  }

  bool rewind() { return ok() && std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0; }
  // The next record's operation; false at the end (or on a short read).
  bool next(Op& O) { return get(&O, 1); }
  bool readNumber(double& V) { return get(&V, sizeof V); }
  bool readCount(std::size_t& V) {
    std::uint64_t v = 0;
    if (!get(&v, sizeof v)) return false;
    V = static_cast<std::size_t>(v);
    return true;
  }
  bool readText(std::u16string& T) {
    std::size_t n = 0;
    if (!readCount(n) || n > (std::size_t{1} << 31)) return false;
    T.resize(n);
    return get(T.data(), n * sizeof(char16_t));
  }

 private:
  void put(const void* P, std::size_t N) {
    if (ok() && std::fwrite(P, 1, N, file_) != N) failed_ = true;
  }
  bool get(void* P, std::size_t N) { return ok() && std::fread(P, 1, N, file_) == N; }

  std::FILE* file_;
  bool failed_ = false;
};

// Glyphs of several runs in one font (a page's, lines apart), shown with one
// call: the PDF surface
// weighs every call it is given against the others on the page, so a page's
// cost grows with the number of calls. Glyph positions are computed as pango's
// cairo renderer computes them, so the page is the one it would draw.
class GlyphBatch {
 public:
  // True when every run of Line can be drawn this way: left to right, and
  // no glyph missing from its font (pango draws those as boxes itself).
  static bool Fits(PangoLayoutLine* Line) {
    for (GSList* r = Line->runs; r; r = r->next) {
      auto* run = static_cast<PangoGlyphItem*>(r->data);
      if (run->item->analysis.level % 2 != 0) return false;
      const PangoGlyphString* g = run->glyphs;
      for (int k = 0; k < g->num_glyphs; ++k)
        if (g->glyphs[k].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return false;
    }
    return true;
  }

  // Adds glyphs [Lo, Hi) of Run, whose characters are bytes [S, E) of Text,
  // with their origin at (X, Baseline); gives their advance in pango units.
  int Add(cairo_t* Cr, const char* Text, const PangoGlyphItem& Run, int Lo, int Hi, int S, int E,
          double X, double Baseline) {
    if (Hi <= Lo) return 0;
    cairo_scaled_font_t* font = pango_cairo_font_get_scaled_font(
        reinterpret_cast<PangoCairoFont*>(Run.item->analysis.font));
    if (font != font_) Flush(Cr);
    font_ = font;
    text_.append(Text + S, static_cast<std::size_t>(E - S));
    const PangoGlyphString* g = Run.glyphs;
    const int offset = Run.item->offset;
    int x = 0;
    for (int k = Lo; k < Hi; ++k) {
      const PangoGlyphInfo& gi = g->glyphs[k];
      // A new cluster starts where the glyph's character changes.
      if (k == Lo || g->log_clusters[k] != g->log_clusters[k - 1]) {
        const int starts = k == Lo ? S : offset + g->log_clusters[k];
        if (k != Lo) clusters_.back().num_bytes = starts - at_;
        clusters_.push_back({0, 0});
        at_ = starts;
      }
      if (gi.glyph != PANGO_GLYPH_EMPTY) {
        const double cx = X + static_cast<double>(x + gi.geometry.x_offset) / PANGO_SCALE;
        const double cy = gi.geometry.y_offset == 0
                              ? Baseline
                              : Baseline + static_cast<double>(gi.geometry.y_offset) / PANGO_SCALE;
        glyphs_.push_back({gi.glyph, cx, cy});
        ++clusters_.back().num_glyphs;
      }
      x += gi.geometry.width;
    }
    clusters_.back().num_bytes = E - at_;
    return x;
  }

  // Shows what was added; drawing that is not batched must come after it.
  void Flush(cairo_t* Cr) {
    if (!glyphs_.empty()) {
      cairo_set_scaled_font(Cr, font_);
      cairo_show_text_glyphs(Cr, text_.data(), static_cast<int>(text_.size()), glyphs_.data(),
                             static_cast<int>(glyphs_.size()), clusters_.data(),
                             static_cast<int>(clusters_.size()),
                             static_cast<cairo_text_cluster_flags_t>(0));
    }
    Clear();
  }

  void Clear() {
    glyphs_.clear();
    clusters_.clear();
    text_.clear();
    font_ = nullptr;
  }

 private:
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<cairo_text_cluster_t> clusters_;
  std::string text_;  // the characters of the clusters, one after another
  cairo_scaled_font_t* font_ = nullptr;
  int at_ = 0;  // where the current cluster starts in the text being added
};

// Shaping of text the renderer can lay out itself: pango splits a line into
// items (runs of one font and script) and each item's glyphs come from a
// cache keyed by its font, analysis and text, so a word or run the document
// repeats is shaped once. Only text whose layout pango would make the same
// way qualifies: no tabs (the layout sets their stops), left to right only,
// scripts whose shaping does not look past the item (no joining scripts),
// every glyph in its font. Anything else is for pango's layout.
class LineShaper {
 public:
  explicit LineShaper(cairo_t* Cr) : ctx_(pango_cairo_create_context(Cr)) { configure(ctx_); }
  ~LineShaper() {
    clearLine();
    clearCache();
    g_object_unref(ctx_);
  }
  LineShaper(const LineShaper&) = delete;
  LineShaper& operator=(const LineShaper&) = delete;

  void SetFont(const PangoFontDescription* Desc) { pango_context_set_font_description(ctx_, Desc); }

  // Shapes Text (as pango gets it); false when pango's layout must do it.
  bool Shape(const std::string& Text) {
    clearLine();
    text_ = &Text;
    if (Text.find('\t') != std::string::npos) return false;
    // Entries are only dropped between lines, never under a line's runs.
    if (bytes_ > kCacheBytes / 2) age();
    GList* items = pango_itemize_with_base_dir(ctx_, PANGO_DIRECTION_LTR, Text.data(), 0,
                                               static_cast<int>(Text.size()), nullptr, nullptr);
    for (GList* l = items; l; l = l->next) items_.push_back(static_cast<PangoItem*>(l->data));
    g_list_free(items);
    for (PangoItem* item : items_)
      if (!simple(item->analysis)) return false;
    for (PangoItem* item : items_) {
      const PangoGlyphString* g = glyphsOf(Text, item);
      for (int k = 0; k < g->num_glyphs; ++k)
        if (g->glyphs[k].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return false;
      runs_.push_back({item, const_cast<PangoGlyphString*>(g), 0, 0, 0});
    }
    for (const PangoGlyphItem& r : runs_) {
      runPtrs_.push_back(&r);
      for (int k = 0; k < r.glyphs->num_glyphs; ++k) width_ += r.glyphs->glyphs[k].geometry.width;
    }
    return true;
  }

  const std::vector<const PangoGlyphItem*>& Runs() const { return runPtrs_; }
  // The line's advance in pango units.
  long long Width() const { return width_; }

  // Where the cursor may stand, as the layout finds it (only asked for a line
  // that wraps).
  // Null when there is one before every character.
  const PangoLogAttr* Attrs(int& N) {
    const std::string& t = *text_;
    if (attrs_.empty()) {
      std::size_t chars = 0;
      bool plain = true;
      for (std::size_t i = 0; i < t.size(); ++chars) {
        const char32_t c = nextChar(t, i);
        if (plain && !boundaryOnBothSides(c)) plain = false;
      }
      // Every character starts a cluster of its own: the rules pango
      // follows would find a cursor position before each, and finding it
      // is most of what measuring a wrapped line costs.
      if (plain) {
        N = 0;
        return nullptr;
      }
      attrs_.resize(chars + 1);
      pango_get_log_attrs(t.data(), static_cast<int>(t.size()), 0,
                          items_.empty() ? nullptr : items_.front()->analysis.language,
                          attrs_.data(), static_cast<int>(attrs_.size()));
    }
    N = static_cast<int>(attrs_.size());
    return attrs_.data();
  }

 private:
  static constexpr std::size_t kCacheBytes = 1u << 20;

  struct Entry {
    PangoItem* item;  // a copy, holding a reference to the font the key names
    PangoGlyphString* glyphs;
    std::size_t bytes;  // what the entry holds, roughly
  };
  using Cache = std::unordered_map<std::string, Entry>;

  // The code point of valid UTF-8 at I, moving I past it.
  static char32_t nextChar(const std::string& T, std::size_t& I) {
    const auto b = static_cast<unsigned char>(T[I]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n && I + k < T.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(T[I + k]) & 0x3F);
    I += n;
    return c;
  }

  // Characters that neither join the one before them into a cluster (marks,
  // joiners, voiced sound marks, Hangul jamo, flags) nor the one after: a
  // few plain blocks of Latin, punctuation and Japanese; anything else is
  // left to pango's rules.
  static bool boundaryOnBothSides(char32_t C) {
    if (C < 0x300) return true;
    if (C >= 0x2000 && C <= 0x200B) return true;  // spaces
    if (C >= 0x2010 && C <= 0x2027) return true;  // dashes, quotes, dots
    if (C >= 0x2030 && C <= 0x205E) return true;
    if (C >= 0x3000 && C <= 0x3029) return true;  // CJK punctuation, not its tone marks
    if (C >= 0x3030 && C <= 0x303F) return true;
    if (C >= 0x3041 && C <= 0x3096) return true;  // hiragana, not the combining sound marks
    if (C >= 0x309B && C <= 0x30FF) return true;  // katakana
    if (C >= 0x3400 && C <= 0x4DBF) return true;  // CJK ideographs
    if (C >= 0x4E00 && C <= 0x9FFF) return true;
    if (C >= 0xFF01 && C <= 0xFF9D) return true;  // full and half width, not the sound marks
    return false;
  }

  static bool simple(const PangoAnalysis& A) {
    if (A.level % 2 != 0) return false;
    switch (static_cast<int>(A.script)) {
      case PANGO_SCRIPT_COMMON:
      case PANGO_SCRIPT_INHERITED:
      case PANGO_SCRIPT_LATIN:
      case PANGO_SCRIPT_GREEK:
      case PANGO_SCRIPT_CYRILLIC:
      case PANGO_SCRIPT_HAN:
      case PANGO_SCRIPT_HIRAGANA:
      case PANGO_SCRIPT_KATAKANA:
        return true;
      default:
        return false;
    }
  }

  const PangoGlyphString* glyphsOf(const std::string& Text, const PangoItem* Item) {
    const PangoAnalysis& a = Item->analysis;
    key_.clear();
    auto put = [&](const void* P, std::size_t N) { key_.append(static_cast<const char*>(P), N); };
    put(&a.font, sizeof a.font);
    put(&a.language, sizeof a.language);
    const int fields[] = {a.level, a.script, a.gravity, a.flags};
    put(fields, sizeof fields);
    key_.append(Text, static_cast<std::size_t>(Item->offset),
                static_cast<std::size_t>(Item->length));
    auto it = cache_.find(key_);
    if (it != cache_.end()) return it->second.glyphs;
    // Found among the older entries: in use again, so kept when they go.
    auto old = older_.find(key_);
    if (old != older_.end()) {
      bytes_ += old->second.bytes;
      return cache_.insert(older_.extract(old)).position->second.glyphs;
    }
    PangoGlyphString* g = pango_glyph_string_new();
    pango_shape_with_flags(Text.data() + Item->offset, Item->length, Text.data(),
                           static_cast<int>(Text.size()), &a, g, PANGO_SHAPE_NONE);
    if (bytes_ > kCacheBytes / 2) {
      // A line longer than the cache holds: its own glyphs, gone with it.
      lineGlyphs_.push_back(g);
      return g;
    }
    const std::size_t size =
        key_.size() + 64 +
        static_cast<std::size_t>(g->num_glyphs) * (sizeof(PangoGlyphInfo) + sizeof(int));
    bytes_ += size;
    cache_.emplace(key_, Entry{pango_item_copy(const_cast<PangoItem*>(Item)), g, size});
    return g;
  }

  void clearLine() {
    for (PangoItem* i : items_) pango_item_free(i);
    for (PangoGlyphString* g : lineGlyphs_) pango_glyph_string_free(g);
    items_.clear();
    lineGlyphs_.clear();
    runs_.clear();
    runPtrs_.clear();
    attrs_.clear();
    width_ = 0;
  }

  static void drop(Cache& C) {
    for (auto& e : C) {
      pango_glyph_string_free(e.second.glyphs);
      pango_item_free(e.second.item);
    }
    C.clear();
  }

  // The entries not used since the last ageing go; the others become older.
  void age() {
    drop(older_);
    older_.swap(cache_);
    bytes_ = 0;
  }

  void clearCache() {
    drop(cache_);
    drop(older_);
    bytes_ = 0;
  }

  PangoContext* ctx_;
  // Two generations: entries used since the last ageing, and older ones.
  Cache cache_, older_;
  std::size_t bytes_ = 0;  // of cache_
  std::string key_;
  const std::string* text_ = nullptr;
  std::vector<PangoItem*> items_;
  std::vector<PangoGlyphString*> lineGlyphs_;
  std::vector<PangoGlyphItem> runs_;
  std::vector<const PangoGlyphItem*> runPtrs_;
  std::vector<PangoLogAttr> attrs_;
  long long width_ = 0;
};

class PdfRenderer : public PageRenderer {
 public:
  PdfRenderer(JobOutput& Output, const DocumentLayout& Layout, const std::u16string& Title)
      : output_(Output), doc_(Layout) {
    if (doc_.copies < 1) doc_.copies = 1;
    if (doc_.copies > 1 && doc_.collate) journal_ = std::make_unique<Journal>();
    // The first page's size is set at BeginPage.
    surface_ = cairo_pdf_surface_create_for_stream(writeToOutput, &Output, 595, 842);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, Utf16ToUtf8(Title).c_str());
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "zmsetprinter");
    cr_ = cairo_create(surface_);
    layout_ = pango_cairo_create_layout(cr_);
    configure(pango_layout_get_context(layout_));
    pango_layout_context_changed(layout_);
    shaper_ = std::make_unique<LineShaper>(cr_);
  }

  ~PdfRenderer() override {
    dropRecording();
    for (auto& p : kept_) cairo_surface_destroy(p.surface);
    shaper_.reset();
    if (desc_) pango_font_description_free(desc_);
    if (layout_) g_object_unref(layout_);
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
  }

  // The context's status counts too: a drawing cairo refused leaves the
  // context in error, and everything after it would silently not be drawn.
  bool ok() const {
    return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS &&
           cairo_status(cr_) == CAIRO_STATUS_SUCCESS && (!journal_ || journal_->ok());
  }

  std::string ErrorText() const override {
    cairo_status_t s = cairo_surface_status(surface_);
    if (s == CAIRO_STATUS_SUCCESS) s = cairo_status(cr_);
    if (s == CAIRO_STATUS_SUCCESS && journal_ && !journal_->ok())
      return "the copies cannot be kept: a temporary file for them cannot be written";
    if (s == CAIRO_STATUS_SUCCESS) return std::string();
    return std::string("the document cannot be drawn (") + cairo_status_to_string(s) + ")";
  }

  bool BeginPage(double WidthPt, double HeightPt) override {
    cairo_pdf_surface_set_size(surface_, WidthPt, HeightPt);
    pageW_ = WidthPt;
    pageH_ = HeightPt;
    if (journaling()) {
      journal_->op(Journal::kBegin);
      journal_->number(WidthPt);
      journal_->number(HeightPt);
    }
    if (doc_.copies > 1 && !doc_.collate) {
      // Further copies replay what this page draws.
      dropRecording();
      const cairo_rectangle_t extents{0, 0, WidthPt, HeightPt};
      recording_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
      rec_ = cairo_create(recording_);
    }
    return ok();
  }

  bool EndPage() override {
    batches_[0].Flush(cr_);
    if (rec_) batches_[1].Flush(rec_);
    cairo_show_page(cr_);
    if (replaying_) return ok();
    ++pages_;
    if (journaling()) journal_->op(Journal::kEnd);
    if (rec_) {
      cairo_destroy(rec_);
      rec_ = nullptr;
      kept_.push_back({recording_, pageW_, pageH_});
      recording_ = nullptr;
      // Uncollated, each sheet is repeated as soon as it is complete.
      if (!doc_.collate && static_cast<int>(kept_.size()) == sheetPages()) {
        for (int c = 1; c < doc_.copies; ++c)
          for (const auto& p : kept_) replay(p);
        releaseKept();
      }
    }
    return ok();
  }

  bool SetFont(const std::u16string& Face, double SizePt, bool Bold, bool Italic) override {
    // Every line selects the canvas font again; only a change costs a lookup.
    if (desc_ && Face == face_ && SizePt == size_ && Bold == bold_ && Italic == italic_)
      return true;
    face_ = Face;
    size_ = SizePt;
    bold_ = Bold;
    italic_ = Italic;
    if (journaling()) {
      journal_->op(Journal::kFont);
      journal_->text(Face);
      journal_->number(SizePt);
      journal_->count((Bold ? 1 : 0) | (Italic ? 2 : 0));
    }
    if (desc_) pango_font_description_free(desc_);
    desc_ = describe(Face, SizePt, Bold, Italic);
    pango_layout_set_font_description(layout_, desc_);
    shaper_->SetFont(desc_);
    metrics_ = metricsOf(pango_layout_get_context(layout_), desc_);
    haveText_ = false;
    return true;
  }

  FontMetricsPt Metrics() override { return metrics_; }

  double TextWidth(const std::u16string& Text) override {
    setText(Text);
    if (fast_) return static_cast<double>(shaper_->Width()) / PANGO_SCALE;
    int w = 0, h = 0;
    pango_layout_get_size(layout_, &w, &h);
    return w / double(PANGO_SCALE);
  }

  bool DrawText(double XPt, double YPt, const std::u16string& Text) override {
    setText(Text);
    if (journaling()) {
      journalText();
      journal_->op(Journal::kDraw);
      journal_->number(XPt);
      journal_->number(YPt);
    }
    if (fast_) {
      drawRuns(XPt, YPt + metrics_.ascent, pango_.byteAt[0], pango_.byteAt[Text.size()]);
      return ok();
    }
    // Place the first line's baseline at the cell's top plus the font's ascent.
    const int baselineUnits = pango_layout_get_baseline(layout_);
    double baseline = baselineUnits / double(PANGO_SCALE);
    GSList* lines = pango_layout_get_lines_readonly(layout_);
    const bool batch =
        lines && !lines->next && GlyphBatch::Fits(static_cast<PangoLayoutLine*>(lines->data));
    for (cairo_t* cr : {cr_, rec_}) {
      if (!cr) continue;
      const double top = YPt + metrics_.ascent - baseline;
      if (!batch) {
        batchFor(cr).Flush(cr);
        cairo_move_to(cr, XPt, top);
        pango_cairo_show_layout(cr, layout_);
        continue;
      }
      // As pango's renderer places a line: runs side by side in pango units
      // from the layout's corner, the baseline below it.
      auto* line = static_cast<PangoLayoutLine*>(lines->data);
      const double y = top + static_cast<double>(baselineUnits) / PANGO_SCALE;
      int x = 0;
      for (GSList* r = line->runs; r; r = r->next) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        x += batchFor(cr).Add(cr, pango_.utf8.c_str(), *run, 0, run->glyphs->num_glyphs,
                              run->item->offset, run->item->offset + run->item->length,
                              XPt + static_cast<double>(x) / PANGO_SCALE, y);
      }
    }
    return ok();
  }

  bool PrefixWidths(const std::u16string& Text, std::vector<double>& Ends) override {
    setText(Text);
    int nAttrs = 0;
    if (fast_) {
      const PangoLogAttr* attrs = shaper_->Attrs(nAttrs);
      prefixWidths(shaper_->Runs(), attrs, nAttrs, Text, pango_, Ends);
      return ok();
    }
    std::vector<const PangoGlyphItem*> runs;
    layoutRuns(layout_, runs);
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &nAttrs);
    prefixWidths(runs, attrs, nAttrs, Text, pango_, Ends);
    return ok();
  }

  bool DrawTextPart(double XPt, double YPt, const std::u16string& Text, std::size_t First,
                    std::size_t Count) override {
    if (First > Text.size() || Count > Text.size() - First) return false;
    if (First == 0 && Count == Text.size()) return DrawText(XPt, YPt, Text);
    setText(Text);
    if (journaling()) {
      journalText();
      journal_->op(Journal::kPart);
      journal_->number(XPt);
      journal_->number(YPt);
      journal_->count(First);
      journal_->count(Count);
    }
    const int b0 = pango_.byteAt[First], b1 = pango_.byteAt[First + Count];
    const double baseline = YPt + metrics_.ascent;
    if (fast_) {
      drawRuns(XPt, baseline, b0, b1);
      return ok();
    }
    GSList* lines = pango_layout_get_lines_readonly(layout_);
    bool batch = true;
    for (GSList* l = lines; l && batch; l = l->next)
      batch = GlyphBatch::Fits(static_cast<PangoLayoutLine*>(l->data));
    for (cairo_t* cr : {cr_, rec_}) {
      if (!cr) continue;
      if (!batch) batchFor(cr).Flush(cr);
      double pen = XPt;
      // The runs in their visual order, each cut down to the glyphs of the part.
      for (GSList* l = lines; l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        for (GSList* r = line->runs; r; r = r->next) {
          auto* run = static_cast<PangoGlyphItem*>(r->data);
          const PangoItem* item = run->item;
          const int s = std::max(item->offset, b0);
          const int e = std::min(item->offset + item->length, b1);
          if (s >= e) continue;
          pen += batch ? drawRunPartBatched(cr, *run, s, e, pen, baseline)
                       : drawRunPart(cr, *run, s, e, pen, baseline);
        }
      }
    }
    return ok();
  }

  bool Finish() override {
    if (journal_ && pages_ > 0) {
      // Every further copy starts on a sheet of its own: after a copy that
      // ends on a sheet's front, its back stays blank.
      const bool oddEnd = doc_.duplex && pages_ % 2 == 1;
      const Recorded last{nullptr, pageW_, pageH_};
      replaying_ = true;
      for (int c = 1; c < doc_.copies && ok(); ++c) {
        if (oddEnd) blank(last);
        if (!replay()) break;
      }
      replaying_ = false;
    }
    if (doc_.copies > 1 && !kept_.empty()) {
      // Every further copy starts on a sheet of its own: after a copy that
      // ends on a sheet's front, its back stays blank.
      const bool oddEnd = doc_.duplex && pages_ % 2 == 1;
      for (int c = 1; c < doc_.copies; ++c) {
        if (oddEnd) blank(kept_.back());
        for (const auto& p : kept_) replay(p);
      }
      releaseKept();
    }
    output_.PageCount(pages_);
    cairo_surface_finish(surface_);
    return ok();
  }

 private:
  bool journaling() const { return journal_ && !replaying_; }

  // The text being drawn goes into the journal once for all its parts.
  void journalText() {
    if (journaled_) return;
    journal_->op(Journal::kText);
    journal_->text(text_);
    journaled_ = true;
  }

  // Draws the journal's pages once more; false when it cannot be read back.
  bool replay() {
    if (!journal_->rewind()) return false;
    Journal& j = *journal_;
    std::u16string text, face;
    for (Journal::Op op; j.next(op);) {
      double x = 0, y = 0;
      std::size_t a = 0, b = 0;
      bool good = true;
      switch (op) {
        case Journal::kBegin:
          good = j.readNumber(x) && j.readNumber(y) && BeginPage(x, y);
          break;
        case Journal::kEnd:
          good = EndPage();
          break;
        case Journal::kFont:
          good = j.readText(face) && j.readNumber(x) && j.readCount(a) &&
                 SetFont(face, x, a & 1, a & 2);
          break;
        case Journal::kText:
          good = j.readText(text);
          break;
        case Journal::kDraw:
          good = j.readNumber(x) && j.readNumber(y) && DrawText(x, y, text);
          break;
        case Journal::kPart:
          good = j.readNumber(x) && j.readNumber(y) && j.readCount(a) && j.readCount(b) &&
                 DrawTextPart(x, y, text, a, b);
          break;
        default:
          good = false;
      }
      if (!good) return false;
    }
    return ok();
  }

  // The glyphs of the shaper's runs whose characters lie in bytes [B0, B1),
  // side by side from X, on every page being drawn.
  void drawRuns(double X, double Baseline, int B0, int B1) {
    for (cairo_t* cr : {cr_, rec_}) {
      if (!cr) continue;
      double pen = X;
      for (const PangoGlyphItem* run : shaper_->Runs()) {
        const int s = std::max(run->item->offset, B0);
        const int e = std::min(run->item->offset + run->item->length, B1);
        if (s < e) pen += drawRunPartBatched(cr, *run, s, e, pen, Baseline);
      }
    }
  }

  // A line is usually measured and then drawn: shaping it once serves both.
  void setText(const std::u16string& Text) {
    if (haveText_ && Text == text_) return;
    pango_.assign(Text);
    fast_ = shaper_->Shape(pango_.utf8);
    if (!fast_) setLayoutText(layout_, pango_);
    text_ = Text;
    haveText_ = true;
    journaled_ = false;
  }

  // The glyphs [Lo, Hi) of Run whose characters lie in bytes [S, E).
  static void partGlyphs(const PangoGlyphItem& Run, int S, int E, int& lo, int& hi) {
    const PangoItem* item = Run.item;
    const PangoGlyphString* g = Run.glyphs;
    const int n = g->num_glyphs;
    // Clusters rise along a left-to-right run and fall along a right-to-left one.
    auto at = [&](int k) { return item->offset + g->log_clusters[k]; };
    const bool rtl = item->analysis.level % 2 != 0;
    lo = 0;
    hi = n;
    {
      int a = 0, b = n;
      while (a < b) {  // first glyph inside the part
        int m = (a + b) / 2;
        if (rtl ? at(m) >= E : at(m) < S)
          a = m + 1;
        else
          b = m;
      }
      lo = a;
      b = n;
      while (a < b) {  // first glyph after it
        int m = (a + b) / 2;
        if (rtl ? at(m) >= S : at(m) < E)
          a = m + 1;
        else
          b = m;
      }
      hi = a;
    }
  }

  // The same as drawRunPart, into the batch.
  double drawRunPartBatched(cairo_t* Cr, const PangoGlyphItem& Run, int S, int E, double X,
                            double Baseline) {
    int lo = 0, hi = 0;
    partGlyphs(Run, S, E, lo, hi);
    if (hi <= lo) return 0;
    // The part's advance as pango_glyph_string_get_width sums it.
    return batchFor(Cr).Add(Cr, pango_.utf8.c_str(), Run, lo, hi, S, E, X, Baseline) /
           double(PANGO_SCALE);
  }

  // Draws the glyphs of Run whose characters lie in bytes [S, E) with their
  // origin at (X, Baseline); gives their advance.
  double drawRunPart(cairo_t* Cr, const PangoGlyphItem& Run, int S, int E, double X,
                     double Baseline) {
    const PangoItem* item = Run.item;
    const PangoGlyphString* g = Run.glyphs;
    auto at = [&](int k) { return item->offset + g->log_clusters[k]; };
    int lo = 0, hi = 0;
    partGlyphs(Run, S, E, lo, hi);
    if (hi <= lo) return 0;
    PangoGlyphString* part = pango_glyph_string_new();
    pango_glyph_string_set_size(part, hi - lo);
    std::memcpy(part->glyphs, g->glyphs + lo, sizeof(PangoGlyphInfo) * (hi - lo));
    for (int k = lo; k < hi; ++k) part->log_clusters[k - lo] = at(k) - S;
    PangoItem* partItem = pango_item_copy(const_cast<PangoItem*>(item));
    partItem->offset = S;
    partItem->length = E - S;
    partItem->num_chars = static_cast<int>(g_utf8_strlen(pango_.utf8.data() + S, E - S));
    PangoGlyphItem gi{partItem, part, 0, 0, 0};
    cairo_move_to(Cr, X, Baseline);
    pango_cairo_show_glyph_item(Cr, pango_.utf8.c_str(), &gi);
    const double advance = pango_glyph_string_get_width(part) / double(PANGO_SCALE);
    pango_item_free(partItem);
    pango_glyph_string_free(part);
    return advance;
  }

  struct Recorded {
    cairo_surface_t* surface;
    double widthPt, heightPt;
  };

  int sheetPages() const { return doc_.duplex ? 2 : 1; }

  void replay(const Recorded& P) {
    cairo_pdf_surface_set_size(surface_, P.widthPt, P.heightPt);
    cairo_save(cr_);
    cairo_set_source_surface(cr_, P.surface, 0, 0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_show_page(cr_);
  }

  void blank(const Recorded& Like) {
    cairo_pdf_surface_set_size(surface_, Like.widthPt, Like.heightPt);
    cairo_show_page(cr_);
  }

  GlyphBatch& batchFor(cairo_t* Cr) { return batches_[Cr == cr_ ? 0 : 1]; }

  void dropRecording() {
    batches_[1].Clear();
    if (rec_) cairo_destroy(rec_);
    if (recording_) cairo_surface_destroy(recording_);
    rec_ = nullptr;
    recording_ = nullptr;
  }

  void releaseKept() {
    for (auto& p : kept_) cairo_surface_destroy(p.surface);
    kept_.clear();
  }

  JobOutput& output_;
  DocumentLayout doc_;  // the copies this document holds
  int pages_ = 0;       // pages of one copy
  double pageW_ = 0, pageH_ = 0;
  // While copies are wanted: the page being drawn, and the pages kept for
  // replay (all of them when collated, the current sheet's otherwise).
  cairo_surface_t* recording_ = nullptr;
  cairo_t* rec_ = nullptr;
  std::vector<Recorded> kept_;
  // Collated copies: the journal of the first, drawn again at the end.
  std::unique_ptr<Journal> journal_;
  bool replaying_ = false;
  bool journaled_ = false;  // text_ is in the journal
  std::u16string text_;
  PangoText pango_;
  GlyphBatch batches_[2];  // for cr_ and rec_
  std::unique_ptr<LineShaper> shaper_;
  bool fast_ = false;  // the shaper laid out text_, not the layout
  bool haveText_ = false;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  PangoLayout* layout_ = nullptr;
  PangoFontDescription* desc_ = nullptr;
  std::u16string face_;
  double size_ = 0;
  bool bold_ = false;
  bool italic_ = false;
  FontMetricsPt metrics_;
};

// A context for measuring without a document.
PangoContext* measuringContext() {
  static PangoContext* ctx = [] {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* c = pango_font_map_create_context(map);
    configure(c);
    return c;
  }();
  return ctx;
}

// A layout over the measuring context holding Text in the given font.
PangoLayout* measuringLayout(const std::u16string& Face, double SizePt, bool Bold, bool Italic,
                             const PangoText& Text) {
  PangoLayout* layout = pango_layout_new(measuringContext());
  PangoFontDescription* d = describe(Face, SizePt, Bold, Italic);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  setLayoutText(layout, Text);
  return layout;
}

}  // namespace

std::unique_ptr<PageRenderer> CreatePdfRenderer(JobOutput& Output, const DocumentLayout& Layout,
                                                const std::u16string& Title) {
  // Drawing one page where several were asked for would waste paper unseen.
  if (Layout.pagesPerSheet != 1)
    throw std::invalid_argument("PDF output puts one page on each side of a sheet, not " +
                                std::to_string(Layout.pagesPerSheet));
  auto r = std::make_unique<PdfRenderer>(Output, Layout, Title);
  if (!r->ok()) return nullptr;
  return r;
}

const DocumentFormat& PdfFormat() {
  static const DocumentFormat pdf{"application/pdf", CreatePdfRenderer};
  return pdf;
}

namespace {
std::atomic<RendererFactory> rendererFactory{nullptr};
}  // namespace

void SetRendererFactory(RendererFactory Factory) { rendererFactory = Factory; }

std::unique_ptr<PageRenderer> CreateRenderer(const DocumentFormat& Format, JobOutput& Output,
                                             const DocumentLayout& Layout,
                                             const std::u16string& Title) {
  const RendererFactory f = rendererFactory;
  return f ? f(Format, Output, Layout, Title) : Format.create(Output, Layout, Title);
}

FontMetricsPt MeasureFont(const std::u16string& Face, double SizePt, bool Bold, bool Italic) {
  PangoFontDescription* d = describe(Face, SizePt, Bold, Italic);
  FontMetricsPt m = metricsOf(measuringContext(), d);
  pango_font_description_free(d);
  return m;
}

double MeasureText(const std::u16string& Face, double SizePt, bool Bold, bool Italic,
                   const std::u16string& Text) {
  PangoText t;
  t.assign(Text);
  PangoLayout* layout = measuringLayout(Face, SizePt, Bold, Italic, t);
  int w = 0, h = 0;
  pango_layout_get_size(layout, &w, &h);
  g_object_unref(layout);
  return w / double(PANGO_SCALE);
}

void MeasurePrefixWidths(const std::u16string& Face, double SizePt, bool Bold, bool Italic,
                         const std::u16string& Text, std::vector<double>& Ends) {
  PangoText t;
  t.assign(Text);
  PangoLayout* layout = measuringLayout(Face, SizePt, Bold, Italic, t);
  std::vector<const PangoGlyphItem*> runs;
  layoutRuns(layout, runs);
  int nAttrs = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &nAttrs);
  prefixWidths(runs, attrs, nAttrs, Text, t, Ends);
  g_object_unref(layout);
}

}  // namespace printsys::render
