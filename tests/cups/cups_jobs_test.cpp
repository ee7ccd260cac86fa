#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printsys/cups/cups_backend.h"
#include "printsys/cups/libcups.h"
#include "printsys/dc.h"
#include "printsys/text.h"
#include "printsys/winspool.h"
#include "tests/cups/cups_server.h"
#include "tests/cups/faulty_cups.h"
#include "tests/cups/private_backend.h"
#include "tests/support/pdf_words.h"

using namespace printsys;
using namespace printsys::cups;
using testsupport::CupsServer;

namespace {

using testsupport::PrivateCupsBackend;

struct JobSettings {
  const char* label;
  SHORT paper, bin, duplex, color, copies, collate;
  const char* media;  // media-size as the printer reports it
  const char *source, *sides, *colorMode, *handling;
};

// Prints one line through a device context of Queue with the settings; true
// when the document was handed over.
bool printLine(const std::u16string& Queue, const JobSettings& S, const std::u16string& Title,
               const std::u16string& Text) {
  auto d = CurrentBackend().OpenDriver(Queue);
  if (!d) return false;
  std::vector<BYTE> bytes(d->BlockSize());
  auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
  d->FillDefaults(dm);
  dm->dmPaperSize = S.paper;
  dm->dmDefaultSource = S.bin;
  dm->dmDuplex = S.duplex;
  dm->dmColor = S.color;
  dm->dmCopies = S.copies;
  dm->dmCollate = S.collate;
  HDC dc = CreateDCW(nullptr, Queue.c_str(), nullptr, dm);
  if (!dc) return false;
  DOCINFOW info{sizeof(DOCINFOW), Title.c_str(), nullptr, nullptr, 0};
  bool ok = StartDocW(dc, &info) > 0 && StartPage(dc) > 0;
  if (ok) {
    SelectFontW(dc, u"IPAPGothic", -100, false, false);
    ok = TextOutW(dc, 0, 0, Text.c_str(), static_cast<int>(Text.size())) && EndPage(dc) > 0;
  }
  ok = EndDoc(dc) > 0 && ok;
  DeleteDC(dc);
  return ok;
}

class CupsJobs : public testing::TestWithParam<JobSettings> {
 protected:
  void SetUp() override { InstallBackend(PrivateCupsBackend()); }
  void TearDown() override { InstallBackend(nullptr); }
};

}  // namespace

// A job reaches the printer with every setting of the block, its title as the
// job name, and the text as a PDF inside the printable area.
TEST_P(CupsJobs, CarryTheBlocksSettings) {
  const JobSettings& s = GetParam();
  const int last = CupsServer::Get().LastPrinterJobId();
  const std::u16string title = u"テスト文書 " + Utf8ToUtf16(s.label);
  ASSERT_TRUE(printLine(u"Office", s, title, u"Hello 印刷"));
  auto job = CupsServer::Get().WaitForPrinterJob(Utf16ToUtf8(title), last);
  ASSERT_FALSE(job.empty()) << "no job named after the title arrived";
  EXPECT_EQ(job["sides"], s.sides);
  EXPECT_EQ(job["print-color-mode"], s.colorMode);
  EXPECT_EQ(job["copies"], std::to_string(s.copies));
  EXPECT_EQ(job["multiple-document-handling"], s.handling);
  EXPECT_NE(job["media-col"].find(s.media), std::string::npos) << job["media-col"];
  EXPECT_NE(job["media-col"].find(std::string("media-source=") + s.source), std::string::npos)
      << job["media-col"];

  const std::string doc = CupsServer::Get().DocumentOf(job);
  ASSERT_FALSE(doc.empty());
  testsupport::PdfText pdf = testsupport::ReadPdf(doc);
  // A two-sided job may come with a blank back page, in either order.
  std::vector<testsupport::PdfPage> printed;
  for (const auto& p : pdf.pages)
    if (!p.words.empty()) printed.push_back(p);
  ASSERT_EQ(printed.size(), 1u);
  const auto& page = printed[0];
  EXPECT_EQ(page.words[0].text, "Hello");
  // The text starts at the printable corner: at least the queue's margins in.
  const double left = s.paper == 9 ? 3.4 : 6.35, top = 1.02;  // millimetres
  EXPECT_GE(page.words[0].xMin, left / 25.4 * 72 - 0.5);
  EXPECT_GE(page.words[0].yMin, top / 25.4 * 72 - 0.5);
  EXPECT_LT(page.words[0].xMin, left / 25.4 * 72 + 3);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CupsJobs,
    testing::Values(
        JobSettings{"A4PhotoLongEdgeColor", 9, 257, DMDUP_VERTICAL, DMCOLOR_COLOR, 2,
                    DMCOLLATE_TRUE, "x-dimension=21000 y-dimension=29700", "photo",
                    "two-sided-long-edge", "color", "separate-documents-collated-copies"},
        JobSettings{"LetterMainShortEdgeMono", 1, 1, DMDUP_HORIZONTAL, DMCOLOR_MONOCHROME, 3,
                    DMCOLLATE_FALSE, "x-dimension=21590 y-dimension=27940", "main",
                    "two-sided-short-edge", "monochrome", "separate-documents-uncollated-copies"}),
    [](const testing::TestParamInfo<JobSettings>& i) { return std::string(i.param.label); });

struct FaultCase {
  const char* call;
};

