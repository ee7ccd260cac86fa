#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "printjob/PrintMemo.h"
#include "printsys/cups/cups_backend.h"
#include "printsys/cups/libcups.h"
#include "printsys/text.h"
#include "printsys/winspool.h"
#include "tests/cups/cups_server.h"
#include "tests/cups/faulty_cups.h"
#include "tests/cups/private_backend.h"
#include "tests/support/printsys_fixture.h"

using namespace printsys;
using testsupport::CupsServer;

namespace {

constexpr char16_t kForm[] = u"Label 100x150";

// A queue that takes custom sizes beside the two that do not.
class CupsForms : public testsupport::BalancedTest {
 protected:
  static void SetUpTestSuite() { CupsServer::Get().AddCustomSizeQueue("Labels"); }
  static void TearDownTestSuite() { CupsServer::Get().DeleteQueue("Labels"); }
  void SetUp() override {
    framework::ResetPrinter();
    backend_ = std::make_shared<cups::CupsBackend>(cups::RealLibCups(), cups::Timeouts{1000, 2},
                                                   CupsServer::Get().Dir() + "/state");
    InstallBackend(backend_);
  }
  void TearDown() override {
    backend_->DeleteForm(u"Labels", kForm);
    framework::ResetPrinter();
    InstallBackend(nullptr);
    testsupport::BalancedTest::TearDown();
  }
  static bool offers(const Driver& D, const std::u16string& Name) {
    for (const auto& p : D.Papers())
      if (p.name == Name) return true;
    return false;
  }
  std::shared_ptr<cups::CupsBackend> backend_;
};

}  // namespace

// A user form is offered on the queue that takes custom sizes only.
TEST_F(CupsForms, OfferedWhereCustomSizesAre) {
  auto labels = backend_->OpenDriver(u"Labels");
  ASSERT_TRUE(labels);
  EXPECT_TRUE(labels->CustomSizes());
  EXPECT_TRUE(labels->SupportedFields() & DM_PAPERWIDTH);
  FormRecord f{FORM_USER, kForm, {100000, 150000}, {0, 0, 100000, 150000}};
  ASSERT_TRUE(backend_->AddForm(u"Labels", f));
  EXPECT_TRUE(offers(*backend_->OpenDriver(u"Labels"), kForm));
  EXPECT_FALSE(offers(*backend_->OpenDriver(u"Office"), kForm));
  std::vector<FormRecord> forms;
  ASSERT_TRUE(backend_->EnumForms(u"Labels", forms));
  EXPECT_EQ(forms.back().name, kForm);
}

// A user paper chosen through the component prints as a custom media size
// of the form's size.
TEST_F(CupsForms, UserPaperSentAsCustomSize) {
  zm::TzmSetPrinter c(nullptr);
  c.PrinterName(u"Labels");
  ASSERT_EQ(c.PrinterName(), u"Labels");
  ASSERT_TRUE(c.SetUserPaper(kForm, 1000, 1500));
  EXPECT_EQ(c.PaperName(), kForm);
  const std::size_t before = CupsServer::Get().QueueJobs("Labels").size();
  ASSERT_TRUE(demo::PrintMemo(&c, u"label text", nullptr, nullptr));
  auto jobs = CupsServer::Get().QueueJobs("Labels");
  ASSERT_EQ(jobs.size(), before + 1);
  auto& job = jobs.back();
  EXPECT_EQ(job["media"].rfind("custom_", 0), 0u) << job["media"];
  EXPECT_NE(job["media"].find("100x150mm"), std::string::npos) << job["media"];
  EXPECT_NE(job["media-col"].find("x-dimension=10000 y-dimension=15000"), std::string::npos)
      << job["media-col"];
  EXPECT_TRUE(c.DeleteUserPaper(kForm));
}

// A custom size is kept inside the queue's range and repaired outside it.
TEST_F(CupsForms, CustomSizeWithinRange) {
  auto d = backend_->OpenDriver(u"Labels");
  ASSERT_TRUE(d);
  auto merged = [&](SHORT W, SHORT H) {
    std::vector<BYTE> bytes(d->BlockSize());
    auto* b = reinterpret_cast<DEVMODEW*>(bytes.data());
    d->FillDefaults(b);
    b->dmPaperSize = DMPAPER_USER;
    b->dmPaperWidth = W;
    b->dmPaperLength = H;
    b->dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    EXPECT_EQ(d->Merge(b, bytes.size()), 1);
    return std::make_pair(b->dmPaperSize, b->dmPaperWidth);
  };
  // The range is 36 pt (12.7 mm) to 612 x 1008 pt (215.9 x 355.6 mm).
  EXPECT_EQ(merged(1000, 1500), std::make_pair(DMPAPER_USER, SHORT{1000}));
  EXPECT_EQ(merged(2159, 3556), std::make_pair(DMPAPER_USER, SHORT{2159}));
  EXPECT_EQ(merged(100, 1500).first, SHORT{1});
  EXPECT_EQ(merged(1000, 3600).first, SHORT{1});
}

