// Fuzz target for the printer description reader: any bytes are read as a
// description. Nothing may crash, leak, hang or throw anything but a
// DescriptionError; a description that is accepted keeps the promises the
// spooler calls rely on, and each of its printers' drivers fills, merges and
// measures its own defaults.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "printsys/devmode.h"
#include "printsys/virtual/description.h"
#include "printsys/virtual/virtual_backend.h"

namespace {

using namespace printsys;
using namespace printsys::virt;

void check(bool Holds) {
  if (!Holds) std::abort();
}

bool noNul(const std::u16string& S) { return S.find(u'\0') == std::u16string::npos; }

void checkPrinter(const DriverCaps& P) {
  check(!P.name.empty() && noNul(P.name) && noNul(P.driver) && noNul(P.port));
  check(!P.papers.empty());
  std::set<WORD> numbers;
  for (const auto& own : P.papers) {
    const PaperInfo& paper = own.info;
    check(paper.number >= 1 && paper.number <= 32767 && noNul(paper.name));
    check(paper.width >= 1 && paper.width <= 32767 && paper.height >= 1 && paper.height <= 32767);
    check(numbers.insert(paper.number).second);
  }
  for (const auto& bin : P.bins) check(bin.number >= 1 && bin.number <= 32767 && noNul(bin.name));
  check(numbers.count(static_cast<WORD>(P.defaults.paper)) == 1);

  // The driver answers from the description without reading past its block.
  VirtualDriver d(P, {});
  std::vector<BYTE> block(d.BlockSize());
  auto* dm = reinterpret_cast<DEVMODEW*>(block.data());
  d.FillDefaults(dm);
  check(dm->dmSize == sizeof(DEVMODEW) && dm->dmDriverExtra == P.driverExtra);
  check(d.Merge(dm, block.size()) >= 0);
  check(dm->dmPaperSize == P.defaults.paper);
  const DeviceMetrics m = d.Metrics(dm);
  check(m.physicalWidth > 0 && m.physicalHeight > 0 && m.horzRes > 0 && m.vertRes > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  Description d;
  try {
    d = ParseDescription(text, "fuzz input");
  } catch (const DescriptionError&) {
    return 0;
  }
  std::set<std::u16string> names;
  for (const auto& p : d.printers) {
    checkPrinter(p.caps);
    check(names.insert(p.caps.name).second);
  }
  check(d.defaultPrinter.empty() || names.count(d.defaultPrinter) == 1);
  return 0;
}
