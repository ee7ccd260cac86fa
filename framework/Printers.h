// The application-wide printer object: the current printer, its device-mode
// block, its device context, its canvas and its jobs.
#pragma once

#include <memory>

#include "framework/Classes.h"
#include "printsys/types.h"

namespace framework {

constexpr int PRINTER_NAME_CHARS = 512;  // the size of GetPrinter's name buffers

class TPrinter;

class TFont {
 public:
  const String& Name() const { return name_; }
  void Name(const String& Value) { name_ = Value; }
  // Points. Size and Height are two views of one value: Height is the
  // character height in device pixels, negative, at PixelsPerInch.
  int Size() const;
  void Size(int Value);
  int Height() const { return height_; }
  void Height(int Value) {
    height_ = Value;
    pointSize_ = 0;
  }
  int PixelsPerInch() const { return pixelsPerInch_; }
  // Keeps the point size: Height is rescaled to the new resolution.
  void PixelsPerInch(int Value);
  bool Bold() const { return bold_; }
  void Bold(bool Value) { bold_ = Value; }

 private:
  String name_ = u"IPAPGothic";
  int height_ = -13;
  int pixelsPerInch_ = 96;
  int pointSize_ = 0;  // the size last set in points; 0 after Height was set
  bool bold_ = false;
};

class TCanvas {
 public:
  explicit TCanvas(TPrinter& Owner) : printer_(Owner) {}
  TFont& Font() { return font_; }
  // The printer's device context.
  printsys::HDC Handle();
  // Draws Text with its cell's top-left corner at (X, Y), in logical units.
  void TextOut(int X, int Y, const String& Text);
  // The height of a line of text in the canvas font, in logical units.
  int TextHeight(const String& Text);
  int TextWidth(const String& Text);
  // Makes the canvas font the device context's font.
  void SelectFont();

 private:
  TPrinter& printer_;
  TFont font_;
};

class TPrinter : public TObject {
 public:
  TPrinter();
  ~TPrinter() override;
  String ClassName() const override { return u"TPrinter"; }

  // The installed printers in the spooler's order, hidden ones included;
  // enumerated afresh on every call.
  const TStringList& Printers();
  // Reading makes the default printer current when none is.
  int PrinterIndex();
  // -1: the default printer; a position: that printer with a fresh block of
  // the driver's defaults (the current position changes nothing); other
  // values raise EPrinter.
  void PrinterIndex(int Value);
  // Whether Name is the current printer as of the last enumeration; asks the
  // spooler nothing.
  bool IsCurrent(const String& Name) const { return index_ >= 0 && current_ == Name; }

  // Copies the current printer's names into three buffers of
  // PRINTER_NAME_CHARS characters and gives the handle of its block.
  void GetPrinter(printsys::WCHAR* ADevice, printsys::WCHAR* ADriver, printsys::WCHAR* APort,
                  printsys::HGLOBAL& ADeviceMode);
  // Makes the named printer current. A handle other than the one held is
  // adopted (the held block is freed); zero builds a fresh block. Virtual so a
  // printer object installed with framework::SetPrinter can watch the switch.
  virtual void SetPrinter(const printsys::WCHAR* ADevice, const printsys::WCHAR* ADriver,
                          const printsys::WCHAR* APort, printsys::HGLOBAL ADeviceMode);

  // A device context of the current printer and its block.
  printsys::HDC Handle();
  TCanvas& Canvas() { return *canvas_; }

  String Title;
  // Jobs: one at a time; switching printers while one runs raises EPrinter.
  void BeginDoc();
  void EndDoc();
  void Abort();
  void NewPage();
  bool Printing() const { return printing_; }
  int PageNumber() const { return pageNumber_; }
  int PageWidth();   // printable width, device pixels
  int PageHeight();  // printable height, device pixels
  // Where the last finished job went (a file for virtual printers).
  std::string LastJobDestination() const { return lastDestination_; }
  // What the user should know of that job ("" when nothing): it waits on a stopped queue.
  std::string LastJobNotice() const { return lastNotice_; }

  // The held block.
  printsys::HGLOBAL DeviceModeHandle() const { return devMode_; }

 private:
  // False when the spooler could not answer (the list is then the last one).
  bool refreshPrinters();
  void makeCurrent(int Index, bool FreshBlock);
  void setToDefault();
  void freshBlock();
  void releaseDC();
  void checkNotPrinting(const char16_t* What) const;
  // What, naming the printer and the print system's reason when it gives one.
  String jobError(const char16_t* What) const;

  TStringList printers_;
  int index_ = -1;
  String current_;  // the current printer's name
  String driver_, port_;
  printsys::HGLOBAL devMode_ = nullptr;
  printsys::HDC dc_ = nullptr;
  std::unique_ptr<TCanvas> canvas_;
  bool printing_ = false;
  int pageNumber_ = 0;
  std::string lastDestination_;
  std::string lastNotice_;
};

// The process's printer object, created on first use.
TPrinter* Printer();
// Frees the printer object (and its block); the next Printer() builds a new one.
void ResetPrinter();
// Makes NewPrinter the process's printer object and returns the previous one
// (null if none was made yet).
std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> NewPrinter);

// The main window's handle, owner of the driver's property sheet.
printsys::HWND MainWindowHandle();
void SetMainWindowHandle(printsys::HWND Handle);

}  // namespace framework