namespace {

struct RangeCase {
  const char* label;
  const char* width;  // tenths of a millimetre
  const char* height;
  int status;
  const char* expected;  // in the output
};

// A queue whose custom sizes run from 76.2 x 127 mm (216 x 360 pt) to
// 215.9 x 355.6 mm, as a letter-and-legal printer's do.
class CustomRange : public testing::TestWithParam<RangeCase> {
 protected:
  static void SetUpTestSuite() { CupsServer::Get().AddCustomSizeQueue("Narrow", 216, 360); }
  static void TearDownTestSuite() { CupsServer::Get().DeleteQueue("Narrow"); }
  void TearDown() override {
    testsupport::RunProgram({ZM_TOOL, "form", "delete", "Tried", "--printer", "Narrow"});
  }
  static std::string tool(const std::vector<std::string>& Args, int& Status) {
    std::vector<std::string> argv{ZM_TOOL};
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::string out;
    Status = testsupport::RunProgram(argv, &out);
    return out;
  }
};

}  // namespace

// `form add` refuses a size outside the queue's custom range, naming the
// range, and stores nothing; a size inside it is a paper of the queue.
TEST_P(CustomRange, FormAdd) {
  const RangeCase& c = GetParam();
  int status = -1;
  const std::string out =
      tool({"form", "add", "Tried", c.width, c.height, "--printer", "Narrow"}, status);
  EXPECT_EQ(status, c.status) << out;
  EXPECT_NE(out.find(c.expected), std::string::npos) << out;
  const std::string shown = tool({"show", "--printer", "Narrow"}, status);
  ASSERT_EQ(status, 0) << shown;
  EXPECT_EQ(shown.find("Tried") != std::string::npos, c.status == 0) << shown;
}

constexpr char kRange[] = "Narrow takes custom sizes from 76.2 x 127 to 215.9 x 355.6 mm";

INSTANTIATE_TEST_SUITE_P(
    Table, CustomRange,
    testing::Values(RangeCase{"Inside", "1000", "1500", 0, "the page now measures 1000 x 1500"},
                    RangeCase{"Smallest", "762", "1270", 0, "the page now measures 762 x 1270"},
                    RangeCase{"Largest", "2159", "3556", 0, "the page now measures 2159 x 3556"},
                    RangeCase{"TooNarrow", "500", "1500", 1, kRange},
                    RangeCase{"TooShort", "1000", "1000", 1, kRange},
                    RangeCase{"TooWide", "2160", "3000", 1, kRange},
                    RangeCase{"TooLong", "2000", "3600", 1, kRange}),
    [](const auto& info) { return std::string(info.param.label); });

// Giving a stored form a size outside the range is refused too; the form
// keeps its size.
TEST_F(CupsForms, ResizeOutsideRangeRefused) {
  FormRecord f{FORM_USER, kForm, {100000, 150000}, {0, 0, 100000, 150000}};
  ASSERT_TRUE(backend_->AddForm(u"Labels", f));
  FormRecord big{FORM_USER, kForm, {300000, 150000}, {0, 0, 300000, 150000}};
  EXPECT_FALSE(backend_->SetForm(u"Labels", kForm, big));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_NE(LastErrorText().find("Labels takes custom sizes from 12.7 x 12.7 to 215.9 x 355.6 mm"),
            std::string::npos)
      << LastErrorText();
  std::vector<FormRecord> forms;
  ASSERT_TRUE(backend_->EnumForms(u"Labels", forms));
  EXPECT_EQ(forms.back().name, kForm);
  EXPECT_EQ(forms.back().size.cx, 100000);
}

// The forms calls tell a queue the server does not have from a server that
// failed: each keeps the code its failure gave.
TEST(CupsFormsSeam, FormsCallsKeepTheServersReason) {
  FormRecord f;
  f.name = u"Seam Card";
  f.size = {100000, 150000};
  f.imageableArea = {0, 0, 100000, 150000};
  struct Case {
    const char* failing;
    const char16_t* queue;
    DWORD code;
  };
  const Case cases[] = {{"", u"No_Such_Queue", ERROR_INVALID_PRINTER_NAME},
                        {"Connect", u"Office", ERROR_TIMEOUT},
                        {"CopyDestInfo", u"Office", ERROR_GEN_FAILURE}};
  for (const Case& c : cases) {
    auto api = std::make_shared<testsupport::FaultyCups>();
    api->failing = c.failing;
    auto b = testsupport::PrivateCupsBackend(api);  // fresh: nothing known of the queue yet
    std::vector<FormRecord> forms;
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"AddForm", [&] { return b->AddForm(c.queue, f); }},
        {"SetForm", [&] { return b->SetForm(c.queue, f.name, f); }},
        {"DeleteForm", [&] { return b->DeleteForm(c.queue, f.name); }},
        {"EnumForms", [&] { return b->EnumForms(c.queue, forms); }},
    };
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(std::string(name) + " with " + (*c.failing ? c.failing : "no") + " failing");
      SetLastError(ERROR_SUCCESS);
      EXPECT_FALSE(call());
      EXPECT_EQ(GetLastError(), c.code);
    }
  }
}
