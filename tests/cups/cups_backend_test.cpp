#include "printsys/cups/cups_backend.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "printsys/cups/cups_driver.h"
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

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

std::vector<std::string> names(const std::vector<PrinterRecord>& r) {
  std::vector<std::string> out;
  for (const auto& p : r) out.push_back(Utf16ToUtf8(p.name));
  return out;
}

struct Block {
  std::vector<BYTE> bytes;
  explicit Block(const Driver& d) : bytes(d.BlockSize()) { d.FillDefaults(dm()); }
  DEVMODEW* dm() { return reinterpret_cast<DEVMODEW*>(bytes.data()); }
};

std::shared_ptr<const CupsDriver> office(CupsBackend& b) {
  return std::dynamic_pointer_cast<const CupsDriver>(b.OpenDriver(u"Office"));
}

}  // namespace

// The queues come in the server's order, fresh on every call.
TEST(CupsEnumeration, QueuesInServerOrderNeverCached) {
  auto b = PrivateCupsBackend();
  std::vector<PrinterRecord> r;
  ASSERT_TRUE(b->EnumPrinters(r));
  EXPECT_EQ(names(r), (std::vector<std::string>{"Office", "Studio"}));
  for (const auto& p : r) EXPECT_FALSE(p.attributes & PRINTER_ATTRIBUTE_HIDDEN);

  CupsServer::Get().AddQueue("Annex");
  ASSERT_TRUE(b->EnumPrinters(r));
  EXPECT_EQ(names(r), (std::vector<std::string>{"Annex", "Office", "Studio"}));
  CupsServer::Get().DeleteQueue("Annex");
  ASSERT_TRUE(b->EnumPrinters(r));
  EXPECT_EQ(names(r), (std::vector<std::string>{"Office", "Studio"}));
}

// The default printer is the user's lpoptions default, else the server's.
TEST(CupsEnumeration, DefaultFromLpoptionsThenServer) {
  auto b = PrivateCupsBackend();
  ASSERT_EQ(testsupport::RunProgram({"lpadmin", "-d", "Studio"}), 0);
  EXPECT_EQ(b->DefaultPrinter(), u"Studio");
  ASSERT_EQ(testsupport::RunProgram({"lpoptions", "-d", "Office"}), 0);
  EXPECT_EQ(b->DefaultPrinter(), u"Office");
  std::filesystem::remove(std::string(std::getenv("HOME")) + "/.cups/lpoptions");
  EXPECT_EQ(b->DefaultPrinter(), u"Studio");
}

// A name the server does not know exactly gives no driver.
TEST(CupsEnumeration, UnknownOrMiscasedQueueHasNoDriver) {
  auto b = PrivateCupsBackend();
  EXPECT_EQ(b->OpenDriver(u"Nowhere"), nullptr);
  EXPECT_EQ(b->OpenDriver(u"office"), nullptr);
  EXPECT_EQ(b->OpenDriver(u""), nullptr);
}

// The papers are the queue's media, standard sizes under their usual numbers
// and names, the others under numbers of 1000 and up.
TEST(CupsDriver, PapersFromQueueMedia) {
  auto b = PrivateCupsBackend();
  auto d = office(*b);
  ASSERT_TRUE(d);
  std::set<std::string> advertised;
  for (const auto& m : split(CupsServer::Get().QueueAttribute("Office", "media-supported")))
    advertised.insert(m);
  std::set<std::string> offered;
  const DriverCaps& caps = d->Capabilities();
  for (const auto& p : caps.ipp.papers) offered.insert(p.media);
  EXPECT_EQ(offered, advertised);

  std::map<std::string, std::pair<int, std::u16string>> usual = {
      {"na_letter_8.5x11in", {1, u"Letter"}},
      {"na_legal_8.5x14in", {5, u"Legal"}},
      {"iso_a4_210x297mm", {9, u"A4"}},
      {"iso_a5_148x210mm", {11, u"A5"}},
      {"iso_dl_110x220mm", {27, u"Envelope DL"}},
      {"na_number-10_4.125x9.5in", {20, u"Envelope #10"}}};
  std::set<int> numbers;
  for (const auto& p : d->Papers()) {
    EXPECT_TRUE(numbers.insert(p.number).second) << "paper number " << p.number << " twice";
    EXPECT_FALSE(p.name.empty());
  }
  ASSERT_EQ(caps.papers.size(), caps.ipp.papers.size());
  for (std::size_t i = 0; i < caps.papers.size(); ++i) {
    const PaperInfo& p = caps.papers[i].info;
    const std::string& keyword = caps.ipp.papers[i].media;
    auto it = usual.find(keyword);
    if (it != usual.end()) {
      EXPECT_EQ(p.number, it->second.first) << keyword;
      EXPECT_EQ(p.name, it->second.second) << keyword;
    }
    if (keyword == "iso_a4_210x297mm") {
      EXPECT_EQ(p.width, 2100);
      EXPECT_EQ(p.height, 2970);
    }
    if (keyword == "na_5x7_5x7in" || keyword == "oe_photo-l_3.5x5in") {
      EXPECT_GE(p.number, 1000);  // below stays free for user forms
    }
  }
}

// A size without a usual number keeps its number in every program run.
TEST(CupsDriver, OtherPaperNumbersStable) {
  auto first = office(*PrivateCupsBackend());
  auto second = office(*PrivateCupsBackend());
  ASSERT_TRUE(first && second);
  const auto& one = first->Capabilities().papers;
  const auto& two = second->Capabilities().papers;
  ASSERT_EQ(one.size(), two.size());
  for (std::size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i].info.number, two[i].info.number);
}

