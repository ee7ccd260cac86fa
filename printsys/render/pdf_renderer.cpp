#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "printsys/render/pdf_writer.h"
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

// A context over the font map pango's cairo fonts come from, set up for
// layout in points.
PangoContext* pdfContext() {
  PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
  configure(c);
  return c;
}

// Shaping of text the renderer can lay out itself: pango splits a line into
// items (runs of one font and script) and each item's glyphs come from a
// cache keyed by its font, analysis and text, so a word or run the document
// repeats is shaped once. Only text whose layout pango would make the same
// way qualifies: no tabs (the layout sets their stops), left to right only,
// scripts whose shaping does not look past the item (no joining scripts),
// every glyph in its font. Anything else is for pango's layout.
class LineShaper {
 public:
  LineShaper() : ctx_(pdfContext()) {}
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
      : output_(Output), doc_(Layout), writer_(Output, Utf16ToUtf8(Title), "zmsetprinter") {
    if (doc_.copies < 1) doc_.copies = 1;
    PangoContext* ctx = pdfContext();
    layout_ = pango_layout_new(ctx);
    g_object_unref(ctx);
    shaper_ = std::make_unique<LineShaper>();
  }

  ~PdfRenderer() override {
    shaper_.reset();
    for (auto& s : styles_) g_object_unref(s.first);
    if (desc_) pango_font_description_free(desc_);
    if (layout_) g_object_unref(layout_);
  }

  bool ok() const { return writer_.ok(); }

  std::string ErrorText() const override { return writer_.ErrorText(); }

  bool BeginPage(double WidthPt, double HeightPt) override {
    writer_.BeginPage(WidthPt, HeightPt);
    pageW_ = WidthPt;
    pageH_ = HeightPt;
    return ok();
  }

