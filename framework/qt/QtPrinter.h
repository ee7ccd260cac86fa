// A component's settings on a QPrinter and back, for programs that use the
// component to choose settings and still print through Qt.
//
// What crosses: the printer (a CUPS queue by its queue name; a printer of the
// virtual spooler as PDF output to a file), the paper (a QPageSize by Qt's id
// when Qt knows the size, else by its size in millimetres under the printer's
// own paper name), orientation, copies, collation, duplex and colour mode.
// ApplyTo also sets the resolution, and the paper source where Qt has a value
// for the bin.
//
// What cannot cross:
// - Resolution and paper source go one way only: the component has no setter
//   for the resolution, and Qt on Linux neither lists a queue's trays nor
//   sends QPrinter::paperSource() to CUPS, so the job takes the queue's
//   default tray. Bins of the driver's own numbers (256 and above) have no Qt
//   value and are left as they are.
// - Duplex on PDF output: Qt keeps none for it (QPrinter::duplex() reads
//   DuplexNone), so ApplyTo's duplex reaches only a CUPS queue and ReadFrom
//   leaves the component's duplex as it is for a PDF QPrinter.
// - Colour mode on a CUPS queue: Qt draws grey pages for GrayScale but sends
//   no print-color-mode, so the job carries the queue's default.
// - A paper that the printer does not list: ReadFrom leaves the component's
//   paper as it is and returns false.
// - Qt's page ranges, margins, output bins and "print to file" for a CUPS
//   queue have no place among the component's settings.
#pragma once

#include <QString>

class QPrinter;

namespace zm {
class TzmSetPrinter;
}

namespace frameworkqt {

// Sets Printer to Component's printer and settings. For a printer of the
// virtual spooler, Printer writes PDF to PdfFile, else to PRINTER.pdf in the
// virtual spooler's spool folder (PRINTSYS_SPOOL_DIR or its default, made
// when missing). Raises std::runtime_error when no such folder is known or
// Qt does not see the CUPS queue, and
// what the component raises when its printer cannot be asked.
void ApplyTo(zm::TzmSetPrinter& Component, QPrinter& Printer, const QString& PdfFile = {});

// Takes Printer's paper (matched by size among the printer's papers),
// orientation, copies, collation, duplex and colour mode into Component (its bound printer stays).
// Returns false when a value did not cross (a paper the printer does not list, copies beyond its
// maximum); the others are still taken.
bool ReadFrom(zm::TzmSetPrinter& Component, const QPrinter& Printer);

}  // namespace frameworkqt