// The bins are the queue's media sources: auto 7, the first tray 1, others 257 and up.
TEST(CupsDriver, BinsFromMediaSources) {
  auto d = office(*PrivateCupsBackend());
  ASSERT_TRUE(d);
  std::vector<std::string> keywords;
  const DriverCaps& caps = d->Capabilities();
  ASSERT_EQ(caps.bins.size(), caps.ipp.bins.size());
  for (const auto& b : caps.ipp.bins) keywords.push_back(b.source);
  EXPECT_EQ(keywords, split(CupsServer::Get().QueueAttribute("Office", "media-source-supported")));
  std::map<std::string, int> want = {{"auto", 7}, {"main", 1}, {"manual", 4}, {"photo", 257}};
  for (std::size_t i = 0; i < caps.bins.size(); ++i)
    if (want.count(keywords[i])) {
      EXPECT_EQ(caps.bins[i].number, want[keywords[i]]) << keywords[i];
    }
  for (const auto& b : d->Bins()) EXPECT_FALSE(b.name.empty());
}

// Resolution, colour, duplex, copies and collation follow the queue's
// attributes, and so do the defaults a merge repairs to.
TEST(CupsDriver, OptionsFromQueueAttributes) {
  auto d = office(*PrivateCupsBackend());
  ASSERT_TRUE(d);
  const DWORD f = d->SupportedFields();
  EXPECT_TRUE(f & DM_COLOR);
  EXPECT_TRUE(f & DM_DUPLEX);
  EXPECT_TRUE(f & DM_COLLATE);
  EXPECT_TRUE(f & DM_DEFAULTSOURCE);
  EXPECT_FALSE(f & DM_PAPERLENGTH);  // the printer takes no custom sizes
  EXPECT_FALSE(d->CustomSizes());
  EXPECT_EQ(d->MaxCopies(), 9999);
  EXPECT_EQ(d->Capabilities().resolutionX, 600);
  Block b(*d);
  EXPECT_EQ(b.dm()->dmDuplex, DMDUP_SIMPLEX);  // sides-default one-sided
  EXPECT_EQ(b.dm()->dmColor, DMCOLOR_COLOR);   // print-color-mode-default color
  EXPECT_EQ(b.dm()->dmPaperSize, 1);           // media-default na_letter
  EXPECT_EQ(b.dm()->dmPaperWidth, 2159);
  EXPECT_EQ(b.dm()->dmDefaultSource, 7);  // media-source-default auto
  EXPECT_EQ(b.dm()->dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(b.dm()->dmCopies, 1);
  // The queue names no collation default: copies are uncollated, as for lp.
  EXPECT_EQ(b.dm()->dmCollate, DMCOLLATE_FALSE);
  EXPECT_EQ(b.dm()->dmDriverExtra, kCupsDriverExtra);
}

// A block that is not the queue's own is refused and left as it is.
TEST(CupsDriver, ForeignBlockRefused) {
  auto d = office(*PrivateCupsBackend());
  ASSERT_TRUE(d);
  Block b(*d);
  b.dm()->dmDriverExtra = kCupsDriverExtra + 4;
  b.dm()->dmCopies = 0;
  EXPECT_LT(d->Merge(b.dm(), b.bytes.size() + 4), 0);
  EXPECT_EQ(b.dm()->dmCopies, 0);
  Block c(*d);
  c.dm()->dmSize = 200;
  EXPECT_LT(d->Merge(c.dm(), c.bytes.size()), 0);
  Block e(*d);
  EXPECT_LT(d->Merge(e.dm(), e.bytes.size() - 1), 0);
}

// Metrics come from the paper's size and the margins the queue gives for it.
TEST(CupsDriver, MetricsFromMediaMargins) {
  auto d = office(*PrivateCupsBackend());
  ASSERT_TRUE(d);
  Block b(*d);
  b.dm()->dmPaperSize = 9;
  ASSERT_EQ(d->Merge(b.dm(), b.bytes.size()), 1);
  // A4 at 600 dpi; ippeveprinter's A4 margins: 3.4 mm left and right, 1.02 mm
  // top, 11.68 mm bottom (rounded to tenths of a millimetre).
  DeviceMetrics m = d->Metrics(b.dm());
  EXPECT_EQ(m.logPixelsX, 600);
  EXPECT_EQ(m.physicalWidth, 4961);
  EXPECT_EQ(m.physicalHeight, 7016);
  EXPECT_EQ(m.physicalOffsetX, 80);
  EXPECT_EQ(m.physicalOffsetY, 24);
  EXPECT_EQ(m.horzRes, 4961 - 80 - 80);
  EXPECT_EQ(m.vertRes, 7016 - 24 - 276);
  EXPECT_EQ(m.bitsPixel, 24);

  b.dm()->dmOrientation = DMORIENT_LANDSCAPE;
  m = d->Metrics(b.dm());
  EXPECT_EQ(m.physicalWidth, 7016);
  EXPECT_EQ(m.physicalOffsetX, 24);  // the portrait top edge is now on the left
  EXPECT_EQ(m.physicalOffsetY, 80);
}

// A queue's capabilities are fetched again only when its configuration changed.
TEST(CupsDriver, CapabilitiesKeptWhileConfigurationUnchanged) {
  auto api = std::make_shared<testsupport::FaultyCups>();
  auto b = PrivateCupsBackend(api);
  ASSERT_TRUE(b->OpenDriver(u"Studio"));
  ASSERT_TRUE(b->OpenDriver(u"Studio"));
  EXPECT_EQ(api->capabilityFetches, 1);
  // The change time counts in seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(testsupport::RunProgram({"lpadmin", "-p", "Studio", "-L", "Second floor"}), 0);
  ASSERT_TRUE(b->OpenDriver(u"Studio"));
  EXPECT_EQ(api->capabilityFetches, 2);
}