  bool EndPage() override {
    const int content = writer_.EndPage();
    ++pages_;
    if (doc_.copies > 1) {
      if (doc_.collate) {
        copy_.push_back(content);
      } else {
        // Uncollated, each sheet is repeated as soon as it is complete.
        sheet_.push_back(content);
        if (static_cast<int>(sheet_.size()) == sheetPages()) {
          for (int c = 1; c < doc_.copies; ++c)
            for (int p : sheet_) writer_.RepeatPage(p);
          sheet_.clear();
        }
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
    if (fast_) {
      drawRuns(XPt, YPt + metrics_.ascent, pango_.byteAt[0], pango_.byteAt[Text.size()]);
      return ok();
    }
    // The first line's baseline at the cell's top plus the font's ascent;
    // each run where the layout puts it.
    const double top =
        YPt + metrics_.ascent - pango_layout_get_baseline(layout_) / double(PANGO_SCALE);
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    do {
      PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
      if (!run) continue;
      PangoRectangle logical;
      pango_layout_iter_get_run_extents(it, nullptr, &logical);
      const double baseline = top + pango_layout_iter_get_baseline(it) / double(PANGO_SCALE);
      emit(*run, 0, run->glyphs->num_glyphs, run->item->offset,
           run->item->offset + run->item->length, XPt + logical.x / double(PANGO_SCALE), baseline);
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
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
    const int b0 = pango_.byteAt[First], b1 = pango_.byteAt[First + Count];
    const double baseline = YPt + metrics_.ascent;
    if (fast_) {
      drawRuns(XPt, baseline, b0, b1);
      return ok();
    }
    double pen = XPt;
    // The runs in their visual order, each cut down to the glyphs of the part.
    for (GSList* l = pango_layout_get_lines_readonly(layout_); l; l = l->next) {
      auto* line = static_cast<PangoLayoutLine*>(l->data);
      for (GSList* r = line->runs; r; r = r->next) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        const PangoItem* item = run->item;
        const int s = std::max(item->offset, b0);
        const int e = std::min(item->offset + item->length, b1);
        if (s < e) pen += drawRunPart(*run, s, e, pen, baseline);
      }
    }
    return ok();
  }

  bool Finish() override {
    // Every further copy starts on a sheet of its own: after a copy that
    // ends on a sheet's front, its back stays blank.
    const bool oddEnd = doc_.duplex && pages_ % 2 == 1;
    if (doc_.copies > 1 && pages_ > 0 && ok()) {
      const std::vector<int>& again = doc_.collate ? copy_ : sheet_;
      for (int c = 1; c < doc_.copies && !again.empty(); ++c) {
        if (oddEnd) writer_.BlankPage(pageW_, pageH_);
        for (int p : again) writer_.RepeatPage(p);
      }
    }
    output_.PageCount(pages_);
    writer_.Finish();
    return ok();
  }

 private:
  int sheetPages() const { return doc_.duplex ? 2 : 1; }

  // How the writer draws a pango font: the face, its size, and the shear or
  // emboldening fontconfig asks for when the family lacks the style.
  const PdfWriter::Style& styleOf(PangoFont* Font) {
    auto it = styles_.find(Font);
    if (it != styles_.end()) return it->second;
    PdfWriter::Style s;
    hb_font_t* hb = pango_font_get_hb_font(Font);
    unsigned axes = 0;
    const int* coords = hb_font_get_var_coords_normalized(hb, &axes);
    bool varied = false;
    for (unsigned i = 0; i < axes; ++i) varied = varied || coords[i] != 0;
    s.font = writer_.Font(hb_font_get_face(hb), varied);
    FcPattern* p = pango_fc_font_get_pattern(reinterpret_cast<PangoFcFont*>(Font));
    double px = 0;
    if (p && FcPatternGetDouble(p, FC_PIXEL_SIZE, 0, &px) == FcResultMatch) s.size = px;
    if (s.size <= 0) s.size = size_;
    FcBool bold = FcFalse;
    if (p && FcPatternGetBool(p, FC_EMBOLDEN, 0, &bold) == FcResultMatch) s.embolden = bold;
    FcMatrix* m = nullptr;
    if (p && FcPatternGetMatrix(p, FC_MATRIX, 0, &m) == FcResultMatch && m) {
      s.xx = m->xx;
      s.xy = m->xy;
      s.yx = m->yx;
      s.yy = m->yy;
    }
    g_object_ref(Font);  // the key stays this font while it is cached
    return styles_.emplace(Font, s).first->second;
  }

  // Writes glyphs [Lo, Hi) of Run, whose characters are bytes [S, E) of the
  // text, with their origin at (X, Baseline); gives their advance in pango
  // units. Positions are the ones pango's cairo renderer gives them.
  int emit(const PangoGlyphItem& Run, int Lo, int Hi, int S, int E, double X, double Baseline) {
    if (Hi <= Lo) return 0;
    const PdfWriter::Style& style = styleOf(Run.item->analysis.font);
    const PangoGlyphString* g = Run.glyphs;
    const int offset = Run.item->offset;
    const bool rtl = Run.item->analysis.level % 2 != 0;
    const char* text = pango_.utf8.c_str();
    // The clusters (the glyphs that share their first character) in visual
    // order, each with the pen's place before it.
    clusters_.clear();
    int x = 0;
    for (int k = Lo; k < Hi;) {
      int next = k + 1;
      while (next < Hi && g->log_clusters[next] == g->log_clusters[k]) ++next;
      clusters_.push_back({k, next, x});
      for (int j = k; j < next; ++j) x += g->glyphs[j].geometry.width;
      k = next;
    }
    // Written in the order of the characters, as a reader takes them.
    const std::size_t n = clusters_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t c = rtl ? n - 1 - i : i;
      const int k = clusters_[c].first, next = clusters_[c].next;
      const int start = std::max(S, offset + g->log_clusters[k]);
      // Its characters end where the next one's begin: after it along a
      // left-to-right run, before it along a right-to-left one.
      int end = E;
      if (!rtl && next < Hi) end = offset + g->log_clusters[next];
      if (rtl && k > Lo) end = offset + g->log_clusters[k - 1];
      end = std::min(std::max(end, start), E);
      glyphs_.clear();
      int gx = clusters_[c].x;
      bool boxed = false;
      for (int j = k; j < next; ++j) {
        const PangoGlyphInfo& gi = g->glyphs[j];
        if (gi.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
          if (!boxed)
            hexBox(Run.item->analysis.font, style, gi.glyph & ~PANGO_GLYPH_UNKNOWN_FLAG,
                   X + static_cast<double>(gx) / PANGO_SCALE, Baseline,
                   static_cast<double>(gi.geometry.width) / PANGO_SCALE, text + start,
                   static_cast<std::size_t>(end - start));
          boxed = true;
        } else if (gi.glyph != PANGO_GLYPH_EMPTY) {
          const std::uint32_t id = gi.glyph;
          const double cx = X + static_cast<double>(gx + gi.geometry.x_offset) / PANGO_SCALE;
          const double cy =
              gi.geometry.y_offset == 0
                  ? Baseline
                  : Baseline + static_cast<double>(gi.geometry.y_offset) / PANGO_SCALE;
          glyphs_.push_back({id, cx, cy});
        }
        gx += gi.geometry.width;
      }
      // A box stands for the whole cluster, its characters with it.
      if (!boxed)
        writer_.Cluster(style, glyphs_.data(), glyphs_.size(), text + start,
                        static_cast<std::size_t>(end - start));
    }
    return x;
  }

  // A character no font has, drawn as pango draws it on screen: a box as
  // wide as its advance with the character's code in hexadecimal inside,
  // in two rows. The character itself is what the box stands for.
  void hexBox(PangoFont* Font, const PdfWriter::Style& Style, std::uint32_t Code, double X,
              double Baseline, double Advance, const char* Text, std::size_t Bytes) {
    const double size = Style.size;
    const double line = size / 20, pad = size / 14;
    const double top = Baseline - metrics_.ascent + pad;
    const double height = metrics_.ascent + metrics_.descent - 2 * pad;
    const double width = Advance - 2 * pad;
    if (width <= 0 || height <= 0) return;
    writer_.StrokeRect(X + pad, top, width, height, line);
    const int cols = Code > 0xFFFF ? 3 : 2;
    char digits[8];
    std::snprintf(digits, sizeof digits, cols == 3 ? "%06X" : "%04X", Code & 0xFFFFFF);
    PdfWriter::Style small;
    small.font = Style.font;
    // Digits at most as tall as half the box and as wide as a column.
    small.size = std::min((height - 3 * line) / 2 / 0.75, (width - 2 * line) / cols / 0.6);
    if (small.size <= 0) return;
    hb_font_t* hb = pango_font_get_hb_font(Font);
    const double cell = (width - 2 * line) / cols, row = (height - 2 * line) / 2;
    glyphs_.clear();
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < cols; ++c) {
        hb_codepoint_t id = 0;
        if (!hb_font_get_nominal_glyph(hb, static_cast<unsigned char>(digits[r * cols + c]), &id))
          continue;
        const double x = X + pad + line + c * cell + (cell - small.size * 0.55) / 2;
        const double y = top + line + (r + 1) * row - (row - small.size * 0.75) / 2;
        glyphs_.push_back({id, x, y});
      }
    writer_.Cluster(small, glyphs_.data(), glyphs_.size(), Text, Bytes);
  }

