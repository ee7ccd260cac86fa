// What the spooler calls share inside printsys: the open printer handles,
// the exception rule and small conversions. Not installed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "printsys/winspool.h"

namespace printsys::spooler {

struct OpenPrinter {
  std::u16string name;
  std::shared_ptr<const Driver> driver;
  DWORD access = 0;
};

// The printer behind an open handle; false for an unknown handle.
bool FindOpen(HANDLE h, OpenPrinter& out);
// FindOpen for calls that change the spooler: ERROR_INVALID_HANDLE or
// ERROR_ACCESS_DENIED in last error when the handle may not.
bool AdminHandle(HANDLE h, OpenPrinter& op);

inline std::u16string FromW(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// Bytes of Block that the caller really has: up to the end of the memory
// block containing it, or Fallback when it is not a handle block.
std::size_t AvailableBytes(const void* Block, std::size_t Fallback);

// Gives a time-out that came without a reason the installed back end's own
// account of it (which server, how long it was given).
void ExplainTimeout();

// Last error for the exception being handled: ERROR_NOT_ENOUGH_MEMORY for a
// failed allocation, else ERROR_GEN_FAILURE with the exception's message as
// its reason. A library that cannot be loaded is such an exception.
void FailedWithCurrentException() noexcept;

// Counts a guarded call in the thread's tally: an answer, or (when Answered
// is false and last error is a failure of the print system) a failure.
void Tally(bool Answered) noexcept;

// Every spooler and device-context call answers with a result and last
// error, never an exception: Body runs here, and what it throws becomes
// Failure with the error set.
template <typename R, typename F>
R Guarded(R Failure, F&& Body) noexcept {
  try {
    R result = Body();
    if (result == Failure) ExplainTimeout();
    Tally(result != Failure);
    return result;
  } catch (...) {
    FailedWithCurrentException();
  }
  Tally(false);
  return Failure;
}

// The driver of Printer, through the open view. Null with last error set:
// ERROR_INVALID_PRINTER_NAME when the back end has no such printer, else the
// code and reason the back end gave (a time-out, a failed request). What the
// back end throws passes to the caller's guard.
std::shared_ptr<const Driver> DriverNamed(const std::u16string& Printer);

}  // namespace printsys::spooler
