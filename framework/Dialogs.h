// Dialogs as hooks: the framework decides when a dialog shows; the Qt side
// (framework/qt) or a test decides how it looks and what the user answers.
#pragma once

#include <functional>

#include "framework/Classes.h"

namespace framework {

// The printer setup dialog. Execute shows it modally for the printer object's
// current printer; when the user confirms, the printer object's current
// printer and its block are the user's choice and Execute gives true.
class TPrinterSetupDialog : public TComponent {
 public:
  explicit TPrinterSetupDialog(TComponent* AOwner) : TComponent(AOwner) {}
  String ClassName() const override { return u"TPrinterSetupDialog"; }

  // Fires OnShow, runs the installed runner, fires OnClose; false without a
  // runner (no display).
  bool Execute();

  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

  // How the dialog is shown. The runner applies the user's choice to
  // Printer() itself before it answers true.
  using Runner = std::function<bool(TPrinterSetupDialog& Dialog)>;
  static void SetRunner(Runner R);
  static bool HasRunner();
};

// Message boxes
constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_ICONEXCLAMATION = 0x00000030;
constexpr int IDOK_ANSWER = 1;

// Shows a message box owned by Owner (may be null); gives the button pressed.
// Without a hook the text goes to standard error and the answer is IDOK_ANSWER.
int MessageBox(TComponent* Owner, const String& Text, const String& Caption, unsigned Flags);
using MessageBoxHook = std::function<int(TComponent* Owner, const String& Text,
                                         const String& Caption, unsigned Flags)>;
void SetMessageBoxHook(MessageBoxHook Hook);

// The framework's default handling of an exception that left an event
// handler: an error box with the exception's message.
void ShowException(const std::exception& E);
using ExceptionHook = std::function<void(const String& Message)>;
void SetExceptionHook(ExceptionHook Hook);

}  // namespace framework
