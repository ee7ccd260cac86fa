#include "printsys/winspool.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "printsys/dc.h"
#include "printsys/lazy.h"
#include "tests/support/printsys_fixture.h"

using namespace printsys;

namespace {

std::string twoPrinters() {
  return testsupport::Description(
      "Office",
      {testsupport::PrinterJson(
           "Office",
           R"("driverExtra": 16, "bins": [{"number": 7, "name": "Automatically Select Bin Name Long"}])"),
       testsupport::PrinterJson("Secret", R"("hidden": true)")});
}

class Winspool : public testsupport::BalancedTest {
 protected:
  void SetUp() override { testsupport::InstallPrinters(twoPrinters()); }
};

}  // namespace

// The size query, then the filled call: records in order, names by offset.
TEST_F(Winspool, EnumPrintersLevel4) {
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0,
                             &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(needed, 24u);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumPrintersW(6, nullptr, 4, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  PRINTER_INFO_4W r[2];
  std::memcpy(r, buf.data(), sizeof r);
  EXPECT_EQ(std::u16string(PrinterInfoString(buf.data(), r[0].pPrinterName)), u"Office");
  EXPECT_EQ(std::u16string(PrinterInfoString(buf.data(), r[1].pPrinterName)), u"Secret");
  EXPECT_EQ(r[1].Attributes & PRINTER_ATTRIBUTE_HIDDEN, PRINTER_ATTRIBUTE_HIDDEN);
  // A buffer one byte short is refused.
  EXPECT_FALSE(EnumPrintersW(6, nullptr, 4, buf.data(), needed - 1, &needed, &count));
  EXPECT_EQ(count, 0u);
}

// The default printer's name: a size query first, a short buffer refused, no default said as such.
TEST_F(Winspool, GetDefaultPrinter) {
  DWORD chars = 0;
  EXPECT_FALSE(GetDefaultPrinterW(nullptr, &chars));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_EQ(chars, 7u);  // "Office" and its null
  std::vector<WCHAR> name(chars);
  DWORD shorter = chars - 1;
  EXPECT_FALSE(GetDefaultPrinterW(name.data(), &shorter));
  EXPECT_EQ(shorter, chars);
  ASSERT_TRUE(GetDefaultPrinterW(name.data(), &chars));
  EXPECT_EQ(std::u16string(name.data()), u"Office");
  testsupport::InstallPrinters(testsupport::Description("", {testsupport::PrinterJson("Office")}));
  chars = 0;
  EXPECT_FALSE(GetDefaultPrinterW(nullptr, &chars));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// An open printer's level-5 record names the printer and its port by offset; a short buffer and a
// closed handle are refused.
TEST_F(Winspool, GetPrinterLevel5) {
  testsupport::InstallPrinters(testsupport::Description(
      "Office", {testsupport::PrinterJson("Office", R"("port": "VIRTUAL:desk")")}));
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Office", &h, nullptr));
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterW(h, 5, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(needed, sizeof(PRINTER_INFO_5W));
  std::vector<BYTE> buf(needed);
  EXPECT_FALSE(GetPrinterW(h, 5, buf.data(), needed - 1, &needed));
  EXPECT_FALSE(GetPrinterW(h, 4, buf.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(GetPrinterW(h, 5, buf.data(), static_cast<DWORD>(buf.size()), &needed));
  PRINTER_INFO_5W rec;
  std::memcpy(&rec, buf.data(), sizeof rec);
  EXPECT_EQ(std::u16string(PrinterInfoString(buf.data(), rec.pPrinterName)), u"Office");
  EXPECT_EQ(std::u16string(PrinterInfoString(buf.data(), rec.pPortName)), u"VIRTUAL:desk");
  ASSERT_TRUE(ClosePrinter(h));
  EXPECT_FALSE(GetPrinterW(h, 5, buf.data(), static_cast<DWORD>(buf.size()), &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A size query and the filled call after it are one enumeration: printers
// installed in between appear only at the next size query.
TEST(WinspoolPair, FilledCallAnswersFromItsSizeQuery) {
  auto backend = testsupport::InstallPrinters(twoPrinters());
  DWORD needed = 0, count = 0;
  EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &count);
  backend->Replace(printsys::virt::ParseDescription(
      testsupport::Description("", {testsupport::PrinterJson("A much longer printer name"),
                                    testsupport::PrinterJson("B"), testsupport::PrinterJson("C")}),
      "t"));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumPrintersW(6, nullptr, 4, buf.data(), needed, &needed, &count));
  EXPECT_EQ(count, 2u);
  EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &count);
  buf.resize(needed);
  ASSERT_TRUE(EnumPrintersW(6, nullptr, 4, buf.data(), needed, &needed, &count));
  EXPECT_EQ(count, 3u);
  testsupport::ExpectMemoryBalanced();
}

// Name slots are exactly 24 or 64 characters; a long name fills its slot.
TEST_F(Winspool, CapabilitySlots) {
  int n = DeviceCapabilitiesW(u"Office", u"", DC_BINNAMES, nullptr, nullptr);
  ASSERT_EQ(n, 1);
  std::vector<WCHAR> names(BINNAME_SLOT * n + 4, u'#');
  DeviceCapabilitiesW(u"Office", u"", DC_BINNAMES, names.data(), nullptr);
  EXPECT_EQ(std::u16string(names.data(), BINNAME_SLOT), u"Automatically Select Bin");
  EXPECT_EQ(names[BINNAME_SLOT], u'#');  // nothing written past the slots
  EXPECT_EQ(DeviceCapabilitiesW(u"Office", u"", DC_PAPERS, nullptr, nullptr), 2);
  EXPECT_EQ(DeviceCapabilitiesW(u"Nobody", u"", DC_PAPERS, nullptr, nullptr), -1);
}

// The list readers give the driver's own lists, long names cut to their slot,
// and fail for an unknown printer or a capability of the other kind.
TEST_F(Winspool, CapabilityListReaders) {
  PrinterHandle printer(u"Office");
  const auto driver = DriverOf(printer.get());
  ASSERT_TRUE(driver);
  std::vector<WORD> numbers;
  std::vector<std::u16string> names;
  std::vector<POINT> sizes;
  ASSERT_TRUE(ReadCapabilityNumbers(u"Office", DC_PAPERS, numbers));
  ASSERT_TRUE(ReadCapabilityNames(u"Office", DC_PAPERNAMES, names));
  ASSERT_TRUE(ReadPaperSizes(u"Office", sizes));
  const auto papers = driver->Papers();
  ASSERT_EQ(numbers.size(), papers.size());
  ASSERT_EQ(names.size(), papers.size());
  ASSERT_EQ(sizes.size(), papers.size());
  for (std::size_t i = 0; i < papers.size(); ++i) {
    EXPECT_EQ(numbers[i], papers[i].number);
    EXPECT_EQ(names[i], papers[i].name);
    EXPECT_EQ(sizes[i].x, papers[i].width);
    EXPECT_EQ(sizes[i].y, papers[i].height);
  }
  ASSERT_TRUE(ReadCapabilityNames(u"Office", DC_BINNAMES, names));
  EXPECT_EQ(names, std::vector<std::u16string>{u"Automatically Select Bin"});
  ASSERT_TRUE(ReadCapabilityNumbers(u"Office", DC_BINS, numbers));
  EXPECT_EQ(numbers, std::vector<WORD>{7});

  EXPECT_FALSE(ReadCapabilityNumbers(u"Nobody", DC_PAPERS, numbers));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_TRUE(numbers.empty());
  EXPECT_FALSE(ReadCapabilityNumbers(u"Office", DC_PAPERNAMES, numbers));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ReadCapabilityNames(u"Office", DC_BINS, names));
  EXPECT_TRUE(names.empty());
}

// Merging through DocumentPropertiesW, and a foreign block refused untouched.
TEST_F(Winspool, DocumentPropertiesMergeAndRefusal) {
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Office", &h, nullptr));
  LONG size = DocumentPropertiesW(nullptr, h, u"Office", nullptr, nullptr, 0);
  EXPECT_EQ(size, 236);
  std::vector<BYTE> block(size);
  auto* dm = reinterpret_cast<DEVMODEW*>(block.data());
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, u"Office", dm, nullptr, DM_OUT_BUFFER), IDOK);
  dm->dmCopies = -4;
  EXPECT_EQ(DocumentPropertiesW(nullptr, h, u"Office", dm, dm, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(dm->dmCopies, 1);
  dm->dmDriverExtra = 8;
  std::vector<BYTE> before = block;
  EXPECT_LT(DocumentPropertiesW(nullptr, h, u"Office", dm, dm, DM_IN_BUFFER | DM_OUT_BUFFER), 0);
  EXPECT_EQ(block, before);
  // Without a property sheet the prompt fails to open.
  dm->dmDriverExtra = 16;
  EXPECT_LT(DocumentPropertiesW(nullptr, h, u"Office", dm, dm,
                                DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT),
            0);
  EXPECT_TRUE(ClosePrinter(h));
  EXPECT_FALSE(ClosePrinter(h));
}

// An injected failure hits the named call once, then the call works again.
TEST_F(Winspool, FaultInjection) {
  testsupport::Spooler().Fail(testsupport::Call::OpenDriver);
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(u"Office", &h, nullptr));
  EXPECT_TRUE(OpenPrinterW(u"Office", &h, nullptr));
  ClosePrinter(h);
  // A spooler that cannot answer fails the enumeration, then answers again.
  testsupport::Spooler().Fail(testsupport::Call::EnumPrinters);
  DWORD needed = 0, count = 0;
  EXPECT_FALSE(EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_EQ(needed, 0u);
  EXPECT_FALSE(EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buf(needed);
  EXPECT_TRUE(EnumPrintersW(6, nullptr, 4, buf.data(), needed, &needed, &count));
}

// Forms need a handle opened with all access.
TEST_F(Winspool, FormsNeedAllAccess) {
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Office", &h, nullptr));
  WCHAR name[] = u"Card";
  FORM_INFO_1W f{FORM_USER, name, {100000, 50000}, {0, 0, 100000, 50000}};
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ClosePrinter(h);
}

// Any open handle reads the forms, a form just added among them; a closed
// handle is refused.
TEST_F(Winspool, EnumerateFormsThroughAHandle) {
  const PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  PrinterHandle admin(u"Office", &all);
  WCHAR name[] = u"Card";
  FORM_INFO_1W f{FORM_USER, name, {100000, 50000}, {0, 0, 100000, 50000}};
  ASSERT_TRUE(AddFormW(admin.get(), 1, reinterpret_cast<BYTE*>(&f)));
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Office", &h, nullptr));
  std::vector<FormRecord> forms;
  ASSERT_TRUE(EnumerateForms(h, forms));
  const auto card = std::find_if(forms.begin(), forms.end(),
                                 [](const FormRecord& r) { return r.name == u"Card"; });
  ASSERT_NE(card, forms.end());
  EXPECT_EQ(card->size.cx, 100000);
  EXPECT_EQ(card->size.cy, 50000);
  ClosePrinter(h);
  EXPECT_FALSE(EnumerateForms(h, forms));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(forms.empty());
}

// A device context answers the metrics of its block.
TEST_F(Winspool, DeviceContextCaps) {
  HDC dc = CreateDCW(nullptr, u"Office", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 2480);
  EXPECT_EQ(GetDeviceCaps(dc, 9999), 0);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 0);
}

// The anisotropic mapping is exact: window extents onto viewport extents.
TEST_F(Winspool, AnisotropicMapping) {
  HDC dc = CreateDCW(nullptr, u"Office", nullptr, nullptr);
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 2480, 3508, nullptr);
  SetViewportExtEx(dc, 2480 - 472, 3508 - 708 - 590, nullptr);
  SetViewportOrgEx(dc, 236, 354, nullptr);
  POINT p[2] = {{0, 0}, {2480, 3508}};
  LPtoDP(dc, p, 2);
  EXPECT_EQ(p[0].x, 236);
  EXPECT_EQ(p[0].y, 354);
  EXPECT_EQ(p[1].x, 236 + 2008);
  EXPECT_EQ(p[1].y, 354 + 2210);
  DPtoLP(dc, p, 2);
  EXPECT_EQ(p[1].x, 2480);
  EXPECT_EQ(p[1].y, 3508);
  DeleteDC(dc);
}

namespace {

// A spooler whose forms calls throw, as a store that runs out of memory or
// meets a library error would.
class ThrowingForms : public printsys::virt::VirtualBackend {
 public:
  using VirtualBackend::VirtualBackend;
  bool AddForm(const std::u16string&, const FormRecord&) override {
    throw std::runtime_error("forms store broke");
  }
  bool SetForm(const std::u16string&, const std::u16string&, const FormRecord&) override {
    throw std::runtime_error("forms store broke");
  }
  bool DeleteForm(const std::u16string&, const std::u16string&) override { throw std::bad_alloc(); }
};

}  // namespace

// Spooler calls never throw: what the back end throws becomes FALSE and last error.
TEST(WinspoolErrors, FormCallsTurnExceptionsIntoLastError) {
  const std::string dir = testsupport::TempDir();
  printsys::InstallBackend(std::make_shared<ThrowingForms>(
      printsys::virt::ParseDescription(twoPrinters(), "t"), dir + "/spool", dir + "/state"));
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Office", &h, &admin));
  FORM_INFO_1W form{
      FORM_USER, const_cast<LPWSTR>(u"Card"), {100000, 150000}, {0, 0, 100000, 150000}};
  BOOL r = TRUE;
  EXPECT_NO_THROW(r = AddFormW(h, 1, reinterpret_cast<BYTE*>(&form)));
  EXPECT_FALSE(r);
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_EQ(LastErrorText(), "forms store broke");
  EXPECT_NO_THROW(r = SetFormW(h, u"Card", 1, reinterpret_cast<BYTE*>(&form)));
  EXPECT_FALSE(r);
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_NO_THROW(r = DeleteFormW(h, u"Card"));
  EXPECT_FALSE(r);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  ClosePrinter(h);
  printsys::InstallBackend(nullptr);
}

// The enumeration helper reads both calls into records: names, servers,
// attributes in order; no printers is an empty success; a failing filled
// call is a failure that leaves the caller's list alone.
TEST(WinspoolEnumerate, ReadsTheTwoCallEnumeration) {
  testsupport::InstallPrinters(twoPrinters());
  std::vector<PrinterRecord> out;
  ASSERT_TRUE(EnumeratePrinters(out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, u"Office");
  EXPECT_EQ(out[1].name, u"Secret");
  EXPECT_TRUE(out[0].server.empty());
  EXPECT_EQ(out[1].attributes & PRINTER_ATTRIBUTE_HIDDEN, PRINTER_ATTRIBUTE_HIDDEN);

  testsupport::Spooler().Fail(testsupport::Call::EnumPrinters);
  EXPECT_FALSE(EnumeratePrinters(out));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_EQ(out.size(), 2u);
  testsupport::Spooler().Clear();

  testsupport::InstallPrinters(testsupport::Description("", {}));
  EXPECT_TRUE(EnumeratePrinters(out));
  EXPECT_TRUE(out.empty());
}

namespace {

using testsupport::Call;
using testsupport::Fault;

// One spooler entry point, called as a program does; the back-end call it
// makes first is the one the double fails.
struct EntryPoint {
  const char* name;
  Call reaches;
  std::function<bool()> failed;  // runs the call; true when it answered failure
  bool namesPrinter = true;      // whether "no such printer" can be its answer
};

struct FaultCase {
  Fault how;
  DWORD code;
  std::string reason;  // what LastErrorText must contain
};

}  // namespace

// At every entry point the back end's failure comes back as a failed call
// with the right last error and the back end's own reason: a printer it does
// not have is ERROR_INVALID_PRINTER_NAME; an exception, a time-out or a
// missing library keep their code and their words. An error left by an
// earlier call never stands in for the answer.
TEST(WinspoolErrors, EveryEntryPointKeepsTheBackEndsReason) {
  testsupport::InstallPrinters(twoPrinters());
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Office", &h, &admin));
  HDC dc = CreateDCW(nullptr, u"Office", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  FORM_INFO_1W card{
      FORM_USER, const_cast<LPWSTR>(u"Card"), {100000, 150000}, {0, 0, 100000, 150000}};
  FORM_INFO_1W label = card;
  label.pName = const_cast<LPWSTR>(u"Label");
  auto* cardBytes = reinterpret_cast<BYTE*>(&card);
  auto* labelBytes = reinterpret_cast<BYTE*>(&label);
  ASSERT_TRUE(AddFormW(h, 1, cardBytes));

  const std::vector<EntryPoint> entries = {
      {"EnumPrintersW", Call::EnumPrinters,
       [] {
         DWORD needed = 0, count = 0;
         return !EnumPrintersW(6, nullptr, 4, nullptr, 0, &needed, &count) &&
                GetLastError() != ERROR_INSUFFICIENT_BUFFER;
       },
       false},
      {"GetDefaultPrinterW", Call::DefaultPrinter,
       [] {
         DWORD chars = 0;
         return !GetDefaultPrinterW(nullptr, &chars) && GetLastError() != ERROR_INSUFFICIENT_BUFFER;
       },
       false},
      {"OpenPrinterW", Call::OpenDriver,
       [] {
         HANDLE p = nullptr;
         if (!OpenPrinterW(u"Office", &p, nullptr)) return true;
         ClosePrinter(p);
         return false;
       }},
      {"DeviceCapabilitiesW", Call::OpenDriver,
       [] { return DeviceCapabilitiesW(u"Office", nullptr, DC_PAPERS, nullptr, nullptr) < 0; }},
      // A view asks once; its second query must fail for the same reason.
      {"DeviceCapabilitiesW in a view", Call::OpenDriver,
       [] {
         CapabilitiesView view(u"Office");
         if (DeviceCapabilitiesW(u"Office", nullptr, DC_PAPERS, nullptr, nullptr) >= 0)
           return false;
         SetLastError(ERROR_SUCCESS);
         return DeviceCapabilitiesW(u"Office", nullptr, DC_BINS, nullptr, nullptr) < 0;
       }},
      {"CreateDCW", Call::OpenDriver,
       [] {
         HDC c = CreateDCW(nullptr, u"Office", nullptr, nullptr);
         if (!c) return true;
         DeleteDC(c);
         return false;
       }},
      // Card stays in the store; a call that worked is undone.
      {"AddFormW", Call::AddForm,
       [&] {
         if (!AddFormW(h, 1, labelBytes)) return true;
         DeleteFormW(h, u"Label");
         return false;
       }},
      {"SetFormW", Call::SetForm, [&] { return !SetFormW(h, u"Card", 1, cardBytes); }},
      {"DeleteFormW", Call::DeleteForm,
       [&] {
         if (!DeleteFormW(h, u"Card")) return true;
         AddFormW(h, 1, cardBytes);
         return false;
       }},
      {"StartDocW", Call::OpenJob,
       [&] {
         DOCINFOW info{sizeof(DOCINFOW), u"Doc", nullptr, nullptr, 0};
         if (StartDocW(dc, &info) <= 0) return true;
         AbortDoc(dc);
         return false;
       }},
  };
  const std::vector<FaultCase> faults = {
      {Fault::Fails, ERROR_GEN_FAILURE, "the print system failed"},
      {Fault::Throws, ERROR_GEN_FAILURE, testsupport::kFaultText},
      {Fault::TimesOut, ERROR_TIMEOUT, testsupport::kTroubleText},
      {Fault::NoSuchPrinter, ERROR_INVALID_PRINTER_NAME, "no such printer"},
      {Fault::NoLibrary, ERROR_GEN_FAILURE, testsupport::kMissingLibrary},
  };
  for (const auto& e : entries) {
    for (const auto& f : faults) {
      if (f.how == Fault::NoSuchPrinter && !e.namesPrinter) continue;
      SCOPED_TRACE(std::string(e.name) + ", fault " + std::to_string(static_cast<int>(f.how)));
      testsupport::Spooler().Clear();
      testsupport::Spooler().Fail(e.reaches, 1, f.how);
      SetLastError(ERROR_TIMEOUT, "an earlier call's time-out");
      bool failed = false;
      EXPECT_NO_THROW(failed = e.failed());
      EXPECT_TRUE(failed);
      EXPECT_EQ(testsupport::Spooler().Calls(e.reaches), 1);
      EXPECT_EQ(GetLastError(), f.code);
      EXPECT_NE(LastErrorText().find(f.reason), std::string::npos) << LastErrorText();
      // Once the back end answers again, so does the call.
      testsupport::Spooler().Clear();
      EXPECT_FALSE(e.failed());
    }
  }
  DeleteDC(dc);
  ClosePrinter(h);
}

// A library that is not installed, or lacks a function, is an error with
// its name, never the end of the program.
TEST(LazyLibraries, MissingOnesAreErrors) {
  try {
    lazy::Symbol(testsupport::kMissingLibrary, "zm_not_there");
    ADD_FAILURE() << "no error";
  } catch (const lazy::MissingLibrary& e) {
    EXPECT_NE(std::string(e.what()).find(testsupport::kMissingLibrary), std::string::npos);
  }
  try {
    lazy::Symbol("libc.so.6", "zm_not_there");
    ADD_FAILURE() << "no error";
  } catch (const lazy::MissingLibrary& e) {
    EXPECT_NE(std::string(e.what()).find("zm_not_there"), std::string::npos);
  }
  EXPECT_NE(lazy::Symbol("libc.so.6", "strlen"), nullptr);
}

// Each axis keeps its own resolution: the sizes in millimetres are the
// paper's less its margins at any resolution, and text measured in device
// units is twice as wide at 600 pixels per inch across as at 300, and as tall
// when both have 300 down.
TEST_F(Winspool, EachAxisItsOwnResolution) {
  const std::string margins = R"("margins": [100, 50, 100, 50], "resolution": )";
  testsupport::InstallPrinters(testsupport::Description(
      "Wide", {testsupport::PrinterJson("Wide", margins + "[600, 300]"),
               testsupport::PrinterJson("Square", margins + "[300, 300]")}));
  SIZE extent[2]{};
  int i = 0;
  for (const char16_t* name : {u"Wide", u"Square"}) {
    SCOPED_TRACE(i);
    HDC dc = CreateDCW(nullptr, name, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 210 - 20);  // A4 less 10 mm each side
    EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), 297 - 10);  // less 5 mm top and bottom
    ASSERT_TRUE(SelectFontW(dc, u"IPAPGothic", -100, false, false));
    const std::u16string text = u"Margins and metrics";
    ASSERT_TRUE(
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent[i++]));
    DeleteDC(dc);
  }
  EXPECT_GT(extent[1].cx, 100);
  EXPECT_NEAR(extent[0].cx, 2 * extent[1].cx, 1);
  EXPECT_EQ(extent[0].cy, extent[1].cy);
}
