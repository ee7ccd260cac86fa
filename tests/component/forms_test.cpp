#include <climits>
#include <fstream>

#include <gtest/gtest.h>

#include "printsys/forms_store.h"
#include "printsys/winspool.h"
#include "tests/component/component_fixture.h"

using namespace zm;
using namespace testsupport;
using testsupport::Call;

namespace {

class UserPapers : public BalancedTest {
 protected:
  void SetUp() override {
    backend = InstallPrinters(MachineDescription());
    printsys::SetPlatformId(0);
  }
  void TearDown() override {
    printsys::SetPlatformId(0);
    BalancedTest::TearDown();
  }
  // The spooler's user forms, as every program sees them.
  std::vector<printsys::StoredForm> forms() {
    std::vector<printsys::StoredForm> out;
    EXPECT_TRUE(printsys::FormsStore(backend->StateDir() + "/forms.json").List(out));
    return out;
  }
  std::shared_ptr<printsys::virt::VirtualBackend> backend;
};

std::u16string formName(const std::vector<printsys::BYTE>& Block) {
  return AsDevMode(Block).dmFormName;
}

}  // namespace

// A new form on a driver that lists it: registered in thousandths of a
// millimetre, chosen by its own paper number, and the page measures it.
TEST_F(UserPapers, LabelOnListingDriver) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  EXPECT_TRUE(c.SetUserPaper(u"Label 100x150", 1000, 1500));
  auto stored = forms();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].form.name, u"Label 100x150");
  EXPECT_EQ(stored[0].form.size.cx, 100000);
  EXPECT_EQ(stored[0].form.size.cy, 150000);
  EXPECT_EQ(stored[0].form.imageableArea.right, 100000);
  EXPECT_EQ(c.PaperNumber(), stored[0].paperNumber);
  EXPECT_EQ(c.PaperName(), u"Label 100x150");
  EXPECT_EQ(a.FCustomPaperName(), u"Label 100x150");
  EXPECT_EQ(formName(CurrentBlock()), u"Label 100x150");
  // The snapshot holds the new paper, so it survives other code moving the printer.
  EXPECT_EQ(
      AsDevMode(std::vector<printsys::BYTE>(a.ASettings().get(), a.ASettings().get() + a.DevSize()))
          .dmPaperSize,
      stored[0].paperNumber);
}

struct ToleranceCase {
  const char* label;
  int w, h;
  bool matches;
};

class SizeTolerance : public UserPapers, public testing::WithParamInterface<ToleranceCase> {};

// The page matches a size within 2 tenths of a millimetre on each side.
TEST_P(SizeTolerance, OnALabelPage) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  ASSERT_TRUE(c.SetUserPaper(u"Label 100x150", 1000, 1500));
  EXPECT_EQ(a.PaperSizeMatches(GetParam().w, GetParam().h), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Table, SizeTolerance,
                         testing::Values(ToleranceCase{"Exact", 1000, 1500, true},
                                         ToleranceCase{"TwoUnder", 998, 1498, true},
                                         ToleranceCase{"TwoOver", 1002, 1502, true},
                                         ToleranceCase{"WidthThreeOver", 1003, 1500, false},
                                         ToleranceCase{"HeightThreeUnder", 1000, 1497, false},
                                         ToleranceCase{"Turned", 1500, 1000, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// In landscape the metrics describe the turned page; the comparison turns it back.
TEST_F(UserPapers, LandscapeSwap) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  c.Orientation(poLandscape);
  EXPECT_TRUE(c.SetUserPaper(u"Label 100x150", 1000, 1500));
  EXPECT_EQ(c.Orientation(), poLandscape);
  EXPECT_GT(c.PaperWidth(), c.PaperHeight());
  EXPECT_FALSE(a.PaperSizeMatches(1500, 1000));
}

// A 40-character name: the spooler keeps all of it, the block the first 31.
TEST_F(UserPapers, FortyCharacterName) {
  const String name = u"Continuous stationery 240 x 280 mm (9x11";
  ASSERT_EQ(name.size(), 40u);
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  EXPECT_TRUE(c.SetUserPaper(name, 2400, 2800));
  auto stored = forms();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].form.name, name);
  EXPECT_EQ(formName(CurrentBlock()), name.substr(0, 31));
  EXPECT_EQ(c.PaperName(), name);
}

