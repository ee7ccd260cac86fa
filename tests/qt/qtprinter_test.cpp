#include "framework/qt/QtPrinter.h"

#include <QPainter>
#include <QPrinter>

#include <cstdlib>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "component/zmSetPrinter.h"
#include "printsys/devmode.h"
#include "tests/support/printsys_fixture.h"

using namespace frameworkqt;
using namespace printsys;

namespace {

struct Settings {
  const char16_t* paper;
  zm::TPrinterOrientation orientation;
  int copies, collate, duplex, color, bin;
  // What Qt and the printed PDF must show.
  QPageSize::PageSizeId pageId;
  double pdfWidth, pdfHeight;  // points

  QPrinter::PaperSource qtSource;
};

void PrintTo(const Settings& S, std::ostream* Os) {
  *Os << std::string(S.paper, S.paper + std::char_traits<char16_t>::length(S.paper))
      << (S.orientation == zm::poLandscape ? " landscape" : " portrait") << " copies " << S.copies;
}

// Label is a size Qt has no id for; Letter and A4 are Qt's own.
const Settings kCases[] = {
    {u"A4", zm::poPortrait, 1, DMCOLLATE_FALSE, DMDUP_SIMPLEX, DMCOLOR_MONOCHROME, 7, QPageSize::A4,
     595.3, 841.9, QPrinter::Auto},
    {u"Letter", zm::poLandscape, 3, DMCOLLATE_TRUE, DMDUP_VERTICAL, DMCOLOR_COLOR, 1,
     QPageSize::Letter, 792, 612, QPrinter::Upper},
    {u"Label", zm::poPortrait, 2, DMCOLLATE_FALSE, DMDUP_HORIZONTAL, DMCOLOR_COLOR, 2,
     QPageSize::Custom, 218.3, 348.7, QPrinter::Lower},
    {u"Label", zm::poLandscape, 5, DMCOLLATE_TRUE, DMDUP_SIMPLEX, DMCOLOR_MONOCHROME, 7,
     QPageSize::Custom, 348.7, 218.3, QPrinter::Auto},
};

class QtPrinterSettings : public testing::TestWithParam<Settings> {
 protected:
  void SetUp() override {
    testsupport::InstallPrinters(testsupport::Description("Full", {R"({"name": "Full",
          "papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970},
                     {"number": 1, "name": "Letter", "width": 2159, "height": 2794},
                     {"number": 300, "name": "Label", "width": 770, "height": 1230}],
          "fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_DEFAULTSOURCE",
                     "DM_COLOR", "DM_DUPLEX", "DM_COLLATE"],
          "bins": [{"number": 7, "name": "Auto"}, {"number": 1, "name": "Upper"},
                   {"number": 2, "name": "Lower"}],
          "resolution": [600, 300], "maxCopies": 99})"}));
  }
  void set(zm::TzmSetPrinter& C, const Settings& S) {
    C.PrinterName(u"Full");
    ASSERT_TRUE(C.SetPaperName(S.paper));
    C.Orientation(S.orientation);
    C.Copies(S.copies);
    C.Collate(S.collate);
    C.Duplex(S.duplex);
    C.Color(S.color);
    C.BinNumber(S.bin);
  }
};

// A page painted on a QPrinter set by ApplyTo comes out as a PDF of the
// component's paper and orientation, and the QPrinter holds the other settings.
TEST_P(QtPrinterSettings, ApplyToPrintsWithTheSettings) {
  const Settings& s = GetParam();
  zm::TzmSetPrinter c(nullptr);
  set(c, s);
  const std::string file = testsupport::TempDir() + "/page.pdf";
  QPrinter printer;
  ApplyTo(c, printer, QString::fromStdString(file));

  EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
  EXPECT_EQ(printer.pageLayout().pageSize().id(), s.pageId);
  EXPECT_EQ(printer.copyCount(), s.copies);
  EXPECT_EQ(printer.collateCopies(), s.collate == DMCOLLATE_TRUE);
  // Qt keeps no duplex for PDF output.
  EXPECT_EQ(printer.duplex(), QPrinter::DuplexNone);
  EXPECT_EQ(printer.colorMode(), s.color == DMCOLOR_COLOR ? QPrinter::Color : QPrinter::GrayScale);
  EXPECT_EQ(printer.resolution(), 600);
  EXPECT_EQ(printer.paperSource(), s.qtSource);

  QPainter painter;
  ASSERT_TRUE(painter.begin(&printer));
  painter.drawText(QPointF(20, 40), QStringLiteral("page"));
  ASSERT_TRUE(painter.end());
  const auto info = testsupport::RunShell("pdfinfo '" + file + "'");
  ASSERT_EQ(info.status, 0) << info.out;
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(info.out, m, std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)")))
      << info.out;
  // pdfinfo rounds some sizes to whole points.
  EXPECT_NEAR(std::stod(m[1]), s.pdfWidth, 0.5) << info.out;
  EXPECT_NEAR(std::stod(m[2]), s.pdfHeight, 0.5) << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex(R"(Page rot:\s+0\n)"))) << info.out;
}

