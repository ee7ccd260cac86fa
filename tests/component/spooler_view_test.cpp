// The spooler views of component members: one answer per question inside a
// member, a fresh look in the next one.
#include <gtest/gtest.h>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "printsys/view.h"
#include "printsys/virtual/virtual_backend.h"
#include "tests/support/printsys_fixture.h"

using namespace zm;
using testsupport::PrinterJson;

namespace {

// The virtual spooler, counting the questions it is asked.
class CountingBackend : public printsys::Backend {
 public:
  explicit CountingBackend(std::shared_ptr<printsys::virt::VirtualBackend> Inner)
      : inner(std::move(Inner)) {}
  std::string Kind() const override { return inner->Kind(); }
  bool EnumPrinters(std::vector<printsys::PrinterRecord>& Out) override {
    ++enumerations;
    return inner->EnumPrinters(Out);
  }
  std::u16string DefaultPrinter() override { return inner->DefaultPrinter(); }
  std::shared_ptr<const printsys::Driver> OpenDriver(const std::u16string& Printer) override {
    ++drivers;
    return inner->OpenDriver(Printer);
  }
  bool AddForm(const std::u16string& P, const printsys::FormRecord& F) override {
    return inner->AddForm(P, F);
  }
  bool SetForm(const std::u16string& P, const std::u16string& N,
               const printsys::FormRecord& F) override {
    return inner->SetForm(P, N, F);
  }
  bool DeleteForm(const std::u16string& P, const std::u16string& N) override {
    return inner->DeleteForm(P, N);
  }
  bool EnumForms(const std::u16string& P, std::vector<printsys::FormRecord>& Out) override {
    return inner->EnumForms(P, Out);
  }
  std::unique_ptr<printsys::JobOutput> OpenJob(const printsys::JobTicket& T) override {
    return inner->OpenJob(T);
  }

  void Reset() { enumerations = drivers = 0; }

  std::shared_ptr<printsys::virt::VirtualBackend> inner;
  int enumerations = 0;
  int drivers = 0;
};

std::string office(bool WithLabel) {
  std::vector<std::string> printers = {PrinterJson("Office"), PrinterJson("Studio")};
  if (WithLabel) printers.push_back(PrinterJson("Label"));
  return testsupport::Description("Office", printers);
}

class SpoolerViews : public testsupport::BalancedTest {
 protected:
  void SetUp() override {
    backend = std::make_shared<CountingBackend>(testsupport::InstallPrinters(office(false)));
    printsys::InstallBackend(backend);
  }
  void TearDown() override {
    framework::ResetPrinter();
    testsupport::BalancedTest::TearDown();
  }
  std::shared_ptr<CountingBackend> backend;
};

}  // namespace

// One property write asks for the printer list once and opens the bound
// printer's driver once, however often its steps look.
TEST_F(SpoolerViews, OneWriteAsksEachQuestionOnce) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Studio");
  backend->Reset();
  c.Orientation(poLandscape);
  EXPECT_EQ(backend->enumerations, 1);
  EXPECT_EQ(backend->drivers, 1);
  EXPECT_EQ(c.Orientation(), poLandscape);
}

namespace {

// A spooler that can also answer for one printer alone, as a print server can.
class AskingAloneBackend : public CountingBackend {
 public:
  using CountingBackend::CountingBackend;
  bool FindPrinter(const std::u16string& Name, printsys::PrinterRecord& Out,
                   std::size_t& Listed) override {
    ++alone;
    std::vector<printsys::PrinterRecord> records;
    inner->EnumPrinters(records);
    for (const auto& r : records)
      if (r.name == Name) {
        Out = r;
        Listed = records.size();
        return true;
      }
    return false;
  }
  int alone = 0;
};

}  // namespace

// Where the spooler can answer for the bound printer alone, a write asks
// about it alone and enumerates nothing; the printer object's list and
// position are still right when printers came and went, and a bound printer
// that has gone is still noticed (the write takes the default printer).
TEST_F(SpoolerViews, AWriteAsksAboutTheBoundPrinterAlone) {
  auto alone = std::make_shared<AskingAloneBackend>(backend->inner);
  printsys::InstallBackend(alone);
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Studio");
  alone->Reset();
  c.Orientation(poLandscape);
  EXPECT_EQ(alone->enumerations, 0);
  EXPECT_EQ(alone->alone, 1);
  EXPECT_EQ(c.Orientation(), poLandscape);

  alone->inner->Replace(printsys::virt::ParseDescription(
      testsupport::Description(
          "Office", {PrinterJson("Label"), PrinterJson("Office"), PrinterJson("Studio")}),
      "test"));
  c.Orientation(poPortrait);
  EXPECT_EQ(c.Orientation(), poPortrait);
  EXPECT_EQ(framework::Printer()->PrinterIndex(), 2);
  EXPECT_EQ(framework::Printer()->Printers().Count(), 3);
  EXPECT_EQ(c.PrinterName(), u"Studio");

  alone->inner->Replace(printsys::virt::ParseDescription(
      testsupport::Description("Office", {PrinterJson("Office")}), "test"));
  c.Orientation(poLandscape);
  EXPECT_EQ(c.PrinterName(), u"Office");
  EXPECT_EQ(c.Orientation(), poLandscape);
}

// A printer installed between two members is seen by the second; the
// shared answer does not outlive the member that fetched it.
TEST_F(SpoolerViews, TheNextMemberSeesTheSpoolerAsItIsThen) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Studio");
  ASSERT_EQ(c.PrintersCount(), 2);
  backend->inner->Replace(printsys::virt::ParseDescription(office(true), "test"));
  EXPECT_EQ(c.PrintersCount(), 3);
  EXPECT_NE(c.PrinterList()->IndexOf(u"Label"), -1);
  c.PrinterName(u"Label");
  EXPECT_EQ(c.PrinterName(), u"Label");
}

// A caller's own view spans the members it calls: they share its answers
// until it closes, and the next member then asks again.
TEST_F(SpoolerViews, ACallersViewSpansItsMembers) {
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Studio");
  backend->Reset();
  {
    printsys::SpoolerView view;
    c.Orientation(poLandscape);
    c.Orientation(poPortrait);
    EXPECT_EQ(c.PrintersCount(), 2);
    EXPECT_EQ(backend->enumerations, 1);
    EXPECT_EQ(backend->drivers, 1);
  }
  EXPECT_EQ(c.PrintersCount(), 2);
  EXPECT_EQ(backend->enumerations, 2);
}
