// Test access to the component's private members and fields.
#pragma once

#include "component/zmSetPrinter.h"
#include "framework/Filer.h"

namespace zm {

// Wraps a component so that tests can call its internal steps one at a time and inspect or set up
// its state directly. The methods forward their arguments and hand back the component's own
// result, while the field accessors return references into the live object, so an assignment
// through them changes the component without passing through its property setters. Only a
// reference is held, so the component must outlive the wrapper.
struct TzmSetPrinterAccess {
  explicit TzmSetPrinterAccess(TzmSetPrinter& C) : c(C) {}
  TzmSetPrinter& c;

  String MatchPrinterName(const String& Name) { return c.MatchPrinterName(Name); }
  int FindPrinterIndex(const String& Name) { return c.FindPrinterIndex(Name); }
  bool RestoreSnapshot() { return c.RestoreSnapshot(); }
  void TakeSnapshot() { c.TakeSnapshot(); }
  void SelectPrinter() { c.SelectPrinter(); }
  // Number is passed on by reference, so what the lookup writes lands in the caller's variable.
  bool FindPaperNumber(const String& Name, int& Number) { return c.FindPaperNumber(Name, Number); }
  int ReadMetric(int Index) { return c.ReadMetric(Index); }
  bool AddUserForm(const String& Name, int W, int H) { return c.AddUserForm(Name, W, H); }
  bool PaperSizeMatches(int W, int H) { return c.PaperSizeMatches(W, H); }
  bool EditDevMode() { return c.EditDevMode(); }
  void ReadDevData(framework::TStream* S) { c.ReadDevData(S); }
  void ReadDesignValue(framework::TReader* R) { c.ReadDesignValue(R); }
  void WriteDesignValue(framework::TWriter* W) { c.WriteDesignValue(W); }
  std::int32_t& FPrintersCount() { return c.FPrintersCount; }
  String& FPrinterName() { return c.FPrinterName; }
  String& FdsPrinterName() { return c.FdsPrinterName; }
  std::int32_t& DevSize() { return c.DevSize; }
  // Gives the owning pointer itself: assigning to it frees the old block, and moving from it
  // leaves the component without one.
  std::unique_ptr<printsys::BYTE[]>& ASettings() { return c.ASettings; }
  String& FCustomPaperName() { return c.FCustomPaperName; }
  printsys::HGLOBAL& hPrtHandle() { return c.hPrtHandle; }
  TPrinterOrientation& FOrientation() { return c.FOrientation; }
  std::int32_t& FPaperNumber() { return c.FPaperNumber; }
  std::int32_t& FBinNumber() { return c.FBinNumber; }
  std::int32_t& FDriverVersion() { return c.FDriverVersion; }
  String& FPaperName() { return c.FPaperName; }
};

}  // namespace zm
