// zmsetprinter save / load / dump / convert: settings files and their text form.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "component/zmSetPrinter.h"
#include "framework/Filer.h"
#include "framework/FormText.h"
#include "framework/Streams.h"
#include "printsys/devmode.h"
#include "printsys/text.h"
#include "printsys/virtual/description.h"
#include "tools/cli.h"

namespace cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readAll(const std::string& Path) {
  framework::TMemoryStream m;
  m.LoadFromFile(Utf16(Path));
  return m.Bytes();
}

void writeAll(const std::string& Path, const Bytes& B) {
  framework::TReplacingFileStream f(Utf16(Path));
  f.WriteBuffer(B.data(), static_cast<std::int64_t>(B.size()));
  f.Commit();
}

// A file in either form, as the binary form.
Bytes binaryForm(const Bytes& B) {
  if (framework::IsBinaryForm(B)) return B;
  return framework::ObjectTextToBinary(std::string(B.begin(), B.end()));
}

struct StoredBlock {
  std::string owner;  // the component's name
  Bytes block;
};

// The "ADevData" records of a component and its owned components, in order.
void findDevData(framework::TBinaryObjectReader& R, std::vector<StoredBlock>& Found, int Depth) {
  if (Depth > 64) R.Fail("Components nested too deeply", R.Offset());
  R.ReadShortString();
  const std::string owner = R.ReadShortString();
  while (!R.AtEndMarker()) {
    const std::string name = R.ReadShortString();
    if (name == "ADevData" && R.NextValue() == framework::vaBinary) {
      const std::int64_t at = R.Offset();
      R.ReadValue();
      StoredBlock b{owner, Bytes(R.ReadBinaryLength(at))};
      R.ReadBytes(b.block.data(), static_cast<std::int64_t>(b.block.size()));
      Found.push_back(std::move(b));
    } else {
      R.SkipValue();
    }
  }
  R.ReadByte();
  while (!R.AtEndMarker()) findDevData(R, Found, Depth + 1);
  R.ReadByte();
}

std::vector<StoredBlock> findDevData(const Bytes& Binary) {
  framework::TMemoryStream m(Binary);
  framework::TBinaryObjectReader r(m);
  r.ReadSignature();
  std::vector<StoredBlock> found;
  findDevData(r, found, 0);
  return found;
}

std::string hex(unsigned long V, int Digits) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%0*lX", Digits, V);
  return b;
}

void printDevMode(const std::string& Owner, const Bytes& Block, std::ostream& Out) {
  using printsys::DEVMODEW;
  Out << "\nADevData" << (Owner.empty() ? "" : " of " + Owner) << ": " << Block.size() << " bytes";
  if (Block.size() < sizeof(DEVMODEW)) {
    Out << ", too short for a device-mode record\n";
    return;
  }
  DEVMODEW dm;
  std::memcpy(&dm, Block.data(), sizeof dm);
  Out << " (device-mode record of " << dm.dmSize << " bytes and " << dm.dmDriverExtra
      << " driver bytes)\n";
  auto field = [&](const char* name, const std::string& value) {
    Out << "  " << name << std::string(18 - std::strlen(name), ' ') << value << "\n";
  };
  std::string fields = hex(dm.dmFields, 8);
  const auto names = printsys::virt::FieldNames(dm.dmFields);
  for (std::size_t i = 0; i < names.size(); ++i) fields += (i ? " | " : " (") + names[i];
  if (!names.empty()) fields += ")";
  field("dmDeviceName", printsys::Utf16ToUtf8(printsys::SlotText(dm.dmDeviceName, printsys::CCHDEVICENAME)));
  field("dmSpecVersion", hex(dm.dmSpecVersion, 4));
  field("dmDriverVersion", hex(dm.dmDriverVersion, 4));
  field("dmSize", std::to_string(dm.dmSize));
  field("dmDriverExtra", std::to_string(dm.dmDriverExtra));
  field("dmFields", fields);
  field("dmOrientation", std::to_string(dm.dmOrientation));
  field("dmPaperSize", std::to_string(dm.dmPaperSize));
  field("dmPaperLength", std::to_string(dm.dmPaperLength) + " (tenths of a mm)");
  field("dmPaperWidth", std::to_string(dm.dmPaperWidth) + " (tenths of a mm)");
  field("dmScale", std::to_string(dm.dmScale));
  field("dmCopies", std::to_string(dm.dmCopies));
  field("dmDefaultSource", std::to_string(dm.dmDefaultSource));
  field("dmPrintQuality", std::to_string(dm.dmPrintQuality));
  field("dmColor", std::to_string(dm.dmColor));
  field("dmDuplex", std::to_string(dm.dmDuplex));
  field("dmYResolution", std::to_string(dm.dmYResolution));
  field("dmTTOption", std::to_string(dm.dmTTOption));
  field("dmCollate", std::to_string(dm.dmCollate));
  field("dmFormName", printsys::Utf16ToUtf8(printsys::SlotText(dm.dmFormName, printsys::CCHFORMNAME)));
  if (dm.dmSize + static_cast<std::size_t>(dm.dmDriverExtra) != Block.size())
    Out << "  (the record and driver sizes do not add up to the block's " << Block.size() << " bytes)\n";
}

}  // namespace