  // The glyphs of the shaper's runs whose characters lie in bytes [B0, B1),
  // side by side from X.
  void drawRuns(double X, double Baseline, int B0, int B1) {
    double pen = X;
    for (const PangoGlyphItem* run : shaper_->Runs()) {
      const int s = std::max(run->item->offset, B0);
      const int e = std::min(run->item->offset + run->item->length, B1);
      if (s < e) pen += drawRunPart(*run, s, e, pen, Baseline);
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
  }

  // The glyphs [Lo, Hi) of Run whose characters lie in bytes [S, E).
  static void partGlyphs(const PangoGlyphItem& Run, int S, int E, int& lo, int& hi) {
    const PangoItem* item = Run.item;
    const PangoGlyphString* g = Run.glyphs;
    const int n = g->num_glyphs;
    // Clusters rise along a left-to-right run and fall along a right-to-left one.
    auto at = [&](int k) { return item->offset + g->log_clusters[k]; };
    const bool rtl = item->analysis.level % 2 != 0;
    // The first glyph from From on whose character is not Before the bound.
    auto first = [&](int From, auto Before) {
      int a = From, b = n;
      while (a < b) {
        const int m = (a + b) / 2;
        if (Before(m))
          a = m + 1;
        else
          b = m;
      }
      return a;
    };
    lo = first(0, [&](int m) { return rtl ? at(m) >= E : at(m) < S; });   // inside the part
    hi = first(lo, [&](int m) { return rtl ? at(m) >= S : at(m) < E; });  // after it
  }

  // Draws the glyphs of Run whose characters lie in bytes [S, E) with their
  // origin at (X, Baseline); gives their advance (as pango sums it).
  double drawRunPart(const PangoGlyphItem& Run, int S, int E, double X, double Baseline) {
    int lo = 0, hi = 0;
    partGlyphs(Run, S, E, lo, hi);
    if (hi <= lo) return 0;
    return emit(Run, lo, hi, S, E, X, Baseline) / double(PANGO_SCALE);
  }

  JobOutput& output_;
  DocumentLayout doc_;  // the copies this document holds
  PdfWriter writer_;
  int pages_ = 0;  // pages of one copy
  double pageW_ = 0, pageH_ = 0;
  // The pages further copies show again: the current sheet's when
  // uncollated, the whole copy's when collated (their content only).
  std::vector<int> sheet_, copy_;
  std::unordered_map<PangoFont*, PdfWriter::Style> styles_;
  std::vector<PdfWriter::Glyph> glyphs_;
  struct ClusterAt {
    int first, next;  // its glyphs
    int x;            // the pen before it, pango units from the run part's start
  };
  std::vector<ClusterAt> clusters_;
  std::u16string text_;
  PangoText pango_;
  std::unique_ptr<LineShaper> shaper_;
  bool fast_ = false;  // the shaper laid out text_, not the layout
  bool haveText_ = false;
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
  static PangoContext* ctx = pdfContext();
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
