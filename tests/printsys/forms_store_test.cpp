#include "printsys/forms_store.h"
#include "printsys/forms_rules.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "printsys/text.h"
#include "printsys/winspool.h"
#include "tests/support/printsys_fixture.h"

using namespace printsys;
using namespace printsys::virt;
namespace fs = std::filesystem;

namespace {

// Sizes in tenths of a millimetre, as the component speaks them.
FormRecord form(const std::u16string& name, LONG w, LONG h) {
  FormRecord f;
  f.name = name;
  f.size = {w * 100, h * 100};
  f.imageableArea = {0, 0, w * 100, h * 100};
  return f;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Files of the database folder other than the database and its lock.
std::vector<std::string> strayFiles(const std::string& dbPath) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(fs::path(dbPath).parent_path())) {
    std::string n = e.path().filename().string();
    if (n != "forms.json" && n != "forms.json.lock") out.push_back(n);
  }
  return out;
}

class FormsDb : public testing::Test {
 protected:
  void SetUp() override { path = testsupport::TempDir() + "/state/forms.json"; }
  std::string path;
};

}  // namespace

// A form added by one database object is seen, with its number, by a new one
// over the same file, as by another program later.
TEST_F(FormsDb, FormsOutliveTheirWriter) {
  {
    FormsStore db(path);
    ASSERT_TRUE(db.Add(form(u"Label 100x150", 1000, 1500)));
    ASSERT_TRUE(db.Add(form(u"名刺", 910, 550)));
  }
  FormsStore again(path);
  std::vector<StoredForm> forms;
  ASSERT_TRUE(again.List(forms));
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0].form.name, u"Label 100x150");
  EXPECT_EQ(forms[0].form.size.cx, 100000);
  EXPECT_EQ(forms[0].form.imageableArea.bottom, 150000);
  EXPECT_EQ(forms[0].paperNumber, 257);
  EXPECT_EQ(forms[1].form.name, u"名刺");
  EXPECT_EQ(forms[1].paperNumber, 258);
  EXPECT_TRUE(strayFiles(path).empty());
}

// A missing file is an empty database, and reading it creates nothing.
TEST_F(FormsDb, MissingFileIsEmpty) {
  FormsStore db(path);
  std::vector<StoredForm> forms{{}};
  EXPECT_TRUE(db.List(forms));
  EXPECT_TRUE(forms.empty());
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
}

// Numbers skip the reserved driver papers, survive a size change and are not
// handed to a new form right after their form was deleted.
TEST_F(FormsDb, PaperNumbersAreStable) {
  FormsStore db(path);
  ASSERT_TRUE(db.Add(form(u"A", 100, 100), {257, 258, 300}));
  ASSERT_TRUE(db.Add(form(u"B", 100, 100), {257, 258, 300}));
  ASSERT_TRUE(db.Set(u"A", form(u"A", 200, 300)));
  ASSERT_TRUE(db.Delete(u"B"));
  ASSERT_TRUE(db.Add(form(u"C", 100, 100)));
  std::vector<StoredForm> forms;
  ASSERT_TRUE(db.List(forms));
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0].form.name, u"A");
  EXPECT_EQ(forms[0].paperNumber, 259);
  EXPECT_EQ(forms[0].form.size.cy, 30000);
  EXPECT_EQ(forms[1].form.name, u"C");
  EXPECT_EQ(forms[1].paperNumber, 261);
}

