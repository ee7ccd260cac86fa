// The framework's dialogs drawn with Qt: message boxes, the error box for
// exceptions that leave an event handler, the printer setup dialog and the
// driver's property sheet.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QStringList>

#include "framework/Dialogs.h"
#include "printsys/backend.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace frameworkqt {

// Installs every Qt hook: message boxes, the error box, the printer setup
// dialog's runner and the driver's property sheet. Needs a QApplication.
void InstallQtDialogs();
// Removes them again (before the QApplication goes).
void RemoveQtDialogs();

// The dialogs' texts in the user's language. Languages are the user's, most
// wanted first, as QLocale::uiLanguages gives them (from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG): the first one our catalogue has is loaded, with Qt's
// own translations for it (its standard buttons); English, the texts' own
// language, or a list without any of ours leaves them as written. Replaces
// what an earlier call installed; InstallQtDialogs calls it with the user's
// languages. Returns the language loaded, empty when none.
QString InstallTranslations(const QStringList& Languages);
void RemoveTranslations();

// Font itself when its Latin letters differ in width; else a proportional
// face of the same script (fontconfig gives Japanese locales a monospaced
// gothic face by default). Our dialogs and message boxes use it.
QFont ProportionalFont(const QFont& Font);
// Gives Widget the proportional font when its own is monospaced.
void KeepProportional(QWidget* Widget);

// Called with each dialog once it is on screen, before the user can answer
// (tests answer it here: set its widgets, then accept() or reject()).
using DialogScript = std::function<void(QDialog& Dialog)>;
void SetDialogScript(DialogScript Script);

// Shows Dialog modally (running the script when one is set).
int ExecDialog(QDialog& Dialog);

// The printer setup dialog: the visible printers, a Properties button for the
// driver's property sheet, paper, source and orientation, OK and Cancel.
class PrinterSetupWindow : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(PrinterSetupWindow)

 public:
  explicit PrinterSetupWindow(QWidget* Parent);
  ~PrinterSetupWindow() override;

  QComboBox* PrinterBox() const { return printer_; }
  QComboBox* PaperBox() const { return paper_; }
  QComboBox* SourceBox() const { return source_; }
  QRadioButton* PortraitButton() const { return portrait_; }
  QRadioButton* LandscapeButton() const { return landscape_; }
  QPushButton* PropertiesButton() const { return properties_; }

  // The chosen printer with the chosen settings become the printer object's
  // current printer and block. Raises what the printer object raises (it
  // refuses while a job is running); the printer object is then unchanged.
  void Apply();

 private:
  void choosePrinter(int Index);
  void showBlock();
  void takeWidgets();  // widgets into block_
  void editProperties();
  printsys::DEVMODEW* block() { return reinterpret_cast<printsys::DEVMODEW*>(block_.data()); }

  std::vector<std::u16string> names_;
  std::u16string chosen_;              // the printer being edited; empty when none
  printsys::DWORD fields_ = 0;         // the fields its driver supports
  std::vector<printsys::BYTE> block_;  // the settings being edited
  QComboBox* printer_;
  QComboBox* paper_;
  QComboBox* source_;
  QRadioButton* portrait_;
  QRadioButton* landscape_;
  QPushButton* properties_;
};

// The driver's property sheet, built from the printer's own capabilities:
// only what the driver supports is shown.
class PropertySheetWindow : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(PropertySheetWindow)

 public:
  PropertySheetWindow(QWidget* Parent, const printsys::Driver& D, const printsys::DEVMODEW& Block);

  QComboBox* PaperBox() const { return paper_; }  // null when not supported
  QComboBox* SourceBox() const { return source_; }
  QComboBox* OrientationBox() const { return orientation_; }
  QSpinBox* CopiesBox() const { return copies_; }
  QCheckBox* CollateBox() const { return collate_; }
  QComboBox* ColorBox() const { return color_; }
  QComboBox* DuplexBox() const { return duplex_; }

  // Writes the choices into Block.
  void WriteTo(printsys::DEVMODEW& Block) const;

 private:
  QComboBox* paper_ = nullptr;
  QComboBox* source_ = nullptr;
  QComboBox* orientation_ = nullptr;
  QSpinBox* copies_ = nullptr;
  QCheckBox* collate_ = nullptr;
  QComboBox* color_ = nullptr;
  QComboBox* duplex_ = nullptr;
};

// The hooks InstallQtDialogs installs, one by one.
bool RunPrinterSetupDialog(framework::TPrinterSetupDialog& Dialog);
printsys::LONG RunPropertySheet(printsys::HWND Owner, const printsys::Driver& D,
                                printsys::DEVMODEW* Block);
int ShowMessageBox(framework::TComponent* Owner, const framework::String& Text,
                   const framework::String& Caption, unsigned Flags);
void ShowErrorBox(const framework::String& Message);

}  // namespace frameworkqt
