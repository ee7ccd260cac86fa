// Jobs and text on a device context: pages go to the renderer, the finished
// document to the back end's job output.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "printsys/dc.h"
#include "printsys/dc_internal.h"
#include "printsys/render/renderer.h"
#include "printsys/text.h"
#include "printsys/winspool.h"
#include "printsys/winspool_internal.h"

namespace printsys {
namespace {

// Paper size in points, in the orientation of the block.
void paperPoints(const DeviceContext& dc, double& w, double& h) {
  // The block holds the paper in tenths of a millimetre, 254 to the inch: A4 at 2100 by 2970 gives
  // about 595.3 by 841.9 points. The stored size is the upright one, so landscape swaps the sides
  // here.
  const auto* b = reinterpret_cast<const DEVMODEW*>(dc.block.data());
  w = b->dmPaperWidth / 254.0 * 72.0;
  h = b->dmPaperLength / 254.0 * 72.0;
  if (b->dmOrientation == DMORIENT_LANDSCAPE) std::swap(w, h);
}

// Device coordinates start at the corner of the printable area; adding the physical offset makes
// them count from the paper's edge. With an offset of 100 at 600 dpi, x = 0 lands at 12 points.
double devToPtX(const DeviceContext& dc, double x) {
  return (dc.metrics.physicalOffsetX + x) * 72.0 / dc.metrics.logPixelsX;
}

double devToPtY(const DeviceContext& dc, double y) {
  return (dc.metrics.physicalOffsetY + y) * 72.0 / dc.metrics.logPixelsY;
}

// The font's em size in points for the context's font height and mapping.
double fontSizePt(const DeviceContext& dc) {
  // The sign only says which height is meant, so the length is converted without it and the sign
  // is tested afterwards.
  double px = LogicalToDeviceLengthY(dc, std::abs(dc.fontHeight));
  double pt = px * 72.0 / dc.metrics.logPixelsY;
  if (dc.fontHeight > 0) {
    // A positive height is the whole cell; scale to the em size.
    render::FontMetricsPt m = render::MeasureFont(dc.fontFace, 100.0, dc.fontBold, dc.fontItalic);
    // Measuring at 100 points gives the ratio of cell to em. A cell of 12 points in a font whose
    // height measures 120 becomes an em of 10 points.
    if (m.height > 0) pt = pt * 100.0 / m.height;
  }
  return pt;
}

// The way back for measurements: points to device pixels, then divided by the pixels one logical
// unit covers. A scale of zero leaves device pixels rather than dividing by it.
double ptToLogicalY(const DeviceContext& dc, double pt) {
  double px = pt * dc.metrics.logPixelsY / 72.0;
  double scale = LogicalToDeviceLengthY(dc, 1.0);
  return scale > 0 ? px / scale : px;
}

double ptToLogicalX(const DeviceContext& dc, double pt) {
  double px = pt * dc.metrics.logPixelsX / 72.0;
  // Only the anisotropic mode scales widths here. The absolute value keeps widths positive when
  // the axis is mirrored.
  double scale = dc.mapMode == MM_ANISOTROPIC
                     ? std::fabs(static_cast<double>(dc.viewportExt.cx) / dc.windowExt.cx)
                     : 1.0;
  return scale > 0 ? px / scale : px;
}

// Without an open job there is nothing to set and that counts as success: the font stays in the
// context's fields, and StartPage applies it.
bool applyFont(DeviceContext& dc) {
  if (!dc.renderer) return true;
  return dc.renderer->SetFont(dc.fontFace, fontSizePt(dc), dc.fontBold, dc.fontItalic);
}

// Why the job's drawing or output failed: the output's own reason first, since
// a write the output refused is what stops the renderer.
std::string failureText(const DeviceContext& dc) {
  std::string text = dc.output ? dc.output->FailureText() : std::string();
  if (text.empty() && dc.renderer) text = dc.renderer->ErrorText();
  return text;
}

// Marks the open job as failed with Why (the first failure counts).
void jobFailed(DeviceContext& dc, const std::string& Why) {
  // A non-empty jobFailure is itself the mark EndDoc looks for, so an empty reason is replaced by
  // a general one. Without an open job nothing is recorded.
  if (dc.jobNumber > 0 && dc.jobFailure.empty())
    dc.jobFailure = Why.empty() ? "a drawing call failed" : Why;
}

// A drawing call the renderer refused: the reason goes with the error code.
BOOL rendererFailed(DeviceContext& dc) {
  const std::string why = failureText(dc);
  jobFailed(dc, why);
  SetLastError(ERROR_GEN_FAILURE, why);
  return FALSE;
}

int nextJobNumber() {
  static int n = 0;
  return ++n;
}

}  // namespace

// What counts is the driver's supported fields, not the block's own: a setting the printer lacks
// is ignored even when the block carries a value. Zero or negative copies become 1.
DocumentLayout LayoutOf(const DEVMODEW& Block, const Driver& D) {
  const DWORD f = D.SupportedFields();
  DocumentLayout l;
  if (f & DM_COPIES) l.copies = std::max<int>(1, Block.dmCopies);
  l.collate = (f & DM_COLLATE) && Block.dmCollate == DMCOLLATE_TRUE;
  l.duplex =
      (f & DM_DUPLEX) && (Block.dmDuplex == DMDUP_VERTICAL || Block.dmDuplex == DMDUP_HORIZONTAL);
  return l;
}

// Opens the output first, then a renderer that writes to it, and returns the job number, or 0 on
// failure. A context holds one job at a time.
int StartDocW(HDC hdc, const DOCINFOW* Info) {
  return spooler::Guarded<int>(0, [&]() -> int {
    DeviceContext* dc = LookupDC(hdc);
    if (!dc || dc->jobNumber > 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    JobTicket ticket;
    ticket.printer = dc->driver->PrinterName();
    ticket.title = Info && Info->lpszDocName ? std::u16string(Info->lpszDocName) : std::u16string();
    ticket.devmode = dc->block;
    ticket.layout = LayoutOf(*reinterpret_cast<const DEVMODEW*>(dc->block.data()), *dc->driver);
    SetLastError(ERROR_SUCCESS);  // a back end that fails without a reason leaves none stale
    std::unique_ptr<JobOutput> out = CurrentBackend().OpenJob(ticket);
    if (!out) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_GEN_FAILURE);
      return 0;
    }
    // A spooler that makes the copies itself is sent one.
    DocumentLayout drawn = ticket.layout;
    // The ticket, already handed over, keeps the full count: for 3 copies such a back end reads 3
    // in the ticket and receives the pages once.
    if (!out->HoldsCopies()) drawn.copies = 1;
    std::unique_ptr<render::PageRenderer> renderer;
    try {
      renderer = render::CreateRenderer(out->Format(), *out, drawn, ticket.title);
    } catch (...) {
      // The drawing library could not start: the job is dropped, and the
      // guard reports why.
      out->Abort();
      throw;
    }
    if (!renderer) {
      out->Abort();
      SetLastError(ERROR_GEN_FAILURE);
      return 0;
    }
    // The context takes the job only when both parts exist, so the failures above leave it without
    // one. Moving the pointer does not move the output object, so the renderer's reference to it
    // stays valid.
    dc->output = std::move(out);
    dc->renderer = std::move(renderer);
    dc->title = ticket.title;
    // A failure left from the previous job would make EndDoc refuse this one.
    dc->jobFailure.clear();
    dc->jobNumber = nextJobNumber();
    dc->inPage = false;
    return dc->jobNumber;
  });
}