class CupsFaults : public testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    api_ = std::make_shared<testsupport::FaultyCups>();
    api_->failing = GetParam().call;
    b_ = PrivateCupsBackend(api_);
    InstallBackend(b_);
  }
  void TearDown() override { InstallBackend(nullptr); }
  std::shared_ptr<testsupport::FaultyCups> api_;
  std::shared_ptr<CupsBackend> b_;
};

// A failing server call gives the failure path's neutral result: no list, no
// driver, or a job that does not reach the printer.
TEST_P(CupsFaults, FailingCallGivesNeutralResult) {
  const std::string call = GetParam().call;
  std::vector<PrinterRecord> r;
  const bool enumerates = call != "Connect" && call != "DoRequest";
  EXPECT_EQ(b_->EnumPrinters(r), enumerates);
  const bool drivers = enumerates && call != "CopyDestInfo";
  EXPECT_EQ(b_->OpenDriver(u"Office") != nullptr, drivers);
  if (call == "Connect") {
    EXPECT_EQ(b_->DefaultPrinter(), u"");
  }

  const int last = CupsServer::Get().LastPrinterJobId();
  JobSettings s{"", 9, 7, DMDUP_SIMPLEX, DMCOLOR_COLOR, 1, DMCOLLATE_TRUE, "", "", "", "", ""};
  EXPECT_FALSE(printLine(u"Office", s, u"Failing " + Utf8ToUtf16(call), u"x"));
  api_->failing.clear();
  // A job that was started and failed is cancelled: only a later one arrives.
  s.copies = 1;
  ASSERT_TRUE(printLine(u"Office", s, u"After " + Utf8ToUtf16(call), u"x"));
  EXPECT_FALSE(CupsServer::Get().WaitForPrinterJob("After " + call, last).empty());
  for (const auto& j : CupsServer::Get().PrinterJobs())
    EXPECT_FALSE(j.count("job-name") && j.at("job-name") == "Failing " + call);
}

// Each request answers with its own status: a request that fails right after
// a real not-found answer is a failure, not a server without queues.
TEST(CupsSeam, FailedRequestAfterNotFoundIsAFailure) {
  auto api = std::make_shared<testsupport::FaultyCups>();
  auto b = PrivateCupsBackend(api);
  EXPECT_EQ(b->OpenDriver(u"No_Such_Queue"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  api->failing = "DoRequest";
  std::vector<PrinterRecord> r;
  EXPECT_FALSE(b->EnumPrinters(r));
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CupsFaults,
    testing::Values(FaultCase{"Connect"}, FaultCase{"DoRequest"}, FaultCase{"CopyDestInfo"},
                    FaultCase{"CreateDestJob"}, FaultCase{"StartDestDocument"},
                    FaultCase{"WriteRequestData"}, FaultCase{"FinishDestDocument"}),
    [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.call); });

// A server that went away gives the neutral results at once, and the same
// back end works again when it is back.
TEST(CupsServerGone, StoppedServerGivesNeutralResults) {
  auto b = PrivateCupsBackend();
  InstallBackend(b);
  ASSERT_TRUE(b->OpenDriver(u"Office"));
  std::vector<PrinterRecord> r;
  {
    testsupport::CupsdStopped stopped;
    EXPECT_FALSE(b->EnumPrinters(r));
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(b->OpenDriver(u"Office"), nullptr);
    EXPECT_EQ(b->DefaultPrinter(), u"");
    DWORD needed = 0, returned = 0;
    EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr,
                               0, &needed, &returned));
    EXPECT_EQ(DeviceCapabilitiesW(u"Office", nullptr, DC_PAPERS, nullptr, nullptr), -1);
    JobTicket t{u"Office", u"Gone", {}};
    EXPECT_EQ(b->OpenJob(t), nullptr);
  }
  EXPECT_TRUE(b->EnumPrinters(r));
  EXPECT_EQ(r.size(), 2u);
  InstallBackend(nullptr);
}

// A server that accepts but never answers gives the neutral results once the
// request time-out has passed, never a hang.
TEST(CupsServerGone, FrozenServerTimesOut) {
  auto b = PrivateCupsBackend(RealLibCups(), Timeouts{300, 1});
  ASSERT_TRUE(b->OpenDriver(u"Office"));
  std::vector<PrinterRecord> r;
  {
    testsupport::CupsdPaused paused;
    EXPECT_FALSE(b->EnumPrinters(r));
    EXPECT_EQ(b->OpenDriver(u"Office"), nullptr);
    EXPECT_EQ(b->DefaultPrinter(), u"");
    JobTicket t{u"Office", u"Frozen", {}};
    EXPECT_EQ(b->OpenJob(t), nullptr);
  }
  // The server works off the abandoned requests first.
  EXPECT_TRUE(PrivateCupsBackend(RealLibCups(), Timeouts{1000, 10})->EnumPrinters(r));
}

// auto picks CUPS when the server has queues, the virtual spooler when no
// server answers.
TEST(CupsSelection, AutoPicksCupsOnlyWhenAServerAnswers) {
  auto found = CreateIfServerHasQueues();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Kind(), "cups");
  ::setenv("PRINTSYS_BACKEND", "auto", 1);
  EXPECT_EQ(CreateBackendFromSettings()->Kind(), "cups");

  {
    testsupport::CupsdStopped stopped;
    EXPECT_EQ(CreateIfServerHasQueues(), nullptr);
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(CreateBackendFromSettings()->Kind(), "virtual");
  }
  ::setenv("PRINTSYS_BACKEND", "cups", 1);
}
