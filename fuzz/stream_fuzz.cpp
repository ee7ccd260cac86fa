// Fuzz target for the settings-stream reader: any bytes are read onto a
// component over the built-in virtual printers, and converted to the text
// form and back. Nothing may crash, leak, hang or read outside a buffer; a
// stream the converter accepts must survive text and back unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "component/zmSetPrinter.h"
#include "framework/Filer.h"
#include "framework/FormText.h"
#include "printsys/backend.h"
#include "printsys/virtual/description.h"
#include "printsys/virtual/virtual_backend.h"

namespace {

std::string stateDir;

void removeStateDir() {
  std::error_code ec;
  std::filesystem::remove_all(stateDir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/zmfuzz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  stateDir = tmpl;
  std::atexit(removeStateDir);
  printsys::InstallBackend(std::make_shared<printsys::virt::VirtualBackend>(
      printsys::virt::BuiltInDescription(), stateDir + "/spool", stateDir + "/state"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::vector<std::uint8_t> input(Data, Data + Size);

  {
    zm::TzmSetPrinter c(nullptr);
    framework::TMemoryStream m(input);
    try {
      framework::ReadComponent(m, &c);
    } catch (const framework::Exception&) {
    }
    if (c.HasState(framework::csLoading | framework::csReading)) std::abort();
  }

  std::string text;
  try {
    text = framework::ObjectBinaryToText(input);
  } catch (const framework::Exception&) {
    return 0;
  }
  if (framework::ObjectTextToBinary(text) != input) std::abort();
  return 0;
}