int StartPage(HDC hdc) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || dc->jobNumber <= 0 || dc->inPage) return 0;
  double w, h;
  paperPoints(*dc, w, h);
  // The font is applied again at each page start, which also brings in one selected before the job
  // was opened. inPage is set only once both calls succeed.
  if (!dc->renderer->BeginPage(w, h) || !applyFont(*dc)) return rendererFailed(*dc);
  dc->inPage = true;
  return 1;
}

int EndPage(HDC hdc) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || !dc->inPage) return 0;
  // Cleared before the renderer is asked, so that EndDoc does not end the same page again after a
  // failure.
  dc->inPage = false;
  return dc->renderer->EndPage() ? 1 : rendererFailed(*dc);
}

// Delivers the document only if no call marked the job as failed and both renderer and output
// finish. Past the first check the job is closed either way, and a new one may start.
int EndDoc(HDC hdc) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || dc->jobNumber <= 0) return 0;
  if (!dc->jobFailure.empty()) {
    // What was drawn is not what was asked for: nothing is delivered.
    SetLastError(ERROR_GEN_FAILURE, dc->jobFailure + "; nothing was delivered");
    AbortDoc(hdc);
    dc->lastDestination.clear();
    return 0;
  }
  bool ok = true;
  // A page still open is ended here, so a missing EndPage does not lose it.
  if (dc->inPage) ok = dc->renderer->EndPage();
  dc->inPage = false;
  // Finish stands left of the && so that it runs even when ending the page failed.
  ok = dc->renderer->Finish() && ok;
  if (ok) {
    // The renderer writes to the output, so it goes before the output is completed.
    dc->renderer.reset();
    ok = dc->output->Finish();
    if (!ok) SetLastError(ERROR_WRITE_FAULT, dc->output->FailureText());
  } else {
    // The reason must be read before the reset, since it may come from the renderer.
    SetLastError(ERROR_GEN_FAILURE, failureText(*dc));
    dc->renderer.reset();
    dc->output->Abort();
  }
  // Both texts are copied out while the output still exists; the Last... calls answer from these
  // copies.
  dc->lastDestination = ok ? dc->output->Destination() : std::string();
  dc->lastNotice = ok ? dc->output->Notice() : std::string();
  dc->output.reset();
  dc->jobNumber = 0;
  return ok ? 1 : 0;
}

