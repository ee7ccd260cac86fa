#include "printsys/render/pdf_writer.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "printsys/text.h"
// Last: it turns the library calls below into lazy ones.
#include "printsys/render/pdf_writer_api.h"

namespace printsys::render {
namespace {

// Objects every document has, written at the end under these numbers.
constexpr int kPagesObj = 1;
constexpr int kResourcesObj = 2;
constexpr int kInfoObj = 3;
constexpr int kCatalogObj = 4;

// How far a glyph may stand from its place (points) before its position is
// written: widths in the font differ from the layout's by fractions.
constexpr double kSlackPt = 0.004;

// Bytes gathered before they go to the output.
constexpr std::size_t kFlushBytes = 1u << 16;

// V with at most Decimals digits after the point, without trailing zeros.
void number(std::string& Out, double V, int Decimals) {
  static const double scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  if (!std::isfinite(V)) V = 0;
  V = std::clamp(V, -1e12, 1e12);  // far beyond any page, and llround stays defined
  long long n = std::llround(V * scale[Decimals]);
  if (n < 0) {
    Out += '-';
    n = -n;
  }
  char digits[32];
  int len = 0;
  long long whole = n, frac = 0;
  for (int i = 0; i < Decimals; ++i) whole /= 10;
  frac = n - whole * static_cast<long long>(scale[Decimals]);
  do {
    digits[len++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole);
  while (len) Out += digits[--len];
  if (frac) {
    int d = Decimals;
    while (frac % 10 == 0) {
      frac /= 10;
      --d;
    }
    char f[16];
    for (int i = d - 1; i >= 0; --i) {
      f[i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    Out += '.';
    Out.append(f, static_cast<std::size_t>(d));
  }
}

void hex4(std::string& Out, unsigned V) {
  static const char h[] = "0123456789ABCDEF";
  const char c[4] = {h[(V >> 12) & 15], h[(V >> 8) & 15], h[(V >> 4) & 15], h[V & 15]};
  Out.append(c, 4);
}

// A text string for the document's information: UTF-16BE with its mark.
std::string textString(const std::u16string& T) {
  std::string s = "<FEFF";
  for (char16_t c : T) hex4(s, c);
  return s + ">";
}

unsigned be16(const char* P) {
  return (static_cast<unsigned char>(P[0]) << 8) | static_cast<unsigned char>(P[1]);
}
int sbe16(const char* P) { return static_cast<std::int16_t>(be16(P)); }

// A font's name as a PDF name may hold it.
std::string pdfName(const std::string& N) {
  std::string out;
  for (unsigned char c : N)
    if (c > 0x20 && c < 0x7F && !std::strchr("()<>[]{}/%#", c)) out += static_cast<char>(c);
  return out.empty() ? std::string("Font") : out;
}

}  // namespace

struct PdfWriter::Impl {
  struct FontRec {
    hb_face_t* face;
    hb_font_t* font;  // unscaled: advances in font units
    unsigned upem;
    int type0, cid, descriptor, file, cmap;
    std::vector<float> widths;  // per glyph, 1000ths of the em as written; < 0 unknown
    std::vector<std::uint32_t> used;
    // What each glyph stands for (UTF-8), by glyph, once it is known.
    std::vector<std::string> text;
    std::vector<bool> mapped;
  };
  struct Content {
    int obj;
    double w, h;
  };

  JobOutput& out;
  int level;
  std::string buf;
  unsigned long long written = 0;
  bool failed = false;
  std::string error;
  std::vector<unsigned long long> offsets{0, 0, 0, 0, 0};
  std::vector<int> pages;
  std::vector<Content> contents;
  std::vector<FontRec> fonts;
  std::string title, creator;

  // The page being drawn.
  bool inPage = false, inText = false, inArray = false, inHex = false;
  double pageW = 0, pageH = 0;
  std::string content;
  int curFont = -1;
  double curSize = 0;
  bool curBold = false;
  double strokeSize = 0;  // the size the outline's width was set for
  bool haveTm = false;
  double tm[4] = {1, 0, 0, 1};
  double curY = 0, pen = 0;

  Impl(JobOutput& O, int L) : out(O), level(L) {}

  unsigned long long pos() const { return written + buf.size(); }
  void flush() {
    if (!failed && !buf.empty() &&
        !out.Write(reinterpret_cast<const unsigned char*>(buf.data()), buf.size()))
      fail("the document cannot be written");
    written += buf.size();
    buf.clear();
  }
  void fail(const std::string& Why) {
    if (!failed) error = Why;
    failed = true;
  }
  void put(const std::string& S) {
    buf += S;
    if (buf.size() >= kFlushBytes) flush();
  }
  int newObj() {
    offsets.push_back(0);
    return static_cast<int>(offsets.size() - 1);
  }
  void begin(int Id) {
    offsets[static_cast<std::size_t>(Id)] = pos();
    put(std::to_string(Id) + " 0 obj\n");
  }
  // A stream object, compressed unless the level is 0 or zlib fails; Extra
  // goes into its dictionary.
  void stream(int Id, const std::string& Data, const std::string& Extra) {
    std::string packed;
    bool deflated = false;
    if (level != 0 && !Data.empty()) {
      uLongf n = compressBound(static_cast<uLong>(Data.size()));
      packed.resize(n);
      if (compress2(reinterpret_cast<Bytef*>(packed.data()), &n,
                    reinterpret_cast<const Bytef*>(Data.data()), static_cast<uLong>(Data.size()),
                    level) == Z_OK) {
        packed.resize(n);
        deflated = true;
      }
    }
    const std::string& body = deflated ? packed : Data;
    begin(Id);
    put("<</Length " + std::to_string(body.size()) + (deflated ? "/Filter/FlateDecode" : "") +
        Extra + ">>stream\n");
    flushIfLarge(body);
    put("\nendstream\nendobj\n");
  }
  void flushIfLarge(const std::string& Body) {
    if (Body.size() < kFlushBytes) {
      put(Body);
      return;
    }
    flush();
    if (!failed && !out.Write(reinterpret_cast<const unsigned char*>(Body.data()), Body.size()))
      fail("the document cannot be written");
    written += Body.size();
  }

  float width(FontRec& F, std::uint32_t G) {
    if (G >= F.widths.size()) F.widths.resize(G + 1, -1.0f);
    if (F.widths[G] < 0) {
      const double w = hb_font_get_glyph_h_advance(F.font, G) * 1000.0 / F.upem;
      F.widths[G] = static_cast<float>(std::round(w * 100) / 100);
      F.used.push_back(G);
    }
    return F.widths[G];
  }

  void closeArray() {
    if (inHex) content += '>';
    if (inArray) content += "]TJ\n";
    inHex = inArray = false;
  }

  void endText() {
    closeArray();
    if (inText) content += "ET\n";
    inText = false;
  }

  void writeFonts();
  void writeFont(FontRec& F, int Index);
};

PdfWriter::PdfWriter(JobOutput& Output, const std::string& Title, const std::string& Creator,
                     int Level)
    : impl_(std::make_unique<Impl>(Output, Level)) {
  impl_->title = Title;
  impl_->creator = Creator;
  // The second line's high bytes mark the file as binary for whoever copies it.
  impl_->put("%PDF-1.6\n%\xE2\xE3\xCF\xD3\n");
}

PdfWriter::~PdfWriter() {
  for (auto& f : impl_->fonts) {
    hb_font_destroy(f.font);
    hb_face_destroy(f.face);
  }
}

int PdfWriter::Font(hb_face_t* Face, bool Varied) {
  auto& fonts = impl_->fonts;
  // The font program goes in as the face holds it: an instance other than
  // the default, or CFF2 outlines, it cannot carry.
  auto refuse = [&](const char* Why) {
    char name[128] = {0};
    unsigned len = sizeof name;
    hb_ot_name_get_utf8(Face, HB_OT_NAME_ID_FULL_NAME, HB_LANGUAGE_INVALID, &len, name);
    impl_->fail(std::string("the font ") + name + Why + ", which this PDF writer cannot embed");
  };
  if (Varied) refuse(" is drawn at variations");
  for (std::size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i].face == Face) return static_cast<int>(i);
  hb_blob_t* cff2 = hb_face_reference_table(Face, HB_TAG('C', 'F', 'F', '2'));
  unsigned cff2Bytes = 0;
  hb_blob_get_data(cff2, &cff2Bytes);
  hb_blob_destroy(cff2);
  if (cff2Bytes != 0) refuse(" has CFF2 outlines");
  Impl::FontRec f{};
  f.face = hb_face_reference(Face);
  f.font = hb_font_create(Face);
  f.upem = hb_face_get_upem(Face);
  if (f.upem == 0) f.upem = 1000;
  f.type0 = impl_->newObj();
  f.cid = impl_->newObj();
  f.descriptor = impl_->newObj();
  f.file = impl_->newObj();
  f.cmap = impl_->newObj();
  fonts.push_back(std::move(f));
  return static_cast<int>(fonts.size() - 1);
}

void PdfWriter::BeginPage(double WidthPt, double HeightPt) {
  Impl& m = *impl_;
  if (m.inPage) EndPage();
  m.inPage = true;
  m.pageW = WidthPt;
  m.pageH = HeightPt;
  m.content.clear();
  m.inText = m.inArray = m.inHex = false;
  m.curFont = -1;
  m.curBold = false;
  m.strokeSize = 0;
  m.haveTm = false;
}

void PdfWriter::Cluster(const Style& S, const Glyph* G, std::size_t N, const char* Text,
                        std::size_t Bytes) {
  Impl& m = *impl_;
  if (!m.inPage || S.font < 0 || static_cast<std::size_t>(S.font) >= m.fonts.size()) return;
  Impl::FontRec& f = m.fonts[static_cast<std::size_t>(S.font)];
  std::string& c = m.content;
  const std::string_view text(Text, Bytes);
  // A glyph stands for its characters through the font's map, unless the
  // glyph already stands for others (the same glyph for a composed and a
  // decomposed accent) or the cluster is not one glyph: then the
  // characters are given beside the glyphs.
  bool beside = N != 1;
  if (N == 1 && G[0].id > 0xFFFF) {
    beside = true;
  } else if (N == 1) {
    const std::uint32_t id = G[0].id;
    if (id >= f.mapped.size()) {
      f.mapped.resize(id + 1, false);
      f.text.resize(id + 1);
    }
    if (!f.mapped[id]) {
      f.mapped[id] = true;
      f.text[id].assign(text);
    } else if (f.text[id] != text) {
      beside = true;
    }
  }
  if (N == 0) return;  // nothing shows where the characters are
  if (!m.inText) {
    c += "BT\n";
    m.inText = true;
    m.haveTm = false;
  }
  if (S.font != m.curFont || S.size != m.curSize) {
    m.closeArray();
    c += "/F";
    c += std::to_string(S.font);
    c += ' ';
    number(c, S.size, 4);
    c += " Tf\n";
    m.curFont = S.font;
    m.curSize = S.size;
  }
  if (S.embolden != m.curBold || (S.embolden && S.size != m.strokeSize)) {
    m.closeArray();
    // Filled and outlined: the outline thickens each stroke by a
    // 24th of the em, as the glyphs are emboldened on screen.
    if (S.embolden) {
      c += "2 Tr ";
      number(c, S.size / 24, 4);
      c += " w\n";
      m.strokeSize = S.size;
    } else {
      c += "0 Tr\n";
    }
    m.curBold = S.embolden;
  }
  if (beside) {
    m.closeArray();
    c += "/Span<</ActualText";
    c += textString(Utf8ToUtf16(text));
    c += ">>BDC\n";
  }
  const double a = S.xx != 0 ? S.xx : 1;
  for (std::size_t k = 0; k < N; ++k) {
    const Glyph& g = G[k];
    // A font has at most 65,535 glyphs: anything above is no glyph of it
    // (pango's marks for an empty or unknown glyph), and draws nothing.
    if (g.id > 0xFFFF) continue;
    const bool sameMatrix =
        m.tm[0] == S.xx && m.tm[1] == S.yx && m.tm[2] == S.xy && m.tm[3] == S.yy;
    if (!m.haveTm || !sameMatrix || S.yx != 0 || std::fabs(g.y - m.curY) > 1e-6) {
      m.closeArray();
      number(c, S.xx, 4);
      c += ' ';
      number(c, S.yx, 4);
      c += ' ';
      number(c, S.xy, 4);
      c += ' ';
      number(c, S.yy, 4);
      c += ' ';
      number(c, g.x, 4);
      c += ' ';
      number(c, m.pageH - g.y, 4);
      c += " Tm\n";
      m.tm[0] = S.xx;
      m.tm[1] = S.yx;
      m.tm[2] = S.xy;
      m.tm[3] = S.yy;
      m.haveTm = true;
      m.curY = g.y;
      m.pen = std::round(g.x * 10000) / 10000;
    }
    if (!m.inArray) {
      c += '[';
      m.inArray = true;
    }
    // The distance from where the last glyph's advance left the pen, in
    // thousandths of the em against the writing direction; below a few
    // thousandths of a point it is left for a later glyph to take up.
    const double adjust = std::round((m.pen - g.x) * 1000 / (S.size * a) * 100) / 100;
    if (std::fabs(m.pen - g.x) >= kSlackPt) {
      if (m.inHex) c += '>';
      m.inHex = false;
      number(c, adjust, 2);
      m.pen -= adjust * S.size * a / 1000;
    }
    if (!m.inHex) c += '<';
    m.inHex = true;
    hex4(c, g.id);
    m.pen += m.width(f, g.id) * S.size * a / 1000;
  }
  if (beside) {
    m.closeArray();
    c += "EMC\n";
  }
}

void PdfWriter::StrokeRect(double X, double Y, double W, double H, double LineWidth) {
  Impl& m = *impl_;
  if (!m.inPage) return;
  m.endText();
  std::string& c = m.content;
  c += "q ";
  number(c, LineWidth, 3);
  c += " w ";
  number(c, X, 3);
  c += ' ';
  number(c, m.pageH - Y - H, 3);
  c += ' ';
  number(c, W, 3);
  c += ' ';
  number(c, H, 3);
  c += " re S Q\n";
}

namespace {
std::string pageObject(int Content, double W, double H) {
  std::string s = "<</Type/Page/Parent " + std::to_string(kPagesObj) + " 0 R/MediaBox[0 0 ";
  number(s, W, 3);
  s += ' ';
  number(s, H, 3);
  s += "]/Resources " + std::to_string(kResourcesObj) + " 0 R/Contents " + std::to_string(Content) +
       " 0 R>>\nendobj\n";
  return s;
}
}  // namespace

int PdfWriter::EndPage() {
  Impl& m = *impl_;
  if (!m.inPage) return -1;
  m.endText();
  m.inPage = false;
  const int content = m.newObj();
  m.stream(content, m.content, "");
  m.content.clear();
  m.contents.push_back({content, m.pageW, m.pageH});
  const int index = static_cast<int>(m.contents.size() - 1);
  RepeatPage(index);
  return index;
}

void PdfWriter::RepeatPage(int Content) {
  Impl& m = *impl_;
  if (Content < 0 || static_cast<std::size_t>(Content) >= m.contents.size()) return;
  const Impl::Content& c = m.contents[static_cast<std::size_t>(Content)];
  const int page = m.newObj();
  m.begin(page);
  m.put(pageObject(c.obj, c.w, c.h));
  m.pages.push_back(page);
}

void PdfWriter::BlankPage(double WidthPt, double HeightPt) {
  BeginPage(WidthPt, HeightPt);
  EndPage();
}

void PdfWriter::Impl::writeFont(FontRec& F, int Index) {
  // A subset tag from the glyphs, so that two subsets of one font differ.
  unsigned long long h = 1469598103934665603ull + static_cast<unsigned>(Index);
  for (std::uint32_t g : F.used) h = (h ^ g) * 1099511628211ull;
  std::string tag;
  for (int i = 0; i < 6; ++i, h /= 26) tag += static_cast<char>('A' + h % 26);

  char name[128] = {0};
  unsigned len = sizeof name;
  hb_ot_name_get_utf8(F.face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &len, name);
  const std::string base = tag + "+" + pdfName(name);

  // The glyphs keep their numbers, so the pages need no renumbering.
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  hb_face_t* subset = nullptr;
  if (input) {
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    hb_set_add(glyphs, 0);
    for (std::uint32_t g : F.used) hb_set_add(glyphs, g);
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    subset = hb_subset_or_fail(F.face, input);
    hb_subset_input_destroy(input);
  }
  std::string file;
  if (subset) {
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned size = 0;
    const char* data = hb_blob_get_data(blob, &size);
    file.assign(data ? data : "", data ? size : 0);
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
  }
  if (file.empty()) {
    fail("a font cannot be embedded (" + std::string(name) + ")");
    return;
  }

  auto table = [&](hb_tag_t T) {
    hb_blob_t* b = hb_face_reference_table(F.face, T);
    unsigned n = 0;
    const char* d = hb_blob_get_data(b, &n);
    std::string s(d ? d : "", d ? n : 0);
    hb_blob_destroy(b);
    return s;
  };
  const bool cff = !table(HB_TAG('C', 'F', 'F', ' ')).empty();
  const std::string head = table(HB_TAG('h', 'e', 'a', 'd'));
  const std::string hhea = table(HB_TAG('h', 'h', 'e', 'a'));
  // Truncated, as other writers give them (readers place words by them).
  auto em = [&](int V) { return static_cast<long>(V * 1000.0 / F.upem); };
  long bbox[4] = {0, 0, 1000, 1000};
  if (head.size() >= 44)
    for (int i = 0; i < 4; ++i) bbox[i] = em(sbe16(head.data() + 36 + 2 * i));
  long ascent = bbox[3], descent = bbox[1];
  if (hhea.size() >= 8) {
    ascent = em(sbe16(hhea.data() + 4));
    descent = em(sbe16(hhea.data() + 6));
  }

  stream(F.file, file, cff ? "/Subtype/OpenType" : "/Length1 " + std::to_string(file.size()));

  std::string d = "<</Type/FontDescriptor/FontName/" + base + "/Flags 4/FontBBox[";
  for (int i = 0; i < 4; ++i) d += (i ? " " : "") + std::to_string(bbox[i]);
  d += "]/ItalicAngle 0/Ascent " + std::to_string(ascent) + "/Descent " + std::to_string(descent) +
       "/CapHeight " + std::to_string(bbox[3]) + "/StemV 80" +
       (cff ? "/FontFile3 " : "/FontFile2 ") + std::to_string(F.file) + " 0 R>>\nendobj\n";
  begin(F.descriptor);
  put(d);

  std::vector<std::uint32_t> used = F.used;
  std::sort(used.begin(), used.end());
  std::string w = "[";
  for (std::size_t i = 0; i < used.size();) {
    std::size_t j = i + 1;
    while (j < used.size() && used[j] == used[j - 1] + 1) ++j;
    w += std::to_string(used[i]) + "[";
    for (std::size_t k = i; k < j; ++k) {
      if (k > i) w += ' ';
      number(w, F.widths[used[k]], 2);
    }
    w += "]";
    i = j;
  }
  w += "]";
  begin(F.cid);
  put(std::string("<</Type/Font/Subtype/") + (cff ? "CIDFontType0" : "CIDFontType2") +
      "/BaseFont/" + base +
      "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor " +
      std::to_string(F.descriptor) + " 0 R/DW 0/W " + w + (cff ? "" : "/CIDToGIDMap/Identity") +
      ">>\nendobj\n");

  // What each glyph stands for, for whoever extracts the text.
  std::vector<std::pair<std::uint32_t, std::u16string>> map;
  for (std::size_t g = 0; g < F.text.size(); ++g)
    if (F.mapped[g] && !F.text[g].empty())
      map.emplace_back(static_cast<std::uint32_t>(g), Utf8ToUtf16(F.text[g]));
  std::string cmap =
      "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
      "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
  for (std::size_t i = 0; i < map.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, map.size() - i);
    cmap += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) {
      cmap += '<';
      hex4(cmap, map[k].first);
      cmap += "><";
      for (char16_t u : map[k].second) hex4(cmap, u);
      cmap += ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
  stream(F.cmap, cmap, "");

  begin(F.type0);
  put("<</Type/Font/Subtype/Type0/BaseFont/" + base + "/Encoding/Identity-H/DescendantFonts[" +
      std::to_string(F.cid) + " 0 R]/ToUnicode " + std::to_string(F.cmap) + " 0 R>>\nendobj\n");
}

bool PdfWriter::Finish() {
  Impl& m = *impl_;
  if (m.inPage) EndPage();
  for (std::size_t i = 0; i < m.fonts.size(); ++i) m.writeFont(m.fonts[i], static_cast<int>(i));

  std::string r = "<</Font<<";
  for (std::size_t i = 0; i < m.fonts.size(); ++i)
    r += "/F" + std::to_string(i) + " " + std::to_string(m.fonts[i].type0) + " 0 R";
  r += ">>>>\nendobj\n";
  m.begin(kResourcesObj);
  m.put(r);

  m.begin(kPagesObj);
  m.put("<</Type/Pages/Count " + std::to_string(m.pages.size()) + "/Kids[");
  std::string kids;
  for (int p : m.pages) {
    kids += std::to_string(p);
    kids += " 0 R ";
    if (kids.size() > kFlushBytes) {
      m.put(kids);
      kids.clear();
    }
  }
  m.put(kids + "]>>\nendobj\n");

  m.begin(kInfoObj);
  m.put("<</Title" + textString(Utf8ToUtf16(m.title)) + "/Creator" +
        textString(Utf8ToUtf16(m.creator)) + "/Producer" + textString(Utf8ToUtf16(m.creator)) +
        ">>\nendobj\n");
  m.begin(kCatalogObj);
  m.put("<</Type/Catalog/Pages " + std::to_string(kPagesObj) + " 0 R>>\nendobj\n");

  const unsigned long long xref = m.pos();
  m.put("xref\n0 " + std::to_string(m.offsets.size()) + "\n0000000000 65535 f \n");
  char entry[32];
  for (std::size_t i = 1; i < m.offsets.size(); ++i) {
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", m.offsets[i]);
    m.put(entry);
  }
  m.put("trailer\n<</Size " + std::to_string(m.offsets.size()) + "/Root " +
        std::to_string(kCatalogObj) + " 0 R/Info " + std::to_string(kInfoObj) +
        " 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  m.flush();
  return !m.failed;
}

bool PdfWriter::ok() const { return !impl_->failed; }
std::string PdfWriter::ErrorText() const { return impl_->error; }

}  // namespace printsys::render
