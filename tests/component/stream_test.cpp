#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "framework/Filer.h"
#include "framework/FormText.h"
#include "framework/Streams.h"
#include "tests/component/component_fixture.h"
#include "tests/support/file_faults.h"

using namespace zm;
using namespace testsupport;
using framework::FromUtf8;

namespace {

using Bytes = std::vector<std::uint8_t>;
const char16_t kEpson[] = u"EPSON MJ-8000C ESC/P R";

const std::string kAllFields =
    R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_PAPERLENGTH", "DM_PAPERWIDTH",
       "DM_COPIES", "DM_DEFAULTSOURCE", "DM_COLOR", "DM_DUPLEX", "DM_COLLATE"])";

// The design-time printer, with driver defaults unlike the stored block, so
// that a restored block shows.
std::string epson(int driverExtra) {
  return PrinterJson("EPSON MJ-8000C ESC/P R",
                     kAllFields + R"(, "driverVersion": 1536, "driverExtra": )" +
                         std::to_string(driverExtra) + R"(, "resolution": [360, 360],
      "maxCopies": 99, "bins": [{"number": 7, "name": "Auto"}, {"number": 15, "name": "Tractor"}],
      "defaults": {"orientation": 2, "bin": 7, "color": 1, "duplex": 2, "collate": 0})");
}

std::string office() {
  return PrinterJson("Office", kAllFields + R"(, "driverExtra": 64, "maxCopies": 99,
      "bins": [{"number": 7, "name": "Auto"}, {"number": 15, "name": "Cassette"}],
      "defaults": {"orientation": 2, "bin": 7, "color": 1})");
}

std::string other() {
  return PrinterJson("Other", kAllFields + R"(, "maxCopies": 9,
      "bins": [{"number": 3, "name": "Upper"}, {"number": 15, "name": "Lower"}],
      "defaults": {"orientation": 1, "bin": 3})");
}

Bytes fixtureStream() { return framework::ObjectTextToBinary(Fixture("zmSetPrinter1.dfm")); }

// The 1,128-byte block stored in the fixture.
Bytes fixtureBlock() {
  Bytes s = fixtureStream();
  const std::string key =
      "\x08"
      "ADevData\x0A";
  auto at = std::search(s.begin(), s.end(), key.begin(), key.end());
  EXPECT_NE(at, s.end());
  at += static_cast<long>(key.size()) + 4;
  return Bytes(at, at + 1128);
}

std::string writeFile(const Bytes& b) {
  std::string path = TempDir() + "/settings.zmp";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return path;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes written(TzmSetPrinter& c) {
  framework::TMemoryStream m;
  framework::WriteComponent(m, &c);
  return m.Bytes();
}

class Stream : public BalancedTest {};

}  // namespace

// The stored values of zmSetPrinter1 written by the component are the fixture byte for byte, ending
// in the DesignValue example.
TEST_F(Stream, WritesTheStoredValuesOfTheDesignPrinter) {
  InstallPrinters(Description("Office", {office(), epson(908)}));
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  c.Name(u"zmSetPrinter1");
  c.DesignLeft(54);
  c.DesignTop(134);
  a.FPrinterName() = kEpson;
  a.FdsPrinterName() = kEpson;
  Bytes block = fixtureBlock();
  a.DevSize() = 1128;
  a.ASettings() = std::make_unique<printsys::BYTE[]>(1128);
  std::memcpy(a.ASettings().get(), block.data(), 1128);
  a.FOrientation() = poPortrait;
  a.FPaperName() = u"";
  a.FPaperNumber() = 0;
  a.FBinNumber() = 15;
  a.FDriverVersion() = 0;
  Bytes out = written(c);
  EXPECT_EQ(out, fixtureStream());
  const std::string example =
      std::string(
          "\x0B"
          "DesignValue\x01\x06\x16"
          "EPSON MJ-8000C ESC/P R",
          37) +
      std::string("\x02\x00\x12\x00\x00\x00\x00\x02\x00\x02\x0F\x02\x00\x00", 14) +
      std::string("\0\0", 2);
  ASSERT_GE(out.size(), example.size());
  EXPECT_EQ(std::string(out.end() - static_cast<long>(example.size()), out.end()), example);
}