int RunSave(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args args(Raw, {"--json"}, {"--printer", "--name"});
  if (args.Positional().empty()) throw UsageError("save needs a FILE");
  const std::string file = args.Positional().front();
  const std::vector<std::string> settings(args.Positional().begin() + 1, args.Positional().end());
  zm::TzmSetPrinter c(nullptr);
  c.Name(Utf16(args.Value("--name")));
  BindPrinter(c, args);
  ApplySettings(c, settings);
  if (!c.SaveToFile(Utf16(file))) {
    Err << "zmsetprinter save: could not write " << file
        << (c.PrintersCount() == 0 ? " (no printer is installed)" : "") << "\n";
    return 1;
  }
  PrintSettings(c, args.Has("--json"), Out);
  return 0;
}

int RunLoad(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args args(Raw, {"--json"}, {});
  if (args.Positional().size() != 1) throw UsageError("load needs exactly one FILE");
  const std::string file = args.Positional().front();
  zm::TzmSetPrinter c(nullptr);
  if (!c.LoadFromFile(Utf16(file))) {
    struct stat st;
    const char* why = ::stat(file.c_str(), &st) != 0 ? "no such file"
                      : !S_ISREG(st.st_mode)          ? "not a regular file"
                      : c.PrintersCount() == 0        ? "no printer is installed"
                                                      : "not a settings file of this component";
    Err << "zmsetprinter load: cannot load " << file << ": " << why << "\n";
    return 1;
  }
  PrintSettings(c, args.Has("--json"), Out);
  return 0;
}

int RunDump(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream&) {
  Args args(Raw, {}, {});
  if (args.Positional().size() != 1) throw UsageError("dump needs exactly one FILE");
  const Bytes binary = binaryForm(readAll(args.Positional().front()));
  Out << framework::ObjectBinaryToText(binary);
  for (const StoredBlock& b : findDevData(binary)) printDevMode(b.owner, b.block, Out);
  return 0;
}

int RunConvert(const std::vector<std::string>& Raw, std::ostream&, std::ostream&) {
  Args args(Raw, {}, {"--to"});
  const std::string to = args.Value("--to");
  if (to != "text" && to != "binary") throw UsageError("--to must be text or binary");
  if (args.Positional().size() != 2) throw UsageError("convert needs IN and OUT");
  const Bytes binary = binaryForm(readAll(args.Positional()[0]));
  if (to == "binary") {
    writeAll(args.Positional()[1], binary);
  } else {
    const std::string text = framework::ObjectBinaryToText(binary);
    writeAll(args.Positional()[1], Bytes(text.begin(), text.end()));
  }
  return 0;
}

}  // namespace cli