int AbortDoc(HDC hdc) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || dc->jobNumber <= 0) return 0;
  // Same order as in EndDoc: the renderer goes while the output it refers to is still there.
  dc->renderer.reset();
  dc->output->Abort();
  dc->output.reset();
  dc->inPage = false;
  dc->jobNumber = 0;
  return 1;
}

std::string LastJobDestination(HDC hdc) {
  DeviceContext* dc = LookupDC(hdc);
  return dc ? dc->lastDestination : std::string();
}

std::string LastJobNotice(HDC hdc) {
  DeviceContext* dc = LookupDC(hdc);
  return dc ? dc->lastNotice : std::string();
}

BOOL SelectFontW(HDC hdc, const std::u16string& Face, int HeightLogical, bool Bold, bool Italic) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return FALSE;
  // Refused before any field changes, so the former font stays selected. An open job is marked
  // failed, or its text would come out in that former font.
  if (HeightLogical == 0) {
    const std::string why = "the font '" + Utf16ToUtf8(Face) +
                            "' has no height at the printer's resolution (" +
                            std::to_string(dc->metrics.logPixelsY) + " dpi)";
    jobFailed(*dc, why);
    SetLastError(ERROR_INVALID_PARAMETER, why);
    return FALSE;
  }
  dc->fontFace = Face;
  dc->fontHeight = HeightLogical;
  dc->fontBold = Bold;
  dc->fontItalic = Italic;
  if (applyFont(*dc)) return TRUE;
  jobFailed(*dc, failureText(*dc));
  return FALSE;
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* Metrics) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || !Metrics) return FALSE;
  double size = fontSizePt(*dc);
  // With a job open the renderer answers for the font it has set; otherwise the font is measured
  // on its own, so metrics are available before StartDocW.
  render::FontMetricsPt m =
      dc->renderer ? dc->renderer->Metrics()
                   : render::MeasureFont(dc->fontFace, size, dc->fontBold, dc->fontItalic);
  Metrics->tmAscent = static_cast<LONG>(std::lround(ptToLogicalY(*dc, m.ascent)));
  Metrics->tmDescent = static_cast<LONG>(std::lround(ptToLogicalY(*dc, m.descent)));
  // Added from the rounded parts so the three always agree: 10.4 and 3.4 give 10 + 3 = 13, where
  // rounding the sum would give 14.
  Metrics->tmHeight = Metrics->tmAscent + Metrics->tmDescent;
  Metrics->tmExternalLeading = static_cast<LONG>(std::lround(ptToLogicalY(*dc, m.lineGap)));
  Metrics->tmAveCharWidth = static_cast<LONG>(std::lround(ptToLogicalX(*dc, m.averageCharWidth)));
  return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR Text, int Count) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return FALSE;
  // A null Text is accepted with a Count of 0. Any other misuse marks an open job as failed, so
  // EndDoc will deliver nothing.
  if (!dc->inPage || Count < 0 || (Count > 0 && !Text)) {
    jobFailed(*dc, "text was drawn outside a page or with no text");
    return FALSE;
  }
  std::u16string s(Text ? Text : u"", static_cast<std::size_t>(Count));
  // Logical units become device units by the mapping mode, then points from the paper's edge.
  double px = devToPtX(*dc, LogicalToDeviceX(*dc, x));
  double py = devToPtY(*dc, LogicalToDeviceY(*dc, y));
  return dc->renderer->DrawText(px, py, s) ? TRUE : rendererFailed(*dc);
}