// Loading the fixture where the design printer is installed with a 1,128-byte block puts the stored
// block back whole.
TEST_F(Stream, LoadRestoresTheStoredBlockOnTheInstalledPrinter) {
  InstallPrinters(Description("Office", {office(), epson(908)}));
  TzmSetPrinter c(nullptr);
  ASSERT_TRUE(c.LoadFromFile(FromUtf8(writeFile(fixtureStream()))));
  EXPECT_EQ(c.Name(), u"zmSetPrinter1");
  EXPECT_EQ(c.DesignLeft(), 54);
  EXPECT_EQ(c.DesignTop(), 134);
  EXPECT_EQ(c.PrinterName(), kEpson);
  EXPECT_EQ(c.dsPrinterName(), kEpson);
  EXPECT_EQ(CurrentPrinter(), kEpson);
  EXPECT_FALSE(c.HasState(framework::csLoading | framework::csReading));
  std::vector<printsys::BYTE> now = CurrentBlock();
  ASSERT_EQ(now.size(), 1128u);
  const printsys::DEVMODEW& dm = AsDevMode(now);
  EXPECT_EQ(dm.dmOrientation, 1);
  EXPECT_EQ(dm.dmDefaultSource, 15);
  EXPECT_EQ(dm.dmColor, 2);
  EXPECT_EQ(dm.dmDuplex, 1);
  EXPECT_EQ(dm.dmCollate, 1);
  // The driver's own bytes beyond its private header came back as stored.
  Bytes stored = fixtureBlock();
  EXPECT_TRUE(std::equal(now.begin() + 232, now.end(), stored.begin() + 232));
  TzmSetPrinterAccess a(c);
  EXPECT_EQ(a.DevSize(), 1128);
}

// Loading it where the design printer is not installed binds the default printer with the stored
// orientation and bin.
TEST_F(Stream, LoadOntoAMachineWithoutThePrinterBindsTheDefault) {
  InstallPrinters(Description("Office", {office()}));
  TzmSetPrinter c(nullptr);
  ASSERT_TRUE(c.LoadFromFile(FromUtf8(writeFile(fixtureStream()))));
  EXPECT_EQ(c.PrinterName(), u"Office");
  EXPECT_EQ(c.dsPrinterName(), u"Office");
  EXPECT_EQ(CurrentPrinter(), u"Office");
  std::vector<printsys::BYTE> now = CurrentBlock();
  const printsys::DEVMODEW& dm = AsDevMode(now);
  EXPECT_EQ(now.size(), 220u + 64u);
  EXPECT_EQ(dm.dmOrientation, 1);     // stored portrait over the driver's landscape
  EXPECT_EQ(dm.dmDefaultSource, 15);  // stored bin over the driver's 7
  EXPECT_EQ(dm.dmColor, 1);           // the rest is the driver's
}

// Loading it where the design printer's block has grown to 1,200 bytes drops the snapshot and keeps
// orientation and bin.
TEST_F(Stream, LoadOntoAGrownBlockDropsTheSnapshot) {
  InstallPrinters(Description("Office", {office(), epson(980)}));
  TzmSetPrinter c(nullptr);
  ASSERT_TRUE(c.LoadFromFile(FromUtf8(writeFile(fixtureStream()))));
  EXPECT_EQ(c.PrinterName(), kEpson);
  std::vector<printsys::BYTE> now = CurrentBlock();
  ASSERT_EQ(now.size(), 1200u);
  const printsys::DEVMODEW& dm = AsDevMode(now);
  EXPECT_EQ(dm.dmOrientation, 1);
  EXPECT_EQ(dm.dmDefaultSource, 15);
  EXPECT_EQ(dm.dmColor, 1);   // not the stored 2
  EXPECT_EQ(dm.dmDuplex, 2);  // not the stored 1
  TzmSetPrinterAccess a(c);
  EXPECT_EQ(a.DevSize(), 1200);
}

// A binary value whose length differs from DevDataSize loads with no snapshot; the driver's block
// becomes the snapshot.
TEST_F(Stream, MismatchedLengthLoadsWithoutSnapshot) {
  InstallPrinters(Description("Office", {office(), epson(908)}));
  std::string t = Fixture("zmSetPrinter1.dfm");
  t.replace(t.find("DevDataSize = 1128"), 18, "DevDataSize = 1127");
  TzmSetPrinter c(nullptr);
  ASSERT_TRUE(c.LoadFromFile(FromUtf8(writeFile(framework::ObjectTextToBinary(t)))));
  const std::vector<printsys::BYTE> now = CurrentBlock();
  const printsys::DEVMODEW& dm = AsDevMode(now);
  EXPECT_EQ(dm.dmColor, 1);
  EXPECT_EQ(dm.dmDuplex, 2);
  TzmSetPrinterAccess a(c);
  EXPECT_EQ(a.DevSize(), 1128);
  ASSERT_TRUE(a.ASettings());
  EXPECT_EQ(std::memcmp(a.ASettings().get(), now.data(), 1128), 0);
}

namespace {

// A stream that claims more bytes than it gives.
class ShortStream : public framework::TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  std::int64_t Size() override { return 1128; }
};

}  // namespace

