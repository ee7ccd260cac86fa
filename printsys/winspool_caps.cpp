/*
 * Answers capability queries about a printer, either as a value in the return code or as a list
 * read in two calls: one without a buffer for the count, one that fills it. The driver that
 * answers comes from the innermost view open on this thread for that device, else from the
 * thread's last count query, else from a fresh lookup. The Read functions make both calls and hand
 * back vectors only when the two counts agree. All remembered state is per thread, so a list's two
 * calls belong on one thread.
 */
#include "printsys/text.h"
#include "printsys/view.h"
#include "printsys/winspool_internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace printsys {
namespace {

// Head of this thread's chain of open views, linked outward through outer_; null when none is
// open.
thread_local CapabilitiesView* innermostView = nullptr;

}  // namespace

using namespace spooler;

int DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR /*pPort*/, WORD fwCapability, LPWSTR pOutput,
                        const DEVMODEW* /*pDevMode*/) {
  return Guarded<int>(-1, [&]() -> int {
    // The caller sizes its buffer from a count query, but another program may
    // add or delete a form before the filled call: that call answers from the
    // driver the count query saw, so it never writes more than was counted.
    struct Counted {
      std::u16string device;
      std::shared_ptr<const Driver> driver;
    };
    // One entry per thread: a call without a buffer for device B replaces the driver kept for A,
    // and a filled call for A then looks its driver up again.
    thread_local Counted counted;
    const std::u16string device = FromW(pDevice);
    std::shared_ptr<const Driver> d;
    CapabilitiesView* view = innermostView;
    while (view && view->device_ != device) view = view->outer_;
    if (view) {
      if (!view->taken_) {
        // Caught here and not left to Guarded, so that the failure is stored in the view and
        // taken_ still becomes true.
        try {
          view->driver_ = DriverNamed(device);
        } catch (...) {
          FailedWithCurrentException();
        }
        // A view asks once: every query in it fails for the same reason.
        if (!view->driver_) {
          view->error_ = GetLastError();
          view->errorText_ = LastErrorText();
        }
        view->taken_ = true;
      }
      d = view->driver_;
      // Other calls may have changed last error since the lookup, so the stored reason is put back
      // for each query.
      if (!d) SetLastError(view->error_, view->errorText_);
    } else if (pOutput && counted.driver && counted.device == device) {
      d = counted.driver;
    } else {
      // A count query that fails, even by throwing, leaves no driver to answer from.
      if (!pOutput) counted = {};
      d = DriverNamed(device);
      if (!pOutput) counted = {device, d};
    }
    if (!d) return -1;
    auto* out = reinterpret_cast<BYTE*>(pOutput);
    // Each name gets a fixed slot padded with zeros, and a name as long as its slot has no
    // terminator. With a slot of 4, "A4" is stored as A, 4, 0, 0 and "Letter" as Lett. The result
    // counts names, not characters.
    auto nameSlots = [&](const std::vector<std::u16string>& names, int slot) {
      if (out) {
        for (std::size_t i = 0; i < names.size(); ++i) {
          WCHAR* dst = pOutput + i * slot;
          std::memset(dst, 0, slot * sizeof(WCHAR));
          std::size_t n = std::min<std::size_t>(names[i].size(), slot);
          std::memcpy(dst, names[i].data(), n * sizeof(WCHAR));
        }
      }
      return static_cast<int>(names.size());
    };
    auto words = [&](const std::vector<WORD>& values) {
      if (out) std::memcpy(out, values.data(), values.size() * sizeof(WORD));
      return static_cast<int>(values.size());
    };
    switch (fwCapability) {
      case DC_FIELDS:
        return static_cast<int>(d->SupportedFields());
      case DC_SIZE:
        return static_cast<int>(sizeof(DEVMODEW));
      case DC_EXTRA:
        return d->DriverExtra();
      case DC_VERSION:
        return DM_SPECVERSION;
      case DC_DRIVER:
        return d->DriverVersion();
      case DC_COPIES:
        return d->MaxCopies();
      case DC_DUPLEX:
        return (d->SupportedFields() & DM_DUPLEX) ? 1 : 0;
      case DC_COLLATE:
        return (d->SupportedFields() & DM_COLLATE) ? 1 : 0;
      case DC_COLORDEVICE:
        return (d->SupportedFields() & DM_COLOR) ? 1 : 0;
      case DC_PAPERNAMES: {
        std::vector<std::u16string> names;
        for (const auto& p : d->Papers()) names.push_back(p.name);
        return nameSlots(names, PAPERNAME_SLOT);
      }
      case DC_PAPERS: {
        std::vector<WORD> numbers;
        for (const auto& p : d->Papers()) numbers.push_back(p.number);
        return words(numbers);
      }
      case DC_PAPERSIZE: {
        auto papers = d->Papers();
        if (out) {
          for (std::size_t i = 0; i < papers.size(); ++i) {
            POINT pt{papers[i].width, papers[i].height};
            std::memcpy(out + i * sizeof pt, &pt, sizeof pt);
          }
        }
        return static_cast<int>(papers.size());
      }
      case DC_BINNAMES: {
        std::vector<std::u16string> names;
        for (const auto& b : d->Bins()) names.push_back(b.name);
        return nameSlots(names, BINNAME_SLOT);
      }
      case DC_BINS: {
        std::vector<WORD> numbers;
        for (const auto& b : d->Bins()) numbers.push_back(b.number);
        return words(numbers);
      }
      default:
        // The driver is looked up before the capability is checked, so an unknown printer reports
        // its own error and not this one.
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
  });
}

namespace {

// The count query, then the filled call into Items * PerItem elements of T.
template <typename T>
bool readList(LPCWSTR Device, WORD Capability, std::size_t PerItem, std::vector<T>& Out,
              std::size_t& Items) {
  // Cleared first and assigned last, so a false return leaves no items behind.
  Out.clear();
  Items = 0;
  const int count = DeviceCapabilitiesW(Device, nullptr, Capability, nullptr, nullptr);
  if (count < 0) return false;
  if (count == 0) return true;
  std::vector<T> buffer(static_cast<std::size_t>(count) * PerItem);
  // The count is above zero here, so the pointer is not null; a null one would make this a second
  // count query.
  const int filled = DeviceCapabilitiesW(Device, nullptr, Capability,
                                         reinterpret_cast<LPWSTR>(buffer.data()), nullptr);
  if (filled < 0) return false;
  if (filled != count) {
    SetLastError(ERROR_GEN_FAILURE, "the printer's list changed while it was read (" +
                                        std::to_string(count) + " items counted, " +
                                        std::to_string(filled) + " filled)");
    return false;
  }
  Out = std::move(buffer);
  Items = static_cast<std::size_t>(count);
  return true;
}

bool refuse() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

// Only these two capabilities fill WORD lists. DC_COPIES, for one, returns a quantity, which
// readList would take for a number of items.
bool ReadCapabilityNumbers(LPCWSTR Device, WORD Capability, std::vector<WORD>& Out) {
  Out.clear();
  if (Capability != DC_PAPERS && Capability != DC_BINS) return refuse();
  std::size_t items = 0;
  return readList(Device, Capability, 1, Out, items);
}

bool ReadCapabilityNames(LPCWSTR Device, WORD Capability, std::vector<std::u16string>& Out) {
  Out.clear();
  if (Capability != DC_PAPERNAMES && Capability != DC_BINNAMES) return refuse();
  // Must be the slot length DeviceCapabilitiesW uses for the same capability, since it sets both
  // the buffer size and the stride: with slots of 4, the third name starts at element 8.
  const std::size_t slot = Capability == DC_PAPERNAMES ? PAPERNAME_SLOT : BINNAME_SLOT;
  std::vector<WCHAR> slots;
  std::size_t items = 0;
  if (!readList(Device, Capability, slot, slots, items)) return false;
  // The slot length goes along because a name that fills its slot has no terminator.
  for (std::size_t i = 0; i < items; ++i) Out.push_back(SlotText(slots.data() + i * slot, slot));
  return true;
}

bool ReadPaperSizes(LPCWSTR Device, std::vector<POINT>& Out) {
  std::size_t items = 0;
  return readList(Device, DC_PAPERSIZE, 1, Out, items);
}

// Only links the view in; the driver is looked up by the first query. The chain holds this
// object's address, so the view must stay in place until it is destroyed.
CapabilitiesView::CapabilitiesView(LPCWSTR Device) : device_(FromW(Device)), outer_(innermostView) {
  innermostView = this;
}

// Correct only for the innermost view, so views must end in reverse order of opening, on the
// thread that opened them.
CapabilitiesView::~CapabilitiesView() { innermostView = outer_; }
}  // namespace printsys
