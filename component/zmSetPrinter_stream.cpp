// Stored values and settings files: the component's part of the settings
// stream, and saving and loading it.
#include "component/zmSetPrinter.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "component/member_look.h"
#include "framework/Filer.h"
#include "framework/Streams.h"
#include "printsys/view.h"

namespace zm {

using framework::TReader;
using framework::TStream;
using framework::TWriter;

std::vector<framework::TPropInfo> TzmSetPrinter::PublishedProperties() {
  std::vector<framework::TPropInfo> props = TComponent::PublishedProperties();
  framework::TPropInfo name;
  name.Name = u"PrinterName";
  name.Kind = framework::TPropKind::pkString;
  name.GetStr = [this] { return PrinterName(); };
  name.SetStr = [this](const String& v) { PrinterName(v); };
  props.push_back(std::move(name));
  for (const char16_t* event :
       {u"OnPrinterChange", u"OnDialogClose", u"OnSetupDialogShow", u"OnSetupDialogClose"}) {
    framework::TPropInfo e;
    e.Name = event;
    e.Kind = framework::TPropKind::pkEvent;
    props.push_back(std::move(e));
  }
  return props;
}

void TzmSetPrinter::DefineProperties(framework::TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  Filer->DefineProperty(
      u"DevDataSize", [this](TReader* R) { ReadDevDataSize(R); },
      [this](TWriter* W) { WriteDevDataSize(W); }, true);
  Filer->DefineBinaryProperty(
      u"ADevData", [this](TStream* S) { ReadDevData(S); }, [this](TStream* S) { WriteDevData(S); },
      true);
  Filer->DefineProperty(
      u"DesignValue", [this](TReader* R) { ReadDesignValue(R); },
      [this](TWriter* W) { WriteDesignValue(W); }, true);
}

void TzmSetPrinter::ReadDevDataSize(TReader* Reader) {
  try {
    DevSize = Reader->ReadInteger();
  } catch (const framework::Exception&) {
    DevSize = 0;
  }
}

void TzmSetPrinter::WriteDevDataSize(TWriter* Writer) { Writer->WriteInteger(DevSize); }

void TzmSetPrinter::ReadDevData(TStream* Stream) {
  ASettings.reset();
  const std::int32_t announced = DevSize;
  const std::int64_t length = Stream->Size() - Stream->Position();
  DevSize = length > INT32_MAX ? 0 : static_cast<std::int32_t>(length);
  if (DevSize != announced || DevSize <= 0) return;
  auto block = std::make_unique<printsys::BYTE[]>(static_cast<std::size_t>(DevSize));
  try {
    Stream->ReadBuffer(block.get(), DevSize);
  } catch (const framework::Exception&) {
    // A half-filled block must never reach the driver: no snapshot at all.
    return;
  }
  ASettings = std::move(block);
}

void TzmSetPrinter::WriteDevData(TStream* Stream) {
  if (ASettings && DevSize > 0) Stream->WriteBuffer(ASettings.get(), DevSize);
}

void TzmSetPrinter::ReadDesignValue(TReader* Reader) {
  try {
    Reader->ReadListBegin();
    FPrinterName = Reader->ReadString();
    const std::int32_t orientation = Reader->ReadInteger();
    FPaperName = Reader->ReadString();
    FPaperNumber = Reader->ReadInteger();
    FBinNumber = Reader->ReadInteger();
    FDriverVersion = Reader->ReadInteger();
    Reader->ReadListEnd();
    FOrientation = static_cast<TPrinterOrientation>(orientation & 0xFF);
    FdsPrinterName = FPrinterName;
    FCarryOver = true;
  } catch (const framework::Exception&) {
    // What was read before the fault stays.
  }
}

void TzmSetPrinter::WriteDesignValue(TWriter* Writer) {
  try {
    Writer->WriteListBegin();
    Writer->WriteString(FPrinterName);
    Writer->WriteInteger(FOrientation);
    Writer->WriteString(FPaperName);
    Writer->WriteInteger(FPaperNumber);
    Writer->WriteInteger(FBinNumber);
    Writer->WriteInteger(FDriverVersion);
    Writer->WriteListEnd();
  } catch (const framework::Exception&) {
  }
}

bool TzmSetPrinter::SaveToFile(const String& AFile) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  if (Inert()) return false;
  // The new file is written beside the old one and replaces it only once it
  // is whole; failing to create it raises.
  framework::TReplacingFileStream file(AFile);
  try {
    // Built in memory and written at once: one write call, not one per value.
    framework::TMemoryStream stream;
    framework::WriteComponent(stream, this);
    file.WriteBuffer(stream.Memory(), stream.Size());
    file.Commit();
    return true;
  } catch (const framework::Exception&) {
    return false;
  }
}

bool TzmSetPrinter::LoadFromFile(const String& AFile) {
  const MemberLook look(*this);  // one look at the spooler for the whole member
  if (Inert()) return false;
  struct stat st;
  if (::stat(framework::ToUtf8(AFile).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Read whole and bounded: a settings file is kilobytes, and a huge one
  // (a sparse file, say) must not take the memory with it. Failing to open
  // the file raises; every fault after that gives False.
  try {
    framework::TMemoryStream file(framework::ReadFileBounded(AFile));
    framework::ReadComponent(file, this);
    return true;
  } catch (const framework::EFOpenError&) {
    throw;
  } catch (const framework::Exception&) {
    return false;
  }
}

}  // namespace zm