// A short read of the stored block gives no snapshot rather than a half-filled one.
TEST_F(Stream, ShortReadOfTheBlockGivesNoSnapshot) {
  InstallPrinters(Description("Office", {office(), epson(908)}));
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  Bytes half(600, 0xAB);
  ShortStream s(half);
  a.DevSize() = 1128;
  a.ReadDevData(&s);
  EXPECT_FALSE(a.ASettings());
  framework::TMemoryStream whole(Bytes(1128, 0xCD));
  a.DevSize() = 1128;
  a.ReadDevData(&whole);
  ASSERT_TRUE(a.ASettings());
  EXPECT_EQ(a.ASettings()[1127], 0xCD);
}

// A DesignValue cut short keeps what was read before the fault; orientation and the snapshot's
// owner stay.
TEST_F(Stream, BrokenDesignValueKeepsWhatWasRead) {
  InstallPrinters(Description("Office", {office()}));
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess a(c);
  a.FOrientation() = poLandscape;
  a.FdsPrinterName() = u"Before";
  framework::TMemoryStream m;
  framework::TWriter w(m);
  w.WriteListBegin();
  w.WriteString(u"Somewhere");
  w.WriteInteger(0);
  w.WriteString(u"A4");
  w.WriteInteger(9);
  m.Position(0);
  framework::TReader r(m);
  a.ReadDesignValue(&r);
  EXPECT_EQ(a.FPrinterName(), u"Somewhere");
  EXPECT_EQ(a.FPaperName(), u"A4");
  EXPECT_EQ(a.FPaperNumber(), 9);
  EXPECT_EQ(a.FOrientation(), poLandscape);
  EXPECT_EQ(a.FdsPrinterName(), u"Before");
}

struct BadFile {
  const char* label;
  std::function<Bytes()> make;
};

class BadFiles : public Stream, public testing::WithParamInterface<BadFile> {};

namespace {

Bytes withLine(const std::string& line) {
  std::string t = Fixture("zmSetPrinter1.dfm");
  t.insert(t.find("  Left = 54"), line + "\n");
  return framework::ObjectTextToBinary(t);
}

Bytes patched(const std::string& key, std::size_t offset, const std::string& bytes) {
  Bytes s = fixtureStream();
  auto at = std::search(s.begin(), s.end(), key.begin(), key.end());
  EXPECT_NE(at, s.end());
  std::copy(bytes.begin(), bytes.end(), at + static_cast<long>(key.size() + offset));
  return s;
}

}  // namespace

// A bad file makes LoadFromFile return False, without crashing or leaking, and leaves the component
// out of its loading state.
TEST_P(BadFiles, LoadGivesFalse) {
  InstallPrinters(Description("Office", {office(), epson(908)}));
  TzmSetPrinter c(nullptr);
  EXPECT_FALSE(c.LoadFromFile(FromUtf8(writeFile(GetParam().make()))));
  EXPECT_FALSE(c.HasState(framework::csLoading | framework::csReading));
}

INSTANTIATE_TEST_SUITE_P(
    Stream, BadFiles,
    testing::Values(BadFile{"WrongSignature", [] { return patched("TPF0", 0, "TPF1"); }},
                    BadFile{"TrailingBytes",
                            [] {
                              Bytes s = fixtureStream();
                              s.push_back(0);
                              return s;
                            }},
                    BadFile{"Empty", [] { return Bytes(); }},
                    BadFile{"UndefinedProperty", [] { return withLine("  PaperSize = 9"); }},
                    BadFile{"EventProperty", [] { return withLine("  OnPrinterChange = 'Quit'"); }},
                    BadFile{"WrongValueTag", [] { return withLine("  Tag = 'x'"); }},
                    BadFile{"UnknownValueTag",
                            [] {
                              return patched(
                                  "\x0B"
                                  "DevDataSize",
                                  0, "\x05");
                            }},
                    BadFile{"BinaryPastTheEnd",
                            [] {
                              return patched(
                                  "\x08"
                                  "ADevData\x0A",
                                  0, "\xF0\xFF\xFF\x7F");
                            }},
                    BadFile{"StringPastTheEnd",
                            [] {
                              return patched("\x0BPrinterName", 0,
                                             std::string("\x0C\x00\x00\x00\x40", 5));
                            }},
                    BadFile{"ShortStringPastTheEnd",
                            [] {
                              Bytes s = fixtureStream();
                              s.resize(30);
                              s[17] = 200;  // the class name's length
                              return s;
                            }}),
    [](const testing::TestParamInfo<BadFile>& i) { return std::string(i.param.label); });

