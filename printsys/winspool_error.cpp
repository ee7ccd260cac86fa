/*
 * Keeps each thread's last error, as a code with an optional detail text, and a tally of how its
 * guarded calls ended. Guarded relies on the helpers here to turn exceptions into codes, explain
 * time-outs and count results. An error must be read on the thread that failed, before another
 * call replaces it.
 */
#include "printsys/winspool.h"
#include "printsys/winspool_internal.h"

#include <exception>
#include <new>
#include <string>

namespace printsys {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;
thread_local std::string lastErrorDetail;
thread_local SpoolerTally tally;

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD Code) {
  lastError = Code;
  // Dropped so that the text of an earlier failure is not shown with the new code.
  lastErrorDetail.clear();
}
void SetLastError(DWORD Code, std::string Detail) {
  lastError = Code;
  lastErrorDetail = std::move(Detail);
}

// Refers to the live tally, which later calls on this thread change; copy it to compare before and
// after.
const SpoolerTally& ThreadSpoolerTally() { return tally; }

namespace spooler {

void Tally(bool Answered) noexcept {
  // A call refused for, say, ERROR_INVALID_PARAMETER still counts as an answer; only these two
  // codes count as failures.
  if (Answered || (lastError != ERROR_GEN_FAILURE && lastError != ERROR_TIMEOUT)) {
    ++tally.answers;
    return;
  }
  ++tally.failures;
  tally.failureCode = lastError;
  // Copying the text may throw, which would end the program in a noexcept function; the code is
  // kept without it.
  try {
    tally.failureText = LastErrorText();
  } catch (...) {
    tally.failureText.clear();
  }
}

void ExplainTimeout() {
  if (lastError != ERROR_TIMEOUT || !lastErrorDetail.empty()) return;
  lastErrorDetail = InstalledBackendTrouble();
}

void FailedWithCurrentException() noexcept {
  try {
    // Rethrows to find the type, so this may run only inside a catch handler; with no current
    // exception it would terminate.
    throw;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (const std::exception& e) {
    // Building the detail string can itself run out of memory.
    try {
      SetLastError(ERROR_GEN_FAILURE, e.what());
    } catch (...) {
      SetLastError(ERROR_GEN_FAILURE);
    }
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
}

}  // namespace spooler

std::string LastErrorText() {
  if (lastError == ERROR_SUCCESS) return std::string();
  // A detail given with the error wins over the fixed text for its code.
  if (!lastErrorDetail.empty()) return lastErrorDetail;
  switch (lastError) {
    case ERROR_FILE_NOT_FOUND:
      return "file not found";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_INVALID_HANDLE:
      return "the printer could not be opened";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "not enough memory or room";
    case ERROR_WRITE_FAULT:
      return "write error";
    case ERROR_NOT_SUPPORTED:
      return "not supported";
    case ERROR_INVALID_PARAMETER:
      return "invalid parameter";
    case ERROR_ALREADY_EXISTS:
      return "the name is taken";
    case ERROR_INVALID_PRINTER_NAME:
      return "no such printer";
    case ERROR_INVALID_FORM_NAME:
      return "no such form, or a form name that cannot be stored";
    case ERROR_FILE_CORRUPT:
      return "a damaged file";
    case ERROR_TIMEOUT:
      return "the print system did not answer in time";
    default:
      return "the print system failed (error " + std::to_string(lastError) + ")";
  }
}
}  // namespace printsys
