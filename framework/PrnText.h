// The printer's text channel: a text variable bound to the printer object.
// Opening it for writing starts a job titled with the printer's Title; each
// line goes on the next line of the canvas in the canvas font, under whatever
// mapping the canvas has at that moment; closing it ends the job. Every
// failure is an EInOutError.
#pragma once

#include "framework/Printers.h"

namespace framework {

class TPrinterText {
 public:
  // Binds the channel to Printer (the process's printer object by default).
  explicit TPrinterText(TPrinter* Printer = nullptr);
  // A channel still open drops its job: nothing half-written reaches the printer.
  ~TPrinterText();
  TPrinterText(const TPrinterText&) = delete;
  TPrinterText& operator=(const TPrinterText&) = delete;

  // Opens for writing: starts the job. Raises EInOutError when the channel is
  // already open or the job cannot start (a job already running included).
  void Rewrite();
  // Writes Text at the current position; text reaching past the right edge of
  // the page (or of the mapped viewport) continues on the next line, as many
  // lines and pages as it needs. A line breaks after its last space that
  // fits, so words stay whole; a word wider than the line breaks where the
  // line is full, between characters. A tab moves to the next tab stop, one
  // every eight spaces' width from the line's left edge, and ends the line
  // when that stop is past the right edge.
  void Write(const String& Text);
  // Write, then move to the start of the next line.
  void WriteLn(const String& Text = String());
  // Ends the job. Raises EInOutError when the channel is not open or the job
  // could not be delivered; the channel is closed either way.
  void Close();

  bool IsOpen() const { return open_; }

 private:
  // Writes a piece of text without tabs, measured from one shaping.
  void writeRun(const String& Run);
  void tab(int Stop);
  int tabStop();
  // The largest logical x still inside the right edge.
  int lineRoom();
  void newLine();
  // Whether a line with its top at Y (logical) ends above the page's bottom.
  bool fits(int Y);
  // Starts the page a line is waiting for; pages start only when something
  // goes on them, so a job never ends with an empty page.
  void startPendingPage();
  // Moves the position right or down onto the printable area if the mapping
  // put it outside.
  void keepInsidePrintableArea();
  int lineHeight();
  int rightLimit();  // device pixels from the printable corner
  int bottomLimit();

  TPrinter* printer_;
  bool open_ = false;
  bool pending_ = false;  // the current line belongs on the next page
  int x_ = 0;             // logical units
  int y_ = 0;
  bool afterSpace_ = false;  // the line may break at x_: its last character is white space
};

}  // namespace framework
