#include "printsys/backend.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

#include "printsys/cups/cups_backend.h"
#include "printsys/settings.h"
#include "printsys/view.h"
#include "printsys/virtual/virtual_backend.h"

namespace printsys {
namespace {

std::shared_ptr<Backend>& installed() {
  static std::shared_ptr<Backend> b;
  return b;
}

}  // namespace

bool Driver::MergedBlock(const DEVMODEW* In, std::size_t Available, std::vector<BYTE>& Out) const {
  const std::size_t size = BlockSize();
  Out.assign(size, 0);
  auto* b = reinterpret_cast<DEVMODEW*>(Out.data());
  FillDefaults(b);
  if (!In) return true;
  if (Available < sizeof(DEVMODEW) || In->dmSize != sizeof(DEVMODEW) ||
      In->dmDriverExtra != DriverExtra() || Available < size)
    return false;
  std::memcpy(Out.data(), In, size);
  if (Merge(b, size) >= 0) return true;
  FillDefaults(b);
  return false;
}

std::shared_ptr<Backend> CreateBackendFromSettings() {
  // A mistyped setting is reported before any of them is used.
  CheckSettings();
  const std::string kind = Setting("PRINTSYS_BACKEND", "auto");
  if (kind == "virtual") return virt::CreateFromSettings();
  if (kind == "cups") {
    auto b = cups::Create();
    if (!b) throw std::runtime_error("PRINTSYS_BACKEND=cups: no CUPS server answers");
    return b;
  }
  if (kind == "auto") {
    if (auto b = cups::CreateIfServerHasQueues()) return b;
    return virt::CreateFromSettings();
  }
  throw std::runtime_error("PRINTSYS_BACKEND: unknown back end '" + kind +
                           "' (expected virtual, cups or auto)");
}

Backend& CurrentBackend() {
  auto& b = installed();
  if (!b) b = CreateBackendFromSettings();
  return *b;
}

void InstallBackend(std::shared_ptr<Backend> B) {
  view::Forget();
  installed() = std::move(B);
}

std::string InstalledBackendTrouble() {
  auto& b = installed();
  return b ? b->Trouble() : std::string();
}

}  // namespace printsys