// Registering an existing form's name sets its size in place: no second form,
// the same paper number, and no attempt to add it again.
TEST_F(UserPapers, ExistingFormUpdatedInPlace) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  ASSERT_TRUE(c.SetUserPaper(u"Card", 900, 500));
  const int number = c.PaperNumber();
  const int adds = testsupport::Spooler().Calls(Call::AddForm);
  EXPECT_TRUE(c.SetUserPaper(u"Card", 910, 550));
  EXPECT_EQ(testsupport::Spooler().Calls(Call::AddForm), adds);
  auto stored = forms();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].form.size.cx, 91000);
  EXPECT_EQ(stored[0].form.size.cy, 55000);
  EXPECT_EQ(stored[0].paperNumber, number);
  EXPECT_EQ(c.PaperNumber(), number);
}

// The custom paper name follows the form registered last.
TEST_F(UserPapers, CustomNameFollowsLatestForm) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  ASSERT_TRUE(c.SetUserPaper(u"Card", 900, 500));
  EXPECT_TRUE(c.SetUserPaper(u"Postcard", 1000, 1480));
  EXPECT_EQ(a.FCustomPaperName(), u"Postcard");
}

// Without NT forms: SetUserPaper registers nothing and gives False, and
// DeleteUserPaper gives True; both empty the custom paper name.
TEST_F(UserPapers, OtherPlatform) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  printsys::SetPlatformId(printsys::VER_PLATFORM_WIN32_WINDOWS);
  a.FCustomPaperName() = u"Earlier";
  EXPECT_FALSE(c.SetUserPaper(u"Label 100x150", 1000, 1500));
  EXPECT_EQ(a.FCustomPaperName(), u"");
  EXPECT_TRUE(forms().empty());
  EXPECT_EQ(testsupport::Spooler().Calls(Call::AddForm), 0);
  a.FCustomPaperName() = u"Earlier";
  EXPECT_TRUE(c.DeleteUserPaper(u"Label 100x150"));
  EXPECT_EQ(a.FCustomPaperName(), u"");
}

// Deleting a listed form removes it from the spooler and the paper list.
TEST_F(UserPapers, DeleteListedForm) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  ASSERT_TRUE(c.SetUserPaper(u"Card", 900, 500));
  EXPECT_TRUE(c.DeleteUserPaper(u"Card"));
  EXPECT_EQ(a.FCustomPaperName(), u"");
  EXPECT_TRUE(forms().empty());
  for (const String& p : *c.PaperList()) EXPECT_NE(p, u"Card");
}

// A name the driver does not list is not deleted: False, spooler unchanged,
// even when the spooler holds such a form for other printers.
TEST_F(UserPapers, DeleteUnlistedName) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  ASSERT_TRUE(c.SetUserPaper(u"Card", 900, 500));
  c.PrinterName(u"Wide");  // no custom sizes: user forms are not its papers
  a.FCustomPaperName() = u"Card";
  const int deletes = testsupport::Spooler().Calls(Call::DeleteForm);
  EXPECT_FALSE(c.DeleteUserPaper(u"Card"));
  EXPECT_FALSE(c.DeleteUserPaper(u"Nowhere"));
  EXPECT_EQ(testsupport::Spooler().Calls(Call::DeleteForm), deletes);
  EXPECT_EQ(forms().size(), 1u);
  EXPECT_EQ(a.FCustomPaperName(), u"Card");
}

// On a driver that takes no custom sizes the form is registered but the page
// keeps the driver's paper: False, no custom name, and the form stays.
TEST_F(UserPapers, DriverWithoutCustomSizes) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Wide");
  EXPECT_FALSE(c.SetUserPaper(u"Card", 900, 500));
  EXPECT_EQ(a.FCustomPaperName(), u"");
  EXPECT_EQ(c.PaperNumber(), 9);
  EXPECT_EQ(forms().size(), 1u);
}

// When the spooler refuses the form, the paper is chosen by its size alone.
TEST_F(UserPapers, RefusedFormFallsBackToUserSize) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  testsupport::Spooler().Fail(Call::AddForm);
  testsupport::Spooler().Fail(Call::SetForm);
  EXPECT_FALSE(a.AddUserForm(u"Card", 900, 500));
  EXPECT_TRUE(forms().empty());
  EXPECT_EQ(c.PaperNumber(), printsys::DMPAPER_USER);
  EXPECT_TRUE(a.PaperSizeMatches(900, 500));
}

// An inert component registers and deletes nothing.
TEST(UserPapersInert, NothingHappens) {
  InstallPrinters(R"({"printers": []})");
  TzmSetPrinter c(nullptr);
  EXPECT_FALSE(c.SetUserPaper(u"Card", 900, 500));
  EXPECT_FALSE(c.DeleteUserPaper(u"Card"));
  EXPECT_EQ(testsupport::Spooler().Calls(Call::AddForm), 0);
  EXPECT_EQ(testsupport::Spooler().Calls(Call::DeleteForm), 0);
}

