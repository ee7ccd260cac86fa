// Printers that make the component's behaviours observable, and helpers to
// look at the printer object's current block.
#pragma once

#include <cstring>
#include <vector>

#include "component/zmSetPrinter.h"
#include "framework/Printers.h"
#include "printsys/memory.h"
#include "tests/support/component_access.h"
#include "tests/support/printsys_fixture.h"

namespace testsupport {

// Office (default): every field, bins, 600 ppi, colour 24 bits.
// Wide: 600 by 300 ppi, no duplex, no bins, monochrome.
// Dup: lists the paper name "Plain" twice, and a paper numbered 40000 (in
// MachineDescription; descriptions refuse such numbers, the JSON numbers it 400).
// Grow: a 1,128-byte block (908 driver bytes); GrownMachine makes it 1,200.
// Secret: hidden.
inline std::string Machine(int GrowExtra = 908) {
  const std::string all =
      R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_PAPERLENGTH", "DM_PAPERWIDTH",
         "DM_COPIES", "DM_DEFAULTSOURCE", "DM_COLOR", "DM_DUPLEX", "DM_COLLATE"])";
  return Description(
      "Office",
      {PrinterJson("Office", all + R"(, "driverExtra": 64, "resolution": [600, 600],
          "bitsPerPixel": 24, "margins": [40, 40, 40, 40], "customSizes": true, "maxCopies": 99,
          "bins": [{"number": 7, "name": "Auto"}, {"number": 1, "name": "Tray 1"},
                   {"number": 15, "name": "Cassette"}],
          "defaults": {"color": 2, "collate": 1, "bin": 7})"),
       PrinterJson("Secret", R"("hidden": true)"),
       PrinterJson("Wide", R"("fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES", "DM_COLOR"],
          "resolution": [600, 300], "margins": [50, 60, 70, 80], "bitsPerPixel": 8, "maxCopies": 9)"),
       R"({"name": "Dup", "fields": ["DM_ORIENTATION", "DM_PAPERSIZE", "DM_COPIES"],
          "papers": [{"number": 9, "name": "A4", "width": 2100, "height": 2970},
                     {"number": 70, "name": "Plain", "width": 2000, "height": 2800},
                     {"number": 71, "name": "Plain", "width": 2100, "height": 2800},
                     {"number": 400, "name": "Roll", "width": 1000, "height": 3000}]})",
       PrinterJson("Grow", all + R"(, "driverExtra": )" + std::to_string(GrowExtra) + R"(,
          "bins": [{"number": 7, "name": "Auto"}, {"number": 15, "name": "Cassette"}],
          "maxCopies": 9, "defaults": {"bin": 7})")});
}

// The machine with Dup's "Roll" numbered 40000, as a driver that does not come
// from a description (a queue of another spooler) may number a paper: the
// component must cope with numbers that read back negative.
inline printsys::virt::Description MachineDescription(int GrowExtra = 908) {
  printsys::virt::Description d = printsys::virt::ParseDescription(Machine(GrowExtra), "machine");
  for (auto& p : d.printers)
    for (auto& paper : p.caps.papers)
      if (p.caps.name == u"Dup" && paper.info.name == u"Roll") paper.info.number = 40000;
  return d;
}

// The printer object's current block, copied.
inline std::vector<printsys::BYTE> CurrentBlock() {
  printsys::WCHAR d[512], r[512], p[512];
  printsys::HGLOBAL h = nullptr;
  framework::Printer()->GetPrinter(d, r, p, h);
  std::vector<printsys::BYTE> out(printsys::GlobalSize(h));
  std::memcpy(out.data(), printsys::GlobalLock(h), out.size());
  printsys::GlobalUnlock(h);
  return out;
}

inline const printsys::DEVMODEW& AsDevMode(const std::vector<printsys::BYTE>& Block) {
  return *reinterpret_cast<const printsys::DEVMODEW*>(Block.data());
}

inline std::u16string CurrentPrinter() {
  framework::TPrinter* p = framework::Printer();
  return p->Printers()[p->PrinterIndex()];
}

}  // namespace testsupport
