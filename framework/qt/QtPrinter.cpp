#include "framework/qt/QtPrinter.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "printsys/backend.h"
#include "printsys/devmode.h"
#include "printsys/text.h"
#include "printsys/winspool.h"

namespace frameworkqt {
namespace {

QString qs(const std::u16string& S) {
  return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size()));
}

// The printer's papers: numbers and portrait sizes in tenths of a millimetre.
struct Paper {
  int number;
  printsys::POINT size;
};
std::vector<Paper> papersOf(const std::u16string& Device) {
  printsys::CapabilitiesView view(Device.c_str());
  std::vector<printsys::WORD> numbers;
  std::vector<printsys::POINT> sizes;
  if (!printsys::ReadCapabilityNumbers(Device.c_str(), printsys::DC_PAPERS, numbers) ||
      !printsys::ReadPaperSizes(Device.c_str(), sizes) || sizes.size() != numbers.size())
    return {};
  std::vector<Paper> out;
  for (std::size_t i = 0; i < numbers.size(); ++i) out.push_back({numbers[i], sizes[i]});
  return out;
}

// The device the component's settings are on: its own printer, or the
// default one while it names none.
std::u16string deviceOf(zm::TzmSetPrinter& C) {
  C.Copies();  // brings the printer object to the component's printer and settings
  printsys::WCHAR device[framework::PRINTER_NAME_CHARS], driver[framework::PRINTER_NAME_CHARS],
      port[framework::PRINTER_NAME_CHARS];
  printsys::HGLOBAL mode = nullptr;
  framework::Printer()->GetPrinter(device, driver, port, mode);
  return device;
}

// Bins that have a value in Qt's list, as Qt's own Windows engine maps them.
int qtSource(int Bin) {
  if (Bin >= 1 && Bin <= 11) return Bin - 1;
  if (Bin == 14) return QPrinter::Cassette;
  if (Bin == 15) return QPrinter::FormSource;
  return -1;
}

}  // namespace

void ApplyTo(zm::TzmSetPrinter& C, QPrinter& P, const QString& PdfFile) {
  const std::u16string name = deviceOf(C);
  if (printsys::BackendKind() == "cups") {
    P.setOutputFormat(QPrinter::NativeFormat);
    P.setPrinterName(qs(name));
    // Qt lists the queues itself; one it does not see must not print elsewhere.
    if (!P.isValid() || P.printerName() != qs(name))
      throw std::runtime_error("Qt does not see the CUPS queue '" + printsys::Utf16ToUtf8(name) +
                               "'");
  } else {
    QString file = PdfFile;
    if (file.isEmpty()) {
      const std::string dir = printsys::VirtualSpoolDir();
      if (dir.empty())
        throw std::runtime_error("no folder for the PDF of '" + printsys::Utf16ToUtf8(name) +
                                 "': set PRINTSYS_SPOOL_DIR or name a file");
      QDir().mkpath(QString::fromStdString(dir));
      file = QString::fromStdString(dir) + QLatin1Char('/') + qs(name) + QLatin1String(".pdf");
    }
    P.setOutputFormat(QPrinter::PdfFormat);
    P.setOutputFileName(file);
  }

  const int number = C.PaperNumber();
  for (const Paper& p : papersOf(name)) {
    if (p.number != number) continue;
    const QSizeF mm(p.size.x / 10.0, p.size.y / 10.0);
    // FuzzyMatch gives Qt's id when the size is one of Qt's (within its
    // tolerance); otherwise the size stays ours, under the printer's name.
    P.setPageSize(QPageSize(mm, QPageSize::Millimeter, qs(C.PaperName()), QPageSize::FuzzyMatch));
    break;
  }
  P.setPageOrientation(C.Orientation() == zm::poLandscape ? QPageLayout::Landscape
                                                          : QPageLayout::Portrait);
  P.setCopyCount(C.Copies());
  P.setCollateCopies(C.Collate() == printsys::DMCOLLATE_TRUE);
  switch (C.Duplex()) {
    case printsys::DMDUP_VERTICAL:
      P.setDuplex(QPrinter::DuplexLongSide);
      break;
    case printsys::DMDUP_HORIZONTAL:
      P.setDuplex(QPrinter::DuplexShortSide);
      break;
    default:
      P.setDuplex(QPrinter::DuplexNone);
      break;
  }
  P.setColorMode(C.Color() == printsys::DMCOLOR_COLOR ? QPrinter::Color : QPrinter::GrayScale);
  // YResolution is the resolution along the page's width.
  if (const int dpi = C.YResolution(); dpi > 0) P.setResolution(dpi);
  if (const int source = qtSource(C.BinNumber()); source >= 0)
    P.setPaperSource(static_cast<QPrinter::PaperSource>(source));
}

bool ReadFrom(zm::TzmSetPrinter& C, const QPrinter& P) {
  bool all = true;
  const QSizeF mm = P.pageLayout().pageSize().size(QPageSize::Millimeter);
  bool found = false;
  for (const Paper& p : papersOf(deviceOf(C))) {
    // Within half a millimetre: Qt keeps sizes in points.
    if (std::abs(p.size.x / 10.0 - mm.width()) <= 0.5 &&
        std::abs(p.size.y / 10.0 - mm.height()) <= 0.5) {
      C.PaperNumber(p.number);
      found = true;
      break;
    }
  }
  all = all && found;
  C.Orientation(P.pageLayout().orientation() == QPageLayout::Landscape ? zm::poLandscape
                                                                       : zm::poPortrait);
  if (P.copyCount() <= C.MaxCopies())
    C.Copies(P.copyCount());
  else
    all = false;
  C.Collate(P.collateCopies() ? printsys::DMCOLLATE_TRUE : printsys::DMCOLLATE_FALSE);
  // Qt keeps no duplex for PDF output (it always reads DuplexNone there), so
  // the component's own stays.
  if (P.outputFormat() == QPrinter::NativeFormat) {
    switch (P.duplex()) {
      case QPrinter::DuplexLongSide:
        C.Duplex(printsys::DMDUP_VERTICAL);
        break;
      case QPrinter::DuplexShortSide:
        C.Duplex(printsys::DMDUP_HORIZONTAL);
        break;
      default:
        C.Duplex(printsys::DMDUP_SIMPLEX);
        break;
    }
  }
  C.Color(P.colorMode() == QPrinter::Color ? printsys::DMCOLOR_COLOR
                                           : printsys::DMCOLOR_MONOCHROME);
  return all;
}

}  // namespace frameworkqt