// A form a driver paper displaced keeps the number it was given there while
// forms come and go, and a program reading the file later sees the same one.
TEST_F(FormsDb, DisplacedFormKeepsItsNumber) {
  FormsStore db(path);
  ASSERT_TRUE(db.Add(form(u"FormA", 1000, 1000)));
  ASSERT_TRUE(db.Add(form(u"FormB", 1100, 1100)));
  const std::vector<PaperInfo> photo = {{9, u"A4", 2100, 2970}, {257, u"Photo", 1000, 1500}};
  // The numbers a driver with Papers shows for the stored forms, as "name number".
  auto numbers = [&](const std::vector<PaperInfo>& papers) {
    std::vector<StoredForm> stored;
    EXPECT_TRUE(FormsStore(path).ListFor(papers, stored));
    std::vector<std::string> out;
    for (const auto& p : UserFormPapers(stored, papers))
      out.push_back(Utf16ToUtf8(p.name) + " " + std::to_string(p.number));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(numbers(photo), (V{"FormA 259", "FormB 258"}));
  ASSERT_TRUE(db.Add(form(u"FormC", 1200, 1200), {9, 257}));
  EXPECT_EQ(numbers(photo), (V{"FormA 259", "FormB 258", "FormC 260"}));
  // A driver whose papers take that number too gives the form one more; the
  // first driver still sees the first.
  const std::vector<PaperInfo> both = {{257, u"Photo", 1000, 1500}, {259, u"Card", 900, 500}};
  EXPECT_EQ(numbers(both), (V{"FormA 261", "FormB 258", "FormC 260"}));
  ASSERT_TRUE(db.Delete(u"FormB"));
  ASSERT_TRUE(db.Add(form(u"FormD", 1300, 1300)));
  EXPECT_EQ(numbers(photo), (V{"FormA 259", "FormC 260", "FormD 262"}));
  EXPECT_EQ(numbers(both), (V{"FormA 261", "FormC 260", "FormD 262"}));
  EXPECT_TRUE(strayFiles(path).empty());
}

struct ErrorCase {
  const char* label;
  bool (*call)(FormsStore&);
  DWORD error;
};

class FormsDbErrors : public FormsDb, public testing::WithParamInterface<ErrorCase> {};

// Each refused update names its reason and leaves the database as it was.
TEST_P(FormsDbErrors, RefusedUpdate) {
  FormsStore db(path);
  ASSERT_TRUE(db.Add(form(u"Card", 900, 500)));
  const std::string before = readFile(path);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetParam().call(db));
  EXPECT_EQ(GetLastError(), GetParam().error);
  EXPECT_EQ(readFile(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormsDbErrors,
    testing::Values(
        ErrorCase{"AddTakenName", [](FormsStore& d) { return d.Add(form(u"Card", 10, 10)); },
                  ERROR_ALREADY_EXISTS},
        ErrorCase{"SetAbsent", [](FormsStore& d) { return d.Set(u"card", form(u"card", 10, 10)); },
                  ERROR_INVALID_FORM_NAME},
        ErrorCase{"DeleteAbsent", [](FormsStore& d) { return d.Delete(u"Postcard"); },
                  ERROR_INVALID_FORM_NAME},
        ErrorCase{"EmptyName", [](FormsStore& d) { return d.Add(form(u"", 10, 10)); },
                  ERROR_INVALID_FORM_NAME},
        ErrorCase{"NameOver63",
                  [](FormsStore& d) { return d.Add(form(std::u16string(64, u'x'), 10, 10)); },
                  ERROR_INVALID_FORM_NAME},
        ErrorCase{
            "LoneSurrogate",
            [](FormsStore& d) { return d.Add(form(std::u16string(1, char16_t(0xD800)), 10, 10)); },
            ERROR_INVALID_FORM_NAME},
        // Control characters and line breaks would break every list showing the name.
        ErrorCase{"NameWithNewline",
                  [](FormsStore& d) { return d.Add(form(u"Two\nLines", 10, 10)); },
                  ERROR_INVALID_FORM_NAME},
        ErrorCase{"NameWithEscape", [](FormsStore& d) { return d.Add(form(u"\x1b[2J", 10, 10)); },
                  ERROR_INVALID_FORM_NAME},
        ErrorCase{"NameWithDelete", [](FormsStore& d) { return d.Add(form(u"A\x7f", 10, 10)); },
                  ERROR_INVALID_FORM_NAME},
        ErrorCase{"NameWithC1Newline",
                  [](FormsStore& d) { return d.Add(form(u"A\u0085B", 10, 10)); },
                  ERROR_INVALID_FORM_NAME},
        ErrorCase{"NameWithLineSeparator",
                  [](FormsStore& d) { return d.Add(form(u"A\u2028B", 10, 10)); },
                  ERROR_INVALID_FORM_NAME},
        ErrorCase{"TooWideForTheDriver",
                  [](FormsStore& d) { return d.Add(form(u"Big", 32768, 10)); },
                  ERROR_INVALID_PARAMETER},
        ErrorCase{"AreaOutsidePaper",
                  [](FormsStore& d) {
                    FormRecord f = form(u"Card", 900, 500);
                    f.imageableArea.right += 1;
                    return d.Set(u"Card", f);
                  },
                  ERROR_INVALID_PARAMETER},
        ErrorCase{"WriteFails",
                  [](FormsStore& d) {
                    testsupport::ScopedFailingWrites full;
                    return d.Add(form(u"Postcard", 1000, 1480));
                  },
                  ERROR_WRITE_FAULT}),
    [](const auto& info) { return std::string(info.param.label); });

// A failed write leaves no temporary file behind.
TEST_F(FormsDb, FailedWriteLeavesNoTemporary) {
  FormsStore db(path);
  ASSERT_TRUE(db.Add(form(u"Card", 900, 500)));
  {
    testsupport::ScopedFailingWrites full;
    EXPECT_FALSE(db.Delete(u"Card"));
  }
  EXPECT_TRUE(strayFiles(path).empty());
  std::vector<StoredForm> forms;
  ASSERT_TRUE(db.List(forms));
  EXPECT_EQ(forms.size(), 1u);
}

// A temporary file a writer left when it died (killed mid-write by its file
// size limit) is removed by the next update; files that only look like
// temporaries (the user's backups) stay.
TEST_F(FormsDb, DeadWritersTemporaryRemoved) {
  FormsStore db(path);
  ASSERT_TRUE(db.Add(form(u"Card", 900, 500)));
  const std::vector<std::string> users = {"forms.json.backup", "forms.json.broken",
                                          "forms.json.Ab12Z9", "forms.json.tmp-Ab12Z9"};
  for (const auto& n : users) writeFile(fs::path(path).parent_path() / n, "someone else's file");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for the lock file's note, not for the new database.
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    FormsStore(path).Add(form(std::u16string(60, u'L'), 1000, 1480));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  std::vector<std::string> left = strayFiles(path);
  ASSERT_EQ(left.size(), users.size() + 1) << "the dead writer's temporary is missing";
  ASSERT_TRUE(db.Add(form(u"Postcard", 1000, 1480)));
  left = strayFiles(path);
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = users;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  for (const auto& n : users)
    EXPECT_EQ(readFile(fs::path(path).parent_path() / n), "someone else's file");
}

struct DamageCase {
  const char* label;
  const char* text;
};

class FormsDbDamaged : public FormsDb, public testing::WithParamInterface<DamageCase> {};

// A damaged file is reported by every call and never overwritten.
TEST_P(FormsDbDamaged, ReportedAndKept) {
  writeFile(path, GetParam().text);
  FormsStore db(path);
  std::vector<StoredForm> forms;
  EXPECT_FALSE(db.List(forms));
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_FALSE(db.Add(form(u"Card", 900, 500)));
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_FALSE(db.Delete(u"A"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_EQ(readFile(path), GetParam().text);
}

#define FORMS_DB(FORMS) R"({"version": 1, "nextPaperNumber": 300, "forms": [)" FORMS "]}"
#define FORM_A(NUMBER)                       \
  R"({"name": "A", "paperNumber": )" #NUMBER \
  R"(, "size": [1000, 1000], "imageableArea": [0, 0, 1000, 1000]})"

INSTANTIATE_TEST_SUITE_P(
    Table, FormsDbDamaged,
    testing::Values(
        DamageCase{"Empty", ""},
        DamageCase{"Truncated",
                   R"({"version": 1, "nextPaperNumber": 258, "forms": [{"name": "A", "pap)"},
        DamageCase{"NotAnObject", "[]"},
        DamageCase{"OtherVersion", R"({"version": 2, "nextPaperNumber": 258, "forms": []})"},
        DamageCase{"NumberBelowRange", FORMS_DB(FORM_A(256))},
        DamageCase{"NumberAboveRange", FORMS_DB(FORM_A(32768))},
        DamageCase{"TwoOfOneName", FORMS_DB(FORM_A(257) ", " FORM_A(258))},
        DamageCase{"MissingSize",
                   FORMS_DB(R"({"name": "A", "paperNumber": 257, "imageableArea": [0, 0, 1, 1]})")},
        // Integers past 32 and 64 bits must not wrap into a valid size or number.
        DamageCase{
            "SizeBeyond32Bits",
            FORMS_DB(
                R"({"name": "A", "paperNumber": 257, "size": [4294968296, 1000], "imageableArea": [0, 0, 1000, 1000]})")},
        DamageCase{
            "AreaBeyond32Bits",
            FORMS_DB(
                R"({"name": "A", "paperNumber": 257, "size": [1000, 1000], "imageableArea": [0, 0, 1000, 4294968296]})")},
        DamageCase{
            "NegativeSize",
            FORMS_DB(
                R"({"name": "A", "paperNumber": 257, "size": [-4294966296, 1000], "imageableArea": [0, 0, 1000, 1000]})")},
        DamageCase{
            "NumberBeyond64Bits",
            FORMS_DB(
                R"({"name": "A", "paperNumber": 18446744073709551873, "size": [1000, 1000], "imageableArea": [0, 0, 1000, 1000]})")},
        DamageCase{"NextNumberBeyond32Bits",
                   R"({"version": 1, "nextPaperNumber": 4294967553, "forms": []})"},
        DamageCase{"NumberBeyondDouble",
                   R"({"version": 1, "nextPaperNumber": 1e400, "forms": []})"},
        DamageCase{"OtherNumbersNotAList",
                   FORMS_DB(R"({"name": "A", "paperNumber": 257, "otherPaperNumbers": 259, )"
                            R"("size": [1000, 1000], "imageableArea": [0, 0, 1000, 1000]})")},
        DamageCase{"OtherNumberAboveRange",
                   FORMS_DB(R"({"name": "A", "paperNumber": 257, "otherPaperNumbers": [32768], )"
                            R"("size": [1000, 1000], "imageableArea": [0, 0, 1000, 1000]})")},
        // One number for two forms would let a setting name either.
        DamageCase{"OtherNumberOfAnotherForm",
                   FORMS_DB(FORM_A(258) R"(, {"name": "B", "paperNumber": 257, )"
                                        R"("otherPaperNumbers": [258], "size": [1000, 1000], )"
                                        R"("imageableArea": [0, 0, 1000, 1000]})")},
        DamageCase{"BadUtf8", FORMS_DB("{\"name\": \"\xC3\", \"paperNumber\": 257, \"size\": [1, "
                                       "1], \"imageableArea\": [0, 0, 1, 1]}")}),
    [](const auto& info) { return std::string(info.param.label); });

// Keys a newer program wrote, of the file and of a form, outlive every change
// this program makes; a deleted form's keys go with it.
TEST_F(FormsDb, UnknownKeysAreKept) {
  writeFile(path, R"({"version": 1, "nextPaperNumber": 300, "writtenBy": {"program": "next"},
    "forms": [{"name": "A", "paperNumber": 257, "size": [1000, 1000],
               "imageableArea": [0, 0, 1000, 1000], "colour": "blue"},
              {"name": "B", "paperNumber": 258, "size": [1000, 1000],
               "imageableArea": [0, 0, 1000, 1000], "colour": "red"}]})");
  FormsStore db(path);
  ASSERT_TRUE(db.Add(form(u"C", 200, 300)));
  ASSERT_TRUE(db.Set(u"A", form(u"A", 300, 400)));
  ASSERT_TRUE(db.Delete(u"B"));
  const nlohmann::json file = nlohmann::json::parse(readFile(path));
  EXPECT_EQ(file["writtenBy"], nlohmann::json({{"program", "next"}}));
  ASSERT_EQ(file["forms"].size(), 2u);
  EXPECT_EQ(file["forms"][0]["colour"], "blue");
  EXPECT_EQ(file["forms"][0]["size"], nlohmann::json({30000, 40000}));
  EXPECT_FALSE(file["forms"][1].contains("colour"));
  EXPECT_EQ(file["forms"][1]["paperNumber"], 300);
  EXPECT_EQ(file["nextPaperNumber"], 301);
}

// A form an earlier version stored under a name with a line break is still
// read, and can be deleted; only new names are refused.
TEST_F(FormsDb, OldNameWithLineBreakStaysReadable) {
  writeFile(path, FORMS_DB(R"({"name": "Two\nLines", "paperNumber": 257, "size": [1000, 1000],)"
                           R"( "imageableArea": [0, 0, 1000, 1000]})"));
  FormsStore db(path);
  std::vector<StoredForm> forms;
  ASSERT_TRUE(db.List(forms));
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].form.name, u"Two\nLines");
  EXPECT_TRUE(db.Delete(u"Two\nLines"));
  ASSERT_TRUE(db.List(forms));
  EXPECT_TRUE(forms.empty());
}

namespace {

std::string describe(const std::vector<StoredForm>& forms) {
  std::string s;
  for (const auto& f : forms) s += Utf16ToUtf8(f.form.name) + " ";
  return s;
}

// Runs Body in Count child processes at once; true when every child exited 0.
template <typename F>
bool inChildren(int Count, F Body) {
  std::vector<pid_t> pids;
  for (int i = 0; i < Count; ++i) {
    pid_t pid = fork();
    if (pid == 0) _exit(Body(i));
    if (pid < 0) return false;
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

}  // namespace

// Programs adding and deleting forms through the spooler at the same time,
// while another keeps reading, lose no form, never see a broken file and end
// with exactly the forms each one kept.
TEST_F(FormsDb, ConcurrentProgramsLoseNothing) {
  auto backend = testsupport::InstallPrinters(testsupport::Description(
      "Office", {testsupport::PrinterJson("Office", R"("customSizes": true)")}));
  const std::string dbPath = backend->StateDir() + "/forms.json";
  constexpr int kWriters = 6, kForms = 12;
  bool ok = inChildren(kWriters + 1, [&](int child) -> int {
    if (child == kWriters) {
      // The reader: every listing parses, however the writers interleave.
      FormsStore db(dbPath);
      std::vector<StoredForm> forms;
      for (int i = 0; i < 400; ++i)
        if (!db.List(forms)) return 3;
      return 0;
    }
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(u"Office", &h, &all)) return 1;
    for (int i = 0; i < kForms; ++i) {
      std::u16string name = Utf8ToUtf16("P" + std::to_string(child) + "-" + std::to_string(i));
      FORM_INFO_1W f{FORM_USER, name.data(), {100000 + i, 50000}, {0, 0, 100000 + i, 50000}};
      if (!AddFormW(h, 1, reinterpret_cast<BYTE*>(&f))) return 2;
      if (i % 2 == 1) {
        std::u16string previous =
            Utf8ToUtf16("P" + std::to_string(child) + "-" + std::to_string(i - 1));
        if (!DeleteFormW(h, previous.c_str())) return 4;
      }
    }
    ClosePrinter(h);
    return 0;
  });
  ASSERT_TRUE(ok);

  FormsStore db(dbPath);
  std::vector<StoredForm> forms;
  ASSERT_TRUE(db.List(forms));
  std::set<std::u16string> names;
  std::set<WORD> numbers;
  for (const auto& f : forms) {
    names.insert(f.form.name);
    numbers.insert(f.paperNumber);
  }
  std::set<std::u16string> expected;
  for (int c = 0; c < kWriters; ++c)
    for (int i = 1; i < kForms; i += 2)
      expected.insert(Utf8ToUtf16("P" + std::to_string(c) + "-" + std::to_string(i)));
  EXPECT_EQ(names, expected) << describe(forms);
  EXPECT_EQ(forms.size(), expected.size());
  EXPECT_EQ(numbers.size(), forms.size()) << "two forms share a paper number";
  EXPECT_TRUE(strayFiles(dbPath).empty());
}

namespace {

class SpoolerForms : public testsupport::BalancedTest {
 protected:
  void SetUp() override {
    backend = testsupport::InstallPrinters(testsupport::Description(
        "Office", {testsupport::PrinterJson("Office", R"("customSizes": true)"),
                   testsupport::PrinterJson("Plain"),
                   R"({"name": "Labels", "customSizes": true,
             "papers": [{"number": 257, "name": "Small", "width": 300, "height": 200},
                        {"number": 258, "name": "Large", "width": 600, "height": 400}]})"}));
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Office", &h, &all));
  }
  void TearDown() override {
    ClosePrinter(h);
    testsupport::BalancedTest::TearDown();
  }
  BOOL add(std::u16string name, LONG w, LONG h10) {
    FORM_INFO_1W f{FORM_USER, name.data(), {w * 100, h10 * 100}, {0, 0, w * 100, h10 * 100}};
    return AddFormW(h, 1, reinterpret_cast<BYTE*>(&f));
  }
  // The printer's papers as "number name widthxheight".
  std::vector<std::string> papers(const std::u16string& printer) {
    int n = DeviceCapabilitiesW(printer.c_str(), u"", DC_PAPERS, nullptr, nullptr);
    std::vector<WORD> numbers(std::max(n, 0));
    std::vector<WCHAR> names(std::max(n, 0) * PAPERNAME_SLOT);
    std::vector<POINT> sizes(std::max(n, 0));
    DeviceCapabilitiesW(printer.c_str(), u"", DC_PAPERS, reinterpret_cast<LPWSTR>(numbers.data()),
                        nullptr);
    DeviceCapabilitiesW(printer.c_str(), u"", DC_PAPERNAMES, names.data(), nullptr);
    DeviceCapabilitiesW(printer.c_str(), u"", DC_PAPERSIZE, reinterpret_cast<LPWSTR>(sizes.data()),
                        nullptr);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
      out.push_back(std::to_string(numbers[i]) + " " +
                    Utf16ToUtf8(SlotText(&names[i * PAPERNAME_SLOT], PAPERNAME_SLOT)) + " " +
                    std::to_string(sizes[i].x) + "x" + std::to_string(sizes[i].y));
    return out;
  }
  std::shared_ptr<VirtualBackend> backend;
  HANDLE h = nullptr;
};

}  // namespace

// A user form is a paper of every printer that takes custom sizes, under one
// number that none of this spooler's own papers uses, and of no other printer.
TEST_F(SpoolerForms, UserFormsJoinCustomSizePrinters) {
  ASSERT_TRUE(add(u"Label 100x150", 1000, 1500));
  using V = std::vector<std::string>;
  EXPECT_EQ(papers(u"Office"),
            (V{"9 A4 2100x2970", "1 Letter 2159x2794", "259 Label 100x150 1000x1500"}));
  EXPECT_EQ(papers(u"Plain"), (V{"9 A4 2100x2970", "1 Letter 2159x2794"}));
  EXPECT_EQ(papers(u"Labels"),
            (V{"257 Small 300x200", "258 Large 600x400", "259 Label 100x150 1000x1500"}));
}

// A form numbered by a program that knew other printers keeps its number where
// it is free and, on a printer whose own paper holds it, takes the store's
// next number, recorded as the form's own.
TEST_F(SpoolerForms, ClashingStoredNumberMoves) {
  writeFile(backend->StateDir() + "/forms.json", FORMS_DB(FORM_A(257)));
  using V = std::vector<std::string>;
  EXPECT_EQ(papers(u"Office"), (V{"9 A4 2100x2970", "1 Letter 2159x2794", "257 A 10x10"}));
  EXPECT_EQ(papers(u"Labels"), (V{"257 Small 300x200", "258 Large 600x400", "300 A 10x10"}));
  std::vector<StoredForm> stored;
  ASSERT_TRUE(FormsStore(backend->StateDir() + "/forms.json").List(stored));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].paperNumber, 257);
  EXPECT_EQ(stored[0].otherNumbers, std::vector<WORD>{300});
}

// The driver's own papers cannot be added, changed or deleted as forms.
TEST_F(SpoolerForms, DriverPapersAreNotForms) {
  std::vector<std::string> before = papers(u"Office");
  EXPECT_FALSE(add(u"A4", 1000, 1000));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  std::u16string a4 = u"A4";
  FORM_INFO_1W f{FORM_USER, a4.data(), {100000, 100000}, {0, 0, 100000, 100000}};
  EXPECT_FALSE(SetFormW(h, u"A4", 1, reinterpret_cast<BYTE*>(&f)));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFormW(h, u"A4"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(papers(u"Office"), before);
  EXPECT_FALSE(fs::exists(backend->StateDir() + "/forms.json"));
}

// A damaged database costs the user forms, not the printer's own papers.
TEST_F(SpoolerForms, DamagedDatabaseKeepsDriverPapers) {
  writeFile(backend->StateDir() + "/forms.json", "{ not json");
  EXPECT_EQ(papers(u"Office"), (std::vector<std::string>{"9 A4 2100x2970", "1 Letter 2159x2794"}));
  EXPECT_FALSE(add(u"Card", 900, 500));
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_EQ(readFile(backend->StateDir() + "/forms.json"), "{ not json");
}

// A form another program adds between the count query and the filled call
// does not make the filled call write past the counted entries.
TEST_F(SpoolerForms, FilledCallKeepsToTheCount) {
  ASSERT_TRUE(add(u"Card", 900, 500));
  const int n = DeviceCapabilitiesW(u"Office", u"", DC_PAPERNAMES, nullptr, nullptr);
  ASSERT_EQ(n, 3);
  ASSERT_TRUE(FormsStore(backend->StateDir() + "/forms.json").Add(form(u"Postcard", 1000, 1480)));
  std::vector<WCHAR> names(n * PAPERNAME_SLOT + 1, u'#');
  EXPECT_EQ(DeviceCapabilitiesW(u"Office", u"", DC_PAPERNAMES, names.data(), nullptr), n);
  EXPECT_EQ(names.back(), u'#');
  // The next count sees the new form.
  EXPECT_EQ(DeviceCapabilitiesW(u"Office", u"", DC_PAPERNAMES, nullptr, nullptr), 4);
}

// Both back ends offer stored forms by one rule: a form named like a driver
// paper is that paper; a form whose number a driver paper uses is renumbered
// to the first free number, in store order, never dropped.
TEST(UserFormPapers, DriverPapersWinAndClashesAreRenumbered) {
  auto stored = [](const char16_t* name, WORD number) {
    StoredForm s{};
    s.form.name = name;
    s.form.size = {100000, 148000};
    s.paperNumber = number;
    return s;
  };
  const std::vector<PaperInfo> driver = {{9, u"A4", 2100, 2970}, {257, u"Photo", 1000, 1500}};
  const std::vector<StoredForm> forms = {stored(u"A4", 300), stored(u"Card", 257),
                                         stored(u"Label", 258), stored(u"Note", 259)};
  const std::vector<PaperInfo> out = UserFormPapers(forms, driver);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name, u"Card");
  EXPECT_EQ(out[0].number, 260);  // 257 is the driver's, 258 and 259 are stored forms'
  EXPECT_EQ(out[1].number, 258);
  EXPECT_EQ(out[2].number, 259);
  for (const auto& p : out) {
    EXPECT_TRUE(p.userForm);
    EXPECT_EQ(p.width, 1000);
    EXPECT_EQ(p.height, 1480);
  }
}

// The rules both back ends share, on a printer with a custom-size range.
struct RuleCase {
  const char* label;
  bool (*call)(FormsRules&, const FormsPrinter&);
  DWORD error;        // ERROR_SUCCESS: taken
  const char* words;  // in the reason given; null when taken
};

class FormsRulesRefusals : public testing::TestWithParam<RuleCase> {};

FormsPrinter rangedPrinter() {
  FormsPrinter p;
  p.name = u"Ranged";
  p.papers = {{9, u"A4", 2100, 2970}};
  p.customSizes = true;
  p.customMin[0] = 500, p.customMin[1] = 500;
  p.customMax[0] = 3000, p.customMax[1] = 4000;
  return p;
}

TEST_P(FormsRulesRefusals, ReasonGiven) {
  FormsRules rules(testsupport::TempDir() + "/rules/forms.json");
  ASSERT_TRUE(rules.Add(rangedPrinter(), form(u"Card", 1000, 1500), {}));
  SetLastError(ERROR_SUCCESS);
  const bool taken = GetParam().call(rules, rangedPrinter());
  EXPECT_EQ(taken, GetParam().error == ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), GetParam().error);
  if (GetParam().words)
    EXPECT_NE(LastErrorText().find(GetParam().words), std::string::npos) << LastErrorText();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormsRulesRefusals,
    testing::Values(
        RuleCase{"AddDriverPaper",
                 [](FormsRules& r, const FormsPrinter& p) {
                   return r.Add(p, form(u"A4", 2100, 2970), {});
                 },
                 ERROR_ALREADY_EXISTS, "'A4' is a paper of Ranged's driver"},
        RuleCase{"SetDriverPaper",
                 [](FormsRules& r, const FormsPrinter& p) {
                   return r.Set(p, u"A4", form(u"A4", 2000, 2000));
                 },
                 ERROR_ACCESS_DENIED, "'A4' is a paper of Ranged's driver"},
        RuleCase{"DeleteDriverPaper",
                 [](FormsRules& r, const FormsPrinter& p) { return r.Delete(p, u"A4"); },
                 ERROR_ACCESS_DENIED, "'A4' is a paper of Ranged's driver"},
        RuleCase{"AddTooWide",
                 [](FormsRules& r, const FormsPrinter& p) {
                   return r.Add(p, form(u"Banner", 3100, 1000), {});
                 },
                 ERROR_INVALID_PARAMETER, "from 50 x 50 to 300 x 400 mm"},
        RuleCase{"SetTooShort",
                 [](FormsRules& r, const FormsPrinter& p) {
                   return r.Set(p, u"Card", form(u"Card", 1000, 400));
                 },
                 ERROR_INVALID_PARAMETER, "'Card' measures 100 x 40 mm"},
        RuleCase{"AddAtTheRangesEdge",
                 [](FormsRules& r, const FormsPrinter& p) {
                   return r.Add(p, form(u"Edge", 3000, 500), {});
                 },
                 ERROR_SUCCESS, nullptr},
        RuleCase{"DeleteUserForm",
                 [](FormsRules& r, const FormsPrinter& p) { return r.Delete(p, u"Card"); },
                 ERROR_SUCCESS, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// Paper numbers of every driver the back end knows stay free of user forms,
// and a printer without custom sizes offers none.
TEST(FormsRules, ReservedNumbersAndNoCustomSizes) {
  FormsRules rules(testsupport::TempDir() + "/rules/forms.json");
  FormsPrinter p = rangedPrinter();
  ASSERT_TRUE(rules.Add(p, form(u"Card", 1000, 1500), {257, 258}));
  std::vector<PaperInfo> offered = rules.UserForms(p, {257, 258});
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].number, 259);
  EXPECT_TRUE(offered[0].userForm);
  p.customSizes = false;
  EXPECT_TRUE(rules.UserForms(p, {}).empty());
}