// A good stream cut at any byte is refused.
TEST_F(Stream, TruncatedAtEveryByteGivesFalse) {
  InstallPrinters(Description("Office", {office(), epson(908)}));
  Bytes good = fixtureStream();
  std::string path = TempDir() + "/cut.zmp";
  TzmSetPrinter c(nullptr);
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(n));
    ASSERT_FALSE(c.LoadFromFile(FromUtf8(path))) << "cut at byte " << n;
    ASSERT_FALSE(c.HasState(framework::csLoading | framework::csReading));
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
  EXPECT_TRUE(c.LoadFromFile(FromUtf8(path)));
}

// A missing file gives False and touches neither the component, the printer object nor the disk.
TEST_F(Stream, MissingFileTouchesNothing) {
  InstallPrinters(Description("Office", {office(), epson(908)}));
  TzmSetPrinter c(nullptr);
  c.PrinterName(kEpson);
  c.Name(u"Mine");
  TzmSetPrinterAccess a(c);
  const Bytes before(a.ASettings().get(), a.ASettings().get() + a.DevSize());
  const std::vector<printsys::BYTE> block = CurrentBlock();
  std::string dir = TempDir();
  EXPECT_FALSE(c.LoadFromFile(FromUtf8(dir + "/missing.zmp")));
  EXPECT_FALSE(c.LoadFromFile(FromUtf8(dir)));  // a folder is not a settings file
  EXPECT_EQ(c.Name(), u"Mine");
  EXPECT_EQ(c.PrinterName(), kEpson);
  EXPECT_EQ(Bytes(a.ASettings().get(), a.ASettings().get() + a.DevSize()), before);
  EXPECT_EQ(CurrentBlock(), block);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Saved settings load back onto a fresh printer object; on a machine without the printer the
// default takes orientation, paper and bin.
TEST_F(Stream, SaveThenLoad) {
  const std::string machine = Description("Office", {office(), epson(908)});
  InstallPrinters(machine);
  std::string path = TempDir() + "/saved.zmp";
  {
    TzmSetPrinter c(nullptr);
    c.Name(u"zmSetPrinter1");
    c.PrinterName(u"Office");
    c.Orientation(poLandscape);
    c.PaperNumber(1);
    c.BinNumber(15);
    c.Copies(4);
    ASSERT_TRUE(c.SaveToFile(FromUtf8(path)));
  }
  InstallPrinters(machine);
  {
    TzmSetPrinter c(nullptr);
    ASSERT_TRUE(c.LoadFromFile(FromUtf8(path)));
    EXPECT_EQ(c.PrinterName(), u"Office");
    EXPECT_EQ(c.Orientation(), poLandscape);
    EXPECT_EQ(c.PaperNumber(), 1);
    EXPECT_EQ(c.BinNumber(), 15);
    EXPECT_EQ(c.Copies(), 4);
  }
  InstallPrinters(Description("Other", {other()}));
  {
    TzmSetPrinter c(nullptr);
    ASSERT_TRUE(c.LoadFromFile(FromUtf8(path)));
    EXPECT_EQ(c.PrinterName(), u"Other");
    EXPECT_EQ(c.Orientation(), poLandscape);
    EXPECT_EQ(c.PaperNumber(), 1);
    EXPECT_EQ(c.BinNumber(), 15);
    EXPECT_EQ(c.Copies(), 1);  // not carried over
  }
}

// A failed write or replacement returns False and leaves the old file as it was; an uncreatable
// file raises.
TEST_F(Stream, SaveIsAtomic) {
  InstallPrinters(Description("Office", {office()}));
  TzmSetPrinter c(nullptr);
  c.PrinterName(u"Office");
  std::string dir = TempDir();
  std::string path = dir + "/saved.zmp";
  std::ofstream(path) << "old contents";
  ::chmod(path.c_str(), 0604);
  testsupport::FaultyFiles disk;
  disk.FailWritesAfter(100);
  EXPECT_FALSE(c.SaveToFile(FromUtf8(path)));
  disk.Clear();
  disk.FailReplace(true);
  EXPECT_FALSE(c.SaveToFile(FromUtf8(path)));
  disk.Clear();
  Bytes old = readFile(path);
  EXPECT_EQ(std::string(old.begin(), old.end()), "old contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  ASSERT_TRUE(c.SaveToFile(FromUtf8(path)));
  EXPECT_EQ(readFile(path), written(c));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_THROW(c.SaveToFile(FromUtf8(dir + "/no/such/folder.zmp")), framework::EFCreateError);
}

// While inert, saving and loading do nothing and give False.
TEST_F(Stream, InertGivesFalse) {
  InstallPrinters(Description("Office", {office()}));
  TzmSetPrinter c(nullptr);
  TzmSetPrinterAccess(c).FPrintersCount() = 0;
  std::string path = TempDir() + "/x.zmp";
  EXPECT_FALSE(c.SaveToFile(FromUtf8(path)));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(c.LoadFromFile(FromUtf8(writeFile(fixtureStream()))));
  EXPECT_EQ(c.Name(), u"");
}
