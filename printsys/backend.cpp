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

namespace {

// Why the installed back end was chosen, for the user; empty for one a
// program installed itself.
std::string& choice() {
  static std::string c;
  return c;
}

std::shared_ptr<Backend> chooseBackend(std::string& Why) {
  // A mistyped setting is reported before any of them is used.
  CheckSettings();
  const std::string kind = Setting("PRINTSYS_BACKEND", "auto");
  if (kind == "virtual") {
    Why = "the virtual printers (PRINTSYS_BACKEND=virtual)";
    return virt::CreateFromSettings();
  }
  if (kind == "cups") {
    auto b = cups::Create();
    if (!b)
      throw std::runtime_error("PRINTSYS_BACKEND=cups: the CUPS server " + cups::ServerAddress() +
                               " does not answer");
    Why = "the queues of the CUPS server " + cups::ServerAddress();
    return b;
  }
  if (kind != "auto")
    throw std::runtime_error("PRINTSYS_BACKEND: unknown back end '" + kind +
                             "' (expected virtual, cups or auto)");
  // A server the user named is the print system: when it does not answer,
  // printing to the virtual printers instead would send jobs to the wrong place.
  const std::string named = cups::ConfiguredServer();
  cups::ServerFound found = cups::ServerFound::None;
  if (auto b = cups::CreateIfServerHasQueues(&found, !named.empty())) {
    Why = "the queues of the CUPS server " + cups::ServerAddress();
    return b;
  }
  // Refused and timed out are told apart: a time-out points at a server that
  // is there but overloaded or stuck, or at a network that drops the packets.
  const char* why = found == cups::ServerFound::TimedOut ? "the connection timed out"
                                                         : "nothing takes the connection";
  if ((found == cups::ServerFound::Refused || found == cups::ServerFound::TimedOut) &&
      !named.empty())
    throw std::runtime_error("the CUPS server " + cups::ServerAddress() + " does not answer (" +
                             why +
                             "); PRINTSYS_BACKEND=virtual prints to the virtual printers instead");
  if (found == cups::ServerFound::NoQueues)
    Why = "the virtual printers (the CUPS server " + cups::ServerAddress() + " has no queues)";
  else if (found == cups::ServerFound::TimedOut)
    Why = "the virtual printers (the CUPS server " + cups::ServerAddress() +
          " does not answer: the connection timed out)";
  else if (named.empty())
    Why = "the virtual printers (no CUPS server is configured or running)";
  else
    Why = "the virtual printers";
  return virt::CreateFromSettings();
}

}  // namespace

std::shared_ptr<Backend> CreateBackendFromSettings() {
  std::string why;
  return chooseBackend(why);
}

std::string BackendChoice() {
  auto& b = installed();
  if (!b) return std::string();
  return choice().empty() ? b->Kind() + " printers" : choice();
}

Backend& CurrentBackend() {
  auto& b = installed();
  if (!b) {
    std::string why;
    b = chooseBackend(why);
    choice() = why;
  }
  return *b;
}

std::string BackendKind() { return CurrentBackend().Kind(); }

std::string VirtualSpoolDir() {
  const auto* virt = dynamic_cast<const virt::VirtualBackend*>(&CurrentBackend());
  return virt && !virt->SpoolDir().empty() ? virt->SpoolDir() : SpoolDirSetting();
}

void InstallBackend(std::shared_ptr<Backend> B) {
  view::Forget();
  choice().clear();
  installed() = std::move(B);
}

std::string InstalledBackendTrouble() {
  auto& b = installed();
  return b ? b->Trouble() : std::string();
}

}  // namespace printsys