BOOL GetTextPrefixWidthsW(HDC hdc, LPCWSTR Text, int Count, int* Widths) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || Count < 0 || (Count > 0 && (!Text || !Widths))) return FALSE;
  std::u16string s(Text ? Text : u"", static_cast<std::size_t>(Count));
  std::vector<double> ends;
  if (dc->renderer) {
    if (!dc->renderer->PrefixWidths(s, ends)) return rendererFailed(*dc);
  } else {
    render::MeasurePrefixWidths(dc->fontFace, fontSizePt(*dc), dc->fontBold, dc->fontItalic, s,
                                ends);
  }
  // Each entry is the width from the start of the text through unit i. A negative end is a marker
  // and is passed on as -1 before any scaling, which could otherwise round it to 0.
  for (int i = 0; i < Count; ++i)
    Widths[i] = ends[i] < 0 ? -1 : static_cast<int>(std::lround(ptToLogicalX(*dc, ends[i])));
  return TRUE;
}

BOOL TextOutPartW(HDC hdc, int x, int y, LPCWSTR Text, int Length, int First, int Count) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc) return FALSE;
  // Count is compared with what remains after First, because First + Count could overflow. For
  // Length 10 and First 7, a Count of 4 exceeds the remaining 3 and is refused.
  if (!dc->inPage || Length < 0 || First < 0 || Count < 0 || First > Length ||
      Count > Length - First || (Length > 0 && !Text)) {
    jobFailed(*dc, "text was drawn outside a page or outside its string");
    return FALSE;
  }
  std::u16string s(Text ? Text : u"", static_cast<std::size_t>(Length));
  double px = devToPtX(*dc, LogicalToDeviceX(*dc, x));
  double py = devToPtY(*dc, LogicalToDeviceY(*dc, y));
  // The renderer gets the whole string and the range, not a cut-out piece.
  if (!dc->renderer->DrawTextPart(px, py, s, static_cast<std::size_t>(First),
                                  static_cast<std::size_t>(Count)))
    return rendererFailed(*dc);
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR Text, int Count, SIZE* Size) {
  DeviceContext* dc = LookupDC(hdc);
  if (!dc || !Size || Count < 0 || (Count > 0 && !Text)) return FALSE;
  std::u16string s(Text ? Text : u"", static_cast<std::size_t>(Count));
  double size = fontSizePt(*dc);
  double w = dc->renderer
                 ? dc->renderer->TextWidth(s)
                 : render::MeasureText(dc->fontFace, size, dc->fontBold, dc->fontItalic, s);
  TEXTMETRICW tm{};
  GetTextMetricsW(hdc, &tm);
  Size->cx = static_cast<LONG>(std::lround(ptToLogicalX(*dc, w)));
  // The height is the font's, not the text's, so an empty string still has a full line height.
  Size->cy = tm.tmHeight;
  return TRUE;
}

}  // namespace printsys
