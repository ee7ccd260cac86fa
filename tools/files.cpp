// zmsetprinter save / load / dump / convert: settings files and their text form.
#include <sys/stat.h>

#include <cctype>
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
#include "tools/cli.h"

namespace cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A settings file or form resource is read whole, bounded; a pipe works too.
Bytes readAll(const std::string& Path) { return framework::ReadFileBounded(Utf16(Path)); }

// Runs Read on the file Path; a fault of its content names the file.
template <typename F>
auto aboutFile(const std::string& Path, F Read) {
  try {
    return Read();
  } catch (const framework::EFOpenError&) {
    throw;  // names the file already
  } catch (const std::exception& e) {
    throw std::runtime_error(Path + ": " + e.what());
  }
}

// A component name as a settings file stores it: an identifier (letters,
// digits and '_', any non-ASCII letter, not starting with a digit) that the
// text form can carry and that fits its 255-byte record.
void checkComponentName(const std::string& Name) {
  if (Name.empty()) return;
  if (Name.size() > 255)
    throw UsageError("--name: '" + Name.substr(0, 40) + "...' is " + std::to_string(Name.size()) +
                     " bytes long; a component name holds at most 255");
  if (Utf8(Utf16(Name)) != Name) throw UsageError("--name: '" + Name + "' is not valid UTF-8");
  for (unsigned char ch : Name)
    if (!(std::isalnum(ch) || ch == '_' || ch >= 0x80))
      throw UsageError(
          "--name: '" + Name +
          "' is not a component name (letters, digits and '_', not starting with a digit)");
  if (std::isdigit(static_cast<unsigned char>(Name[0])))
    throw UsageError("--name: '" + Name +
                     "' starts with a digit; a component name starts with a letter or '_'");
}

void writeAll(const std::string& Path, const Bytes& B) {
  framework::TReplacingFileStream f(Utf16(Path));
  f.WriteBuffer(B.data(), static_cast<std::int64_t>(B.size()));
  f.Commit();
}

// A file in either form, as the binary form.
Bytes binaryForm(const Bytes& B) {
  // A named pipe that nobody writes to reads as empty, too.
  if (B.empty()) throw std::runtime_error("the file is empty");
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
  const auto names = printsys::FieldNames(dm.dmFields);
  for (std::size_t i = 0; i < names.size(); ++i) fields += (i ? " | " : " (") + names[i];
  if (!names.empty()) fields += ")";
  field("dmDeviceName",
        printsys::Utf16ToUtf8(printsys::SlotText(dm.dmDeviceName, printsys::CCHDEVICENAME)));
  field("dmSpecVersion", hex(dm.dmSpecVersion, 4));
  field("dmDriverVersion", hex(dm.dmDriverVersion, 4));
  field("dmSize", std::to_string(dm.dmSize));
  field("dmDriverExtra", std::to_string(dm.dmDriverExtra));
  field("dmFields", fields);
  // The fields a dmFields bit stands for, as the record's layout lists them.
  const auto* record = reinterpret_cast<const unsigned char*>(&dm);
  for (const auto& f : printsys::kDevModeFields) {
    if (f.kind == printsys::DevModeField::Name) {
      printsys::WCHAR name[printsys::CCHFORMNAME];
      std::memcpy(name, record + f.offset, sizeof name);
      field(f.member, printsys::Utf16ToUtf8(printsys::SlotText(name, printsys::CCHFORMNAME)));
      continue;
    }
    printsys::SHORT value;
    std::memcpy(&value, record + f.offset, sizeof value);
    field(f.member, std::to_string(value) + (f.unit ? std::string(" (") + f.unit + ")" : ""));
  }
  if (dm.dmSize + static_cast<std::size_t>(dm.dmDriverExtra) != Block.size())
    Out << "  (the record and driver sizes do not add up to the block's " << Block.size()
        << " bytes)\n";
}

}  // namespace

int RunSave(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args args(Raw, {"--json"}, {"--printer", "--name"});
  if (args.Positional().empty()) throw UsageError("save needs a FILE");
  const std::string file = args.Positional().front();
  const std::vector<std::string> settings(args.Positional().begin() + 1, args.Positional().end());
  checkComponentName(args.Value("--name"));
  CheckSettings(settings);
  zm::TzmSetPrinter c(nullptr);
  c.Name(Utf16(args.Value("--name")));
  BindPrinter(c, args, Err);
  if (!ApplySettings(c, settings, Err)) {
    Err << "zmsetprinter save: nothing was saved\n";
    return 1;
  }
  SaveSettings(c, file, false);
  PrintSettings(c, args.Has("--json"), Out);
  return 0;
}

int RunLoad(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream& Err) {
  Args args(Raw, {"--json"}, {});
  if (args.Positional().size() != 1) throw UsageError("load needs exactly one FILE");
  const std::string file = args.Positional().front();
  zm::TzmSetPrinter c(nullptr);
  RequirePrintSystem(c);
  if (!c.LoadFromFile(Utf16(file))) {
    Err << "zmsetprinter load: cannot load " << file << ": " << WhyNotLoaded(c, file) << "\n";
    return 1;
  }
  SayMissingPrinter(c, file, Err);
  PrintSettings(c, args.Has("--json"), Out);
  return 0;
}

int RunDump(const std::vector<std::string>& Raw, std::ostream& Out, std::ostream&) {
  Args args(Raw, {}, {});
  if (args.Positional().size() != 1) throw UsageError("dump needs exactly one FILE");
  const std::string file = args.Positional().front();
  // Everything is decoded before anything is shown, so a fault shows nothing half.
  std::ostringstream text;
  aboutFile(file, [&] {
    const Bytes binary = binaryForm(readAll(file));
    text << framework::ObjectBinaryToText(binary);
    for (const StoredBlock& b : findDevData(binary)) printDevMode(b.owner, b.block, text);
    return 0;
  });
  Out << text.str();
  return 0;
}

int RunConvert(const std::vector<std::string>& Raw, std::ostream&, std::ostream&) {
  Args args(Raw, {}, {"--to"});
  const std::string to = args.Value("--to");
  if (to != "text" && to != "binary") throw UsageError("--to must be text or binary");
  if (args.Positional().size() != 2) throw UsageError("convert needs IN and OUT");
  const std::string in = args.Positional()[0];
  Bytes binary;
  std::string text;
  // The binary form is read through, whichever way it goes, so a damaged
  // file is refused rather than copied.
  aboutFile(in, [&] {
    binary = binaryForm(readAll(in));
    text = framework::ObjectBinaryToText(binary);
    return 0;
  });
  if (to == "binary")
    writeAll(args.Positional()[1], binary);
  else
    writeAll(args.Positional()[1], Bytes(text.begin(), text.end()));
  return 0;
}

}  // namespace cli