// ReadFrom on a QPrinter set by ApplyTo gives another component the same
// settings.
TEST_P(QtPrinterSettings, ReadFromGivesTheSettingsBack) {
  const Settings& s = GetParam();
  zm::TzmSetPrinter from(nullptr);
  set(from, s);
  QPrinter printer;
  ApplyTo(from, printer, QString::fromStdString(testsupport::TempDir() + "/x.pdf"));

  zm::TzmSetPrinter to(nullptr);
  to.PrinterName(u"Full");
  // Start from settings unlike every case's.
  ASSERT_TRUE(to.SetPaperName(u"A4"));
  to.Copies(9);
  to.Orientation(s.orientation == zm::poLandscape ? zm::poPortrait : zm::poLandscape);
  to.Collate(s.collate == DMCOLLATE_TRUE ? DMCOLLATE_FALSE : DMCOLLATE_TRUE);
  const int otherDuplex = s.duplex == DMDUP_SIMPLEX ? DMDUP_VERTICAL : DMDUP_SIMPLEX;
  to.Duplex(otherDuplex);
  to.Color(s.color == DMCOLOR_COLOR ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR);
  if (std::u16string(s.paper) == u"A4") ASSERT_TRUE(to.SetPaperName(u"Label"));

  EXPECT_TRUE(ReadFrom(to, printer));
  EXPECT_EQ(to.PaperName(), std::u16string(s.paper));
  EXPECT_EQ(to.Orientation(), s.orientation);
  EXPECT_EQ(to.Copies(), s.copies);
  EXPECT_EQ(to.Collate(), s.collate);
  EXPECT_EQ(to.Duplex(), otherDuplex) << "a PDF QPrinter's duplex (always none) was taken";
  EXPECT_EQ(to.Color(), s.color);
}

INSTANTIATE_TEST_SUITE_P(Table, QtPrinterSettings, testing::ValuesIn(kCases));

// Without a file named, a virtual printer's PDF goes to its spool folder; a
// component that names no printer is on the default one; a paper the printer
// does not list is refused by ReadFrom and the paper stays.
TEST_F(QtPrinterSettings, SpoolFolderDefaultPrinterAndUnlistedPaper) {
  zm::TzmSetPrinter c(nullptr);
  c.PrinterName(u"");
  ASSERT_TRUE(c.SetPaperName(u"Label"));
  const std::string spool = testsupport::TempDir() + "/spool";
  setenv("PRINTSYS_SPOOL_DIR", spool.c_str(), 1);
  QPrinter printer;
  ApplyTo(c, printer);
  zm::TzmSetPrinter fresh(nullptr);  // never given a printer
  QPrinter freshPrinter;
  ApplyTo(fresh, freshPrinter);
  unsetenv("PRINTSYS_SPOOL_DIR");
  EXPECT_EQ(freshPrinter.outputFileName().toStdString(), spool + "/Full.pdf");
  EXPECT_EQ(printer.outputFileName().toStdString(), spool + "/Full.pdf");
  EXPECT_EQ(printer.pageLayout().pageSize().size(QPageSize::Millimeter), QSizeF(77, 123));

  printer.setPageSize(QPageSize(QPageSize::A3));
  printer.setCopyCount(4);
  EXPECT_FALSE(ReadFrom(c, printer));
  EXPECT_EQ(c.PaperName(), u"Label");
  EXPECT_EQ(c.Copies(), 4);
}

}  // namespace
