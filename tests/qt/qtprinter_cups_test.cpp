// A QPrinter set by ApplyTo for a queue of the private CUPS server: the job
// the printer receives carries the component's settings.
#include <QApplication>
#include <QPainter>
#include <QPrinter>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "framework/qt/QtPrinter.h"
#include "printsys/devmode.h"
#include "tests/cups/cups_server.h"
#include "tests/cups/private_backend.h"

using namespace printsys;
using testsupport::CupsServer;

namespace {

// Each row sets up a component for the Office queue, carries its settings onto a QPrinter, prints
// one word and compares the attributes of the job that arrives with the row's values. The title
// becomes the document name, by which the job is looked up. The fixture installs the private CUPS
// backend for each row, while main registers the server once for the whole run.
struct QueueCase {
  const char* title;
  const char16_t* paper;
  int duplex, color, copies;
  const char *media, *sides;
};

class QtPrinterQueue : public testing::TestWithParam<QueueCase> {
 protected:
  // The shared printer is reset before the backend changes, here and in TearDown, so nothing it
  // holds from one backend is carried into the next.
  void SetUp() override {
    framework::ResetPrinter();
    InstallBackend(testsupport::PrivateCupsBackend());
  }
  void TearDown() override {
    framework::ResetPrinter();
    InstallBackend(nullptr);
  }
};

// The job names the queue's paper, sides and copies the component holds.
TEST_P(QtPrinterQueue, JobCarriesTheSettings) {
  const QueueCase& s = GetParam();
  zm::TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  ASSERT_TRUE(c.SetPaperName(s.paper));
  c.Duplex(s.duplex);
  c.Color(s.color);
  c.Copies(s.copies);
  QPrinter printer;
  frameworkqt::ApplyTo(c, printer);
  EXPECT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
  printer.setDocName(QString::fromUtf8(s.title));

  // Read before painting starts, so the wait below can tell this row's job from those the printer
  // already had.
  const int last = CupsServer::Get().LastPrinterJobId();
  QPainter painter;
  ASSERT_TRUE(painter.begin(&printer));
  painter.drawText(QPointF(100, 100), QStringLiteral("Hello"));
  ASSERT_TRUE(painter.end());
  auto job = CupsServer::Get().WaitForPrinterJob(s.title, last);
  ASSERT_FALSE(job.empty()) << "no job named after the document arrived";
  EXPECT_EQ(job["sides"], s.sides);
  // Qt sends no colour mode to CUPS; it draws in grey itself.
  EXPECT_EQ(printer.colorMode(), s.color == DMCOLOR_COLOR ? QPrinter::Color : QPrinter::GrayScale);
  EXPECT_EQ(job["copies"], std::to_string(s.copies));
  EXPECT_NE(job["media-col"].find(s.media), std::string::npos) << job["media-col"];
}

// The media sizes are in hundredths of a millimetre: A4 is 210 x 297 mm, hence 21000 by 29700, and
// Letter is 215.9 x 279.4 mm, hence 21590 by 27940.
INSTANTIATE_TEST_SUITE_P(
    Table, QtPrinterQueue,
    testing::Values(QueueCase{"QtA4LongColor", u"A4", DMDUP_VERTICAL, DMCOLOR_COLOR, 2,
                              "x-dimension=21000 y-dimension=29700", "two-sided-long-edge"},
                    QueueCase{"QtLetterShortMono", u"Letter", DMDUP_HORIZONTAL, DMCOLOR_MONOCHROME,
                              3, "x-dimension=21590 y-dimension=27940", "two-sided-short-edge"}));

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  // GoogleTest takes ownership of the environment and deletes it, so it must come from new.
  testing::AddGlobalTestEnvironment(new testsupport::CupsServer);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