// A size no block can hold is refused by the spooler and the page keeps its paper.
TEST_F(UserPapers, OversizedPaperRefused) {
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.PrinterName(u"Office");
  EXPECT_FALSE(c.SetUserPaper(u"Banner", 40000, 1500));
  EXPECT_FALSE(c.SetUserPaper(u"Huge", 30000000, 1500));
  // Sizes whose thousandths would wrap around 32 bits, and the extremes.
  EXPECT_FALSE(c.SetUserPaper(u"Wraps", 42949673, 1500));
  EXPECT_FALSE(c.SetUserPaper(u"Extremes", INT_MAX, INT_MIN));
  EXPECT_TRUE(forms().empty());
  EXPECT_EQ(a.FCustomPaperName(), u"");
  EXPECT_EQ(c.PaperNumber(), 9);
}

namespace {

// A spooler over which another program, between any two looks at the
// drivers, deletes the form "Early" and adds it again: it moves to the end of
// the forms and takes a new number, so papers after it shift by one place.
class BusySpooler : public printsys::virt::VirtualBackend {
 public:
  using VirtualBackend::VirtualBackend;
  std::shared_ptr<const printsys::Driver> OpenDriver(const std::u16string& Printer) override {
    auto d = VirtualBackend::OpenDriver(Printer);
    if (busy) {
      printsys::FormsStore other(StateDir() + "/forms.json");
      other.Delete(u"Early");
      printsys::FormRecord f;
      f.name = u"Early";
      f.size = {50000, 50000};
      f.imageableArea = {0, 0, 50000, 50000};
      other.Add(f);
    }
    return d;
  }
  bool busy = false;
};

}  // namespace

// Paper numbers and names come from one look at the forms: a form chosen by
// name gets its own number while another program keeps changing the forms.
TEST(UserPapersBusySpooler, NameAndNumberPairUp) {
  const std::string dir = TempDir();
  auto spooler =
      std::make_shared<BusySpooler>(MachineDescription(), dir + "/spool", dir + "/state");
  framework::ResetPrinter();
  printsys::InstallBackend(spooler);
  {
    TzmSetPrinter c(nullptr);
    c.PrinterName(u"Office");
    ASSERT_TRUE(c.SetUserPaper(u"Early", 500, 500));
    ASSERT_TRUE(c.SetUserPaper(u"Target", 900, 600));
    std::vector<printsys::StoredForm> stored;
    ASSERT_TRUE(printsys::FormsStore(dir + "/state/forms.json").List(stored));
    int target = -1;
    for (const auto& s : stored)
      if (s.form.name == u"Target") target = s.paperNumber;
    ASSERT_GT(target, 0);
    spooler->busy = true;
    for (int round = 0; round < 3; ++round) {
      c.PaperName(u"Target");
      EXPECT_EQ(c.PaperNumber(), target) << "round " << round;
      EXPECT_EQ(c.PaperName(), u"Target") << "round " << round;
    }
    spooler->busy = false;
  }
  ExpectMemoryBalanced();
}

// What the form command reports comes from the component: which printers take
// sizes of their own, whether a form is stored, which papers are user forms,
// and why a damaged forms file lists none.
TEST_F(UserPapers, FormFactsForTheTool) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  EXPECT_TRUE(c.TakesCustomSizes());
  EXPECT_EQ(c.CustomSizePrinters(), std::vector<String>{u"Office"});
  EXPECT_FALSE(c.FormStored(u"Label"));
  ASSERT_TRUE(c.SetUserPaper(u"Label", 1000, 1500));
  EXPECT_TRUE(c.FormStored(u"Label"));
  const auto papers = c.NumberedPapers();
  ASSERT_FALSE(papers.empty());
  EXPECT_EQ(papers.back().Name, u"Label");
  EXPECT_TRUE(papers.back().UserForm);
  EXPECT_EQ(papers.back().Number, forms().at(0).paperNumber);
  EXPECT_FALSE(papers.front().UserForm);
  EXPECT_EQ(c.UserFormsTrouble(), u"");

  std::ofstream(backend->StateDir() + "/forms.json", std::ios::trunc) << "{ not json";
  EXPECT_NE(c.UserFormsTrouble(), u"");
  c.PrinterName(u"Wide");
  EXPECT_FALSE(c.TakesCustomSizes());
  EXPECT_EQ(c.UserFormsTrouble(), u"");  // Wide lists no user forms
}
