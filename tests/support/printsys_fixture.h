// Test support: a fresh virtual spooler and printer object per test, and the
// check that every memory lock taken during a test was released.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "printsys/virtual/virtual_backend.h"
#include "tests/support/spooler_double.h"

namespace testsupport {

// Installs a virtual back end over the description Json (spool and state in a
// fresh temporary folder) and gives the process a fresh printer object.
std::shared_ptr<printsys::virt::VirtualBackend> InstallPrinters(const std::string& Json);
// The same over a description built in code.
std::shared_ptr<printsys::virt::VirtualBackend> InstallPrinters(printsys::virt::Description D);
// The same over the built-in printers.
std::shared_ptr<printsys::virt::VirtualBackend> InstallBuiltInPrinters();
// A fresh temporary folder, removed at the end of the test program.
std::string TempDir();

// A shell command line's exit status (128 + N when it died of signal N, -1
// when it did not exit) and its standard output with standard error merged in.
struct ShellRun {
  int status = 0;
  std::string out;
};
ShellRun RunShell(const std::string& Command);
// The text of a file beside the tests (tests/fixtures/NAME).
std::string Fixture(const std::string& Name);

// Prints a job titled Title of Pages pages on Printer, each saying "page N"
// (N from 1), failing the running test where a call fails.
void PrintNumberedPages(const std::u16string& Printer, const std::u16string& Title, int Pages);

// A printer description built in code: printer(...) entries joined into a
// description with a default.
std::string Description(const std::string& DefaultName, const std::vector<std::string>& Printers);
// One printer's JSON with sensible papers; Extra is spliced into the object.
std::string PrinterJson(const std::string& Name, const std::string& Extra = "");

// Fails the running test when locks are left, a locked block was freed or a
// block was unlocked more often than locked; and when blocks other than the
// printer object's own are alive.
void ExpectMemoryBalanced();

}  // namespace testsupport

namespace testsupport {

// Base of tests that use the printer object: every test ends with the memory
// balance check.
class BalancedTest : public testing::Test {
 protected:
  void TearDown() override { ExpectMemoryBalanced(); }
};

}  // namespace testsupport
