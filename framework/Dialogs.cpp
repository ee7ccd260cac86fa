/*
 * Keeps three process-wide callbacks, for the printer setup dialog, message boxes and exception
 * reports, and calls them when one is due. Each sits in a function-local static, so one can be
 * installed even during static initialisation. Without a callback the printer dialog answers
 * false, and the other two write to standard error.
 */
#include "framework/Dialogs.h"

#include <iostream>

namespace framework {
namespace {

TPrinterSetupDialog::Runner& runner() {
  static TPrinterSetupDialog::Runner r;
  return r;
}

MessageBoxHook& messageHook() {
  static MessageBoxHook h;
  return h;
}

ExceptionHook& exceptionHook() {
  static ExceptionHook h;
  return h;
}

}  // namespace

bool TPrinterSetupDialog::Execute() {
  // A copy, so a runner that calls SetRunner does not destroy itself while running.
  TPrinterSetupDialog::Runner r = runner();
  if (!r) return false;
  if (OnShow) OnShow(this);
  bool confirmed = false;
  try {
    confirmed = r(*this);
  } catch (...) {
    // OnClose follows a runner that throws as well as one that returns.
    if (OnClose) OnClose(this);
    throw;
  }
  if (OnClose) OnClose(this);
  return confirmed;
}

void TPrinterSetupDialog::SetRunner(Runner R) { runner() = std::move(R); }
bool TPrinterSetupDialog::HasRunner() { return static_cast<bool>(runner()); }

int MessageBox(TComponent* Owner, const String& Text, const String& Caption, unsigned Flags) {
  if (MessageBoxHook h = messageHook()) return h(Owner, Text, Caption, Flags);
  std::cerr << ToUtf8(Caption) << ": " << ToUtf8(Text) << "\n";
  return IDOK_ANSWER;
}

void SetMessageBoxHook(MessageBoxHook Hook) { messageHook() = std::move(Hook); }

void ShowException(const std::exception& E) {
  const auto* fe = dynamic_cast<const Exception*>(&E);
  String message = fe ? fe->Message() : FromUtf8(E.what());
  if (ExceptionHook h = exceptionHook()) {
    h(message);
    return;
  }
  std::cerr << ToUtf8(message) << "\n";
}

void SetExceptionHook(ExceptionHook Hook) { exceptionHook() = std::move(Hook); }

}  // namespace framework
