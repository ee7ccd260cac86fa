/*
 * Keeps one shared printer on top of the spooler and device-context calls, with a canvas and font
 * that draw on it. Choosing a printer sets its index, name and port together, and a settings block
 * belongs to that choice. Handle turns these into a device context when one is needed, and
 * drawing, measuring and page sizes go through it. BeginDoc freezes the choice and the context
 * until EndDoc or Abort.
 */
#include "framework/Printers.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "printsys/dc.h"
#include "printsys/memory.h"
#include "printsys/winspool.h"

namespace framework {
namespace {

using namespace printsys;

std::unique_ptr<TPrinter>& globalPrinter() {
  static std::unique_ptr<TPrinter> p;
  return p;
}

HWND& mainWindow() {
  static HWND h = nullptr;
  return h;
}

// dst must have room for PRINTER_NAME_CHARS characters. A longer name is cut to leave room for the
// closing zero, and a null dst is skipped.
void copyName(WCHAR* dst, const String& src) {
  if (!dst) return;
  std::size_t n = std::min<std::size_t>(src.size(), PRINTER_NAME_CHARS - 1);
  std::memcpy(dst, src.data(), n * sizeof(WCHAR));
  dst[n] = 0;
}

String fromBuffer(const WCHAR* s) {
  if (!s) return String();
  std::size_t n = 0;
  while (n < PRINTER_NAME_CHARS && s[n]) ++n;
  return String(s, n);
}

using BlockLock = printsys::BlockLock<DEVMODEW>;

// The spooler's default printer; empty when it names none or cannot answer.
String defaultPrinter() {
  // The first call passes no buffer and is expected to fail with the needed size. That size counts
  // the closing zero, hence the resize to chars - 1.
  DWORD chars = 0;
  if (GetDefaultPrinterW(nullptr, &chars) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      chars == 0)
    return String();
  String name(chars, u'\0');
  if (!GetDefaultPrinterW(name.data(), &chars) || chars == 0) return String();
  name.resize(chars - 1);
  return name;
}

// For a spooler call about Name that just failed. The print system failing
// (no answer in time, a back end that broke) is said with its reason, for
// the printer may well be fine; anything else is the printer.
EPrinter unusable(const String& Name) {
  const DWORD why = GetLastError();
  if (why != ERROR_TIMEOUT && why != ERROR_GEN_FAILURE)
    return EPrinter(u"Printer selected is not valid");
  return EPrinter(u"Printer '" + Name + u"' cannot be used: " + FromUtf8(LastErrorText()));
}

// The port of Name, open as Printer; the printer error when the spooler cannot say.
String portOf(const String& Name, HANDLE Printer) {
  DWORD needed = 0;
  // This call asks for the size. If it fails outright, needed stays 0 and the size test below
  // raises the printer error.
  GetPrinterW(Printer, 5, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (needed < sizeof(PRINTER_INFO_5W) || !GetPrinterW(Printer, 5, buffer.data(), needed, &needed))
    throw unusable(Name);
  PRINTER_INFO_5W rec;
  std::memcpy(&rec, buffer.data(), sizeof rec);
  const WCHAR* port = PrinterInfoString(buffer.data(), rec.pPortName);
  return port ? String(port) : String();
}

}  // namespace

// ---------------------------------------------------------------- TFont

int TFont::Size() const { return static_cast<int>(std::lround(-height_ * 72.0 / pixelsPerInch_)); }

void TFont::Size(int Value) {
  height_ = -static_cast<int>(std::lround(Value * static_cast<double>(pixelsPerInch_) / 72.0));
  pointSize_ = Value;
}

void TFont::PixelsPerInch(int Value) {
  if (Value <= 0 || Value == pixelsPerInch_) return;
  const int old = pixelsPerInch_;
  // The point size is what the user chose: a size set before the printer's
  // resolution was known must survive learning it.
  pixelsPerInch_ = Value;
  // Size 10 at 96 pixels per inch is height -13. At 600 it is worked out afresh as -83, where
  // scaling the rounded -13 would give -81.
  if (pointSize_ != 0) {
    Size(pointSize_);
  } else {
    height_ = static_cast<int>(std::lround(static_cast<double>(height_) * Value / old));
  }
}

// ---------------------------------------------------------------- TCanvas

HDC TCanvas::Handle() { return printer_.Handle(); }

void TCanvas::SelectFont() {
  // The context first: making it tells the font the printer's resolution.
  HDC dc = Handle();
  if (!SelectFontW(dc, font_.Name(), font_.Height(), font_.Bold(), false))
    throw EPrinter(u"The canvas font cannot be selected");
}

void TCanvas::TextOut(int X, int Y, const String& Text) {
  SelectFont();
  if (!TextOutW(printer_.Handle(), X, Y, Text.c_str(), static_cast<int>(Text.size())))
    throw EPrinter(u"Text cannot be drawn on the printer");
}

// Measuring goes through Handle, so it can choose the default printer or create the device
// context, and raise as they do.
int TCanvas::TextHeight(const String& Text) {
  SelectFont();
  SIZE s{};
  GetTextExtentPoint32W(Handle(), Text.c_str(), static_cast<int>(Text.size()), &s);
  return s.cy;
}

int TCanvas::TextWidth(const String& Text) {
  SelectFont();
  SIZE s{};
  GetTextExtentPoint32W(Handle(), Text.c_str(), static_cast<int>(Text.size()), &s);
  return s.cx;
}

// ---------------------------------------------------------------- TPrinter

TPrinter::TPrinter() : canvas_(std::make_unique<TCanvas>(*this)) {}

TPrinter::~TPrinter() {
  if (printing_ && dc_) AbortDoc(dc_);
  releaseDC();
  if (devMode_) GlobalFree(devMode_);
}

// Reads the last error, so it has to be called before any cleanup that could replace it, such as
// AbortDoc or releaseDC.
String TPrinter::jobError(const char16_t* What) const {
  String message = String(What) + u" (printer '" + current_ + u"')";
  const std::string why = LastErrorText();
  if (!why.empty()) message += u": " + FromUtf8(why);
  return message;
}

void TPrinter::checkNotPrinting(const char16_t* What) const {
  if (printing_) throw EPrinter(String(u"Printing in progress: cannot ") + What);
}

bool TPrinter::refreshPrinters() {
  std::vector<printsys::PrinterRecord> records;
  // A spooler that cannot answer leaves the last list as it was, so the
  // current position stays meaningful; one without printers empties it.
  if (!printsys::EnumeratePrinters(records)) return false;
  printers_.Clear();
  if (records.empty()) {
    index_ = -1;
    current_.clear();
    return true;
  }
  for (const printsys::PrinterRecord& r : records) printers_.Add(r.name);
  // The current printer keeps its identity when others come or go.
  if (!current_.empty()) {
    // A current printer that has disappeared keeps its name but gets index -1; unless it is listed
    // again, the next PrinterIndex call turns to the default.
    index_ = -1;
    for (int i = 0; i < printers_.Count(); ++i)
      if (printers_[i] == current_) index_ = i;
  }
  return true;
}

const TStringList& TPrinter::Printers() {
  if (!printing_) refreshPrinters();
  return printers_;
}

void TPrinter::setToDefault() {
  const String def = defaultPrinter();
  refreshPrinters();
  int found = -1;
  for (int i = 0; i < printers_.Count() && !def.empty(); ++i)
    if (printers_[i] == def) found = i;
  if (found < 0) throw EPrinter(u"There is no default printer currently selected");
  makeCurrent(found, true);
}

int TPrinter::PrinterIndex() {
  if (!printing_) refreshPrinters();
  if (index_ < 0) setToDefault();
  return index_;
}

void TPrinter::PrinterIndex(int Value) {
  if (Value == -1) {
    checkNotPrinting(u"change the printer");
    setToDefault();
    return;
  }
  if (!printing_) refreshPrinters();
  if (Value < 0 || Value >= printers_.Count()) throw EPrinter(u"Printer index out of range");
  // Choosing the current printer again is allowed during a job, so the check for printing comes
  // after this test.
  if (Value == index_ && !current_.empty()) return;
  checkNotPrinting(u"change the printer");
  makeCurrent(Value, true);
}

// The spooler is asked before any member changes, so a printer that cannot be opened leaves the
// old choice in place. With FreshBlock false the old settings block stays, and the caller has to
// deal with it.
void TPrinter::makeCurrent(int Index, bool FreshBlock) {
  const String name = printers_[Index];
  String port;
  {
    printsys::PrinterHandle printer(name.c_str());
    if (!printer.get()) throw unusable(name);
    port = portOf(name, printer.get());
  }
  releaseDC();
  index_ = Index;
  current_ = name;
  driver_.clear();  // enumerated printers carry no driver name
  port_ = port;
  if (FreshBlock) freshBlock();
}

// devMode_ is null from the moment the old block is freed until the new one is filled, so after a
// failure GetPrinter and Handle try again and hold no stale handle.
void TPrinter::freshBlock() {
  if (devMode_) GlobalFree(devMode_);
  devMode_ = nullptr;
  HGLOBAL mem = nullptr;
  bool ok = false;
  {
    printsys::PrinterHandle printer(current_.c_str());
    if (!printer.get()) throw unusable(current_);
    HANDLE h = printer.get();
    // A call without buffers returns the bytes needed, which can exceed sizeof(DEVMODEW) because
    // drivers may keep private data behind it.
    LONG size = DocumentPropertiesW(nullptr, h, current_.c_str(), nullptr, nullptr, 0);
    mem = size > 0 ? GlobalAlloc(GHND, static_cast<std::size_t>(size)) : nullptr;
    if (mem) {
      BlockLock lock(mem);
      ok = lock.get() && DocumentPropertiesW(nullptr, h, current_.c_str(), lock.get(), nullptr,
                                             DM_OUT_BUFFER) >= 0;
    }
  }
  if (!ok) {
    if (mem) GlobalFree(mem);
    throw EPrinter(u"The printer's settings cannot be read");
  }
  devMode_ = mem;
}

void TPrinter::GetPrinter(WCHAR* ADevice, WCHAR* ADriver, WCHAR* APort, HGLOBAL& ADeviceMode) {
  if (index_ < 0 || current_.empty()) PrinterIndex();
  if (!devMode_) freshBlock();
  copyName(ADevice, current_);
  copyName(ADriver, driver_);
  copyName(APort, port_);
  // This is the printer's own block and not a copy: the caller must not free it, and the handle is
  // dead once another block replaces it.
  ADeviceMode = devMode_;
}

// The driver and port arguments are ignored; makeCurrent looks the port up. A block other than
// devMode_ belongs to the printer on success, but still to the caller after an exception. A null
// block asks for fresh settings from the driver.
void TPrinter::SetPrinter(const WCHAR* ADevice, const WCHAR* /*ADriver*/, const WCHAR* /*APort*/,
                          HGLOBAL ADeviceMode) {
  const String device = fromBuffer(ADevice);
  const bool sameBlock = ADeviceMode != nullptr && ADeviceMode == devMode_;
  if (printing_) {
    if (device == current_ && sameBlock) return;
    throw EPrinter(u"Printing in progress: cannot change the printer");
  }
  // Handing back the current printer's own block switches nothing, so the
  // spooler need not be asked again.
  if (!(sameBlock && index_ >= 0 && device == current_)) {
    const bool listed = refreshPrinters();
    int found = -1;
    for (int i = 0; i < printers_.Count(); ++i)
      if (printers_[i] == device) found = i;
    // Not in a list that could not be read afresh is no verdict on the printer.
    if (found < 0) throw listed ? EPrinter(u"Printer selected is not valid") : unusable(device);
    if (found != index_ || current_ != device) makeCurrent(found, false);
  }
  releaseDC();  // the block may have changed in place
  if (sameBlock) return;
  if (ADeviceMode) {
    if (devMode_) GlobalFree(devMode_);
    devMode_ = ADeviceMode;
  } else {
    freshBlock();
  }
}

// Does nothing during a job, so EndDoc and Abort clear printing_ before they call it.
void TPrinter::releaseDC() {
  if (dc_ && !printing_) {
    DeleteDC(dc_);
    dc_ = nullptr;
  }
}

HDC TPrinter::Handle() {
  if (printing_) return dc_;
  if (index_ < 0 || current_.empty()) PrinterIndex();
  if (!devMode_) freshBlock();
  BlockLock lock(devMode_);
  // Outside a job the settings are applied again at each call, since the block may have been
  // edited through the handle GetPrinter gave out. If the context refuses them, a new one is made.
  if (dc_ && !ResetDCW(dc_, lock.get())) releaseDC();
  if (!dc_) dc_ = CreateDCW(driver_.c_str(), current_.c_str(), port_.c_str(), lock.get());
  if (!dc_) throw unusable(current_);
  canvas_->Font().PixelsPerInch(GetDeviceCaps(dc_, LOGPIXELSY));
  return dc_;
}

int TPrinter::PageWidth() { return GetDeviceCaps(Handle(), HORZRES); }
int TPrinter::PageHeight() { return GetDeviceCaps(Handle(), VERTRES); }

void TPrinter::BeginDoc() {
  checkNotPrinting(u"start another job");
  HDC dc = Handle();
  DOCINFOW info{};
  info.cbSize = sizeof info;
  info.lpszDocName = Title.c_str();
  if (StartDocW(dc, &info) <= 0) throw EPrinter(jobError(u"The print job cannot be started"));
  printing_ = true;
  pageNumber_ = 1;
  if (StartPage(dc) <= 0) {
    const String message = jobError(u"The print job cannot be started");
    AbortDoc(dc);
    printing_ = false;
    throw EPrinter(message);
  }
}

void TPrinter::NewPage() {
  if (!printing_) throw EPrinter(u"Printer is not currently printing");
  // After a failure the job is still open, so the caller has to finish it with Abort or EndDoc.
  if (EndPage(dc_) <= 0 || StartPage(dc_) <= 0)
    throw EPrinter(jobError(u"A new page cannot be started"));
  ++pageNumber_;
}

void TPrinter::EndDoc() {
  if (!printing_) throw EPrinter(u"Printer is not currently printing");
  // Cleared first, so that releaseDC works and the printer can be used again even if delivery
  // failed. The error text, destination and notice are fetched while dc_ still exists.
  printing_ = false;
  bool ok = printsys::EndDoc(dc_) > 0;
  const String message = ok ? String() : jobError(u"The print job could not be delivered");
  lastDestination_ = ok ? printsys::LastJobDestination(dc_) : std::string();
  lastNotice_ = ok ? printsys::LastJobNotice(dc_) : std::string();
  releaseDC();
  if (!ok) throw EPrinter(message);
}

void TPrinter::Abort() {
  if (!printing_) return;
  AbortDoc(dc_);
  printing_ = false;
  releaseDC();
}

// The object is made on first use and stays owned here, so callers must not delete it, and the
// pointer dies with ResetPrinter.
TPrinter* Printer() {
  auto& p = globalPrinter();
  if (!p) p = std::make_unique<TPrinter>();
  return p.get();
}

void ResetPrinter() { globalPrinter().reset(); }

// The previous printer goes to the caller, who then owns it; it is null if none was made. Passing
// null lets the next Printer call make a new one.
std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> NewPrinter) {
  std::swap(globalPrinter(), NewPrinter);
  return NewPrinter;
}

HWND MainWindowHandle() { return mainWindow(); }
void SetMainWindowHandle(HWND Handle) { mainWindow() = Handle; }

}  // namespace framework
