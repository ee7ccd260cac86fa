/*
 * Shows the printer setup dialog, the driver's property sheet, message boxes and error boxes as Qt
 * windows. InstallQtDialogs registers the functions that open them, and each of these runs its
 * window through ExecDialog, where the shared dialog script can step in. Printer settings travel
 * as a DEVMODEW block: the widgets are filled from it, and the choices go back into it. The setup
 * window works on a copy of its own, which Apply hands to the printer object after OK, while the
 * property sheet writes into its caller's block once it is accepted.
 */
#include "framework/qt/QtDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

#include "framework/Printers.h"
#include "framework/qt/Forms.h"
#include "framework/qt/PropInfo.h"
#include "printsys/memory.h"
#include "printsys/winspool.h"

namespace frameworkqt {
namespace {

using namespace printsys;
using framework::String;

using props::toQ;

// The one script shared by the dialogs here, built on first use. While it is empty, ExecDialog
// just runs the dialog.
DialogScript& script() {
  static DialogScript s;
  return s;
}

// The framework's window handle is taken to be a QWidget pointer, so whatever sets it must store
// one.
QWidget* mainWindow() { return reinterpret_cast<QWidget*>(framework::MainWindowHandle()); }

// Climbs from the component through its owners to the nearest form. A null component, or a chain
// without a form, gives the main window.
QWidget* windowOf(framework::TComponent* c) {
  for (; c; c = c->Owner())
    if (auto* f = dynamic_cast<TForm*>(c)) return f->Widget();
  return mainWindow();
}

// The printers a user may choose: the spooler's order, hidden ones left out.
std::vector<std::u16string> visiblePrinters() {
  std::vector<std::u16string> out;
  std::vector<PrinterRecord> records;
  // A failed enumeration counts as having no printers, and the setup window then disables its OK
  // and Properties buttons.
  if (!EnumeratePrinters(records)) return out;
  for (const PrinterRecord& r : records)
    if ((r.attributes & PRINTER_ATTRIBUTE_HIDDEN) == 0) out.push_back(r.name);
  return out;
}

// Selects the entry whose data is Value; false when there is none.
bool selectData(QComboBox* box, int value) {
  int i = box->findData(value);
  if (i >= 0) box->setCurrentIndex(i);
  return i >= 0;
}

// The paper box's entry for a custom size the block holds; no paper has
// this number.
constexpr int kCustomPaper = -1;

// Whether Block holds a custom size rather than a listed paper: the user size,
// or a length and width that rule, whatever the number.
bool holdsCustomSize(QComboBox* Box, const DEVMODEW& Block) {
  const bool lengthAndWidth = (Block.dmFields & DM_PAPERLENGTH) && (Block.dmFields & DM_PAPERWIDTH);
  return Block.dmPaperLength > 0 && Block.dmPaperWidth > 0 &&
         (Block.dmPaperSize == DMPAPER_USER || lengthAndWidth) &&
         Box->findData(static_cast<WORD>(Block.dmPaperSize)) < 0;
}

// Shows Block's paper in Box: a listed paper is selected; a custom size gets
// an entry of its own ("Custom 210.0 × 297.0 mm"), so the box never shows a
// paper the settings do not hold.
void showPaper(QComboBox* Box, const DEVMODEW& Block) {
  Box->blockSignals(true);
  // The previous custom entry goes first, so showing several blocks in turn never piles up more
  // than one. Its data, -1, cannot clash with a paper number, since those are looked up as
  // unsigned words.
  if (const int old = Box->findData(kCustomPaper); old >= 0) Box->removeItem(old);
  if (holdsCustomSize(Box, Block)) {
    // The block counts in tenths of a millimetre: a width of 2100 and a length of 2970 read "210.0
    // × 297.0".
    Box->addItem(QCoreApplication::translate("frameworkqt", "Custom %1 × %2 mm")
                     .arg(Block.dmPaperWidth / 10.0, 0, 'f', 1)
                     .arg(Block.dmPaperLength / 10.0, 0, 'f', 1),
                 kCustomPaper);
    Box->setCurrentIndex(Box->count() - 1);
  } else {
    // The block keeps the number as a signed short but the entries hold it unsigned. A paper
    // numbered 40000 is stored as -25536, and the cast to WORD makes it 40000 again, so findData
    // can match it.
    selectData(Box, static_cast<WORD>(Block.dmPaperSize));
  }
  Box->blockSignals(false);
}

// Writes the paper chosen in Box into Block. A listed paper clears the custom
// length and width, which would otherwise keep the custom size in force; the
// custom entry leaves the size as it was.
void takePaper(QComboBox* Box, DEVMODEW& Block) {
  // The box is null when the sheet has no paper field, and its index is -1 when it has no entries;
  // in both cases Block stays as it was.
  if (!Box || Box->currentIndex() < 0) return;
  const int number = Box->currentData().toInt();
  if (number == kCustomPaper) return;
  Block.dmPaperSize = static_cast<SHORT>(number);
  Block.dmFields |= DM_PAPERSIZE;
  Block.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
}

// A lock on a memory block, released on every path.
using Locked = printsys::BlockLock<BYTE>;

}  // namespace

void SetDialogScript(DialogScript Script) { script() = std::move(Script); }

int ExecDialog(QDialog& Dialog) {
  // The zero timer fires once exec() is running its event loop, so the script meets a dialog that
  // is already open. It works on a copy of the script, and with the dialog as context the call is
  // dropped if the dialog is gone by then.
  if (DialogScript s = script()) QTimer::singleShot(0, &Dialog, [s, &Dialog] { s(Dialog); });
  return Dialog.exec();
}

// ---------------------------------------------------------------- setup dialog

PrinterSetupWindow::PrinterSetupWindow(QWidget* Parent) : QDialog(Parent) {
  KeepProportional(this);
  setWindowTitle(tr("Print Setup"));
  auto* layout = new QVBoxLayout(this);

  auto* printerGroup = new QGroupBox(tr("Printer"), this);
  auto* printerRow = new QHBoxLayout(printerGroup);
  printer_ = new QComboBox(printerGroup);
  properties_ = new QPushButton(tr("&Properties..."), printerGroup);
  printerRow->addWidget(printer_, 1);
  printerRow->addWidget(properties_);
  layout->addWidget(printerGroup);

  auto* row = new QHBoxLayout;
  auto* paperGroup = new QGroupBox(tr("Paper"), this);
  auto* paperForm = new QFormLayout(paperGroup);
  paper_ = new QComboBox(paperGroup);
  source_ = new QComboBox(paperGroup);
  paperForm->addRow(tr("Si&ze:"), paper_);
  paperForm->addRow(tr("&Source:"), source_);
  row->addWidget(paperGroup, 1);
  auto* orientGroup = new QGroupBox(tr("Orientation"), this);
  auto* orientCol = new QVBoxLayout(orientGroup);
  portrait_ = new QRadioButton(tr("P&ortrait"), orientGroup);
  landscape_ = new QRadioButton(tr("L&andscape"), orientGroup);
  orientCol->addWidget(portrait_);
  orientCol->addWidget(landscape_);
  row->addWidget(orientGroup);
  layout->addLayout(row);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Enter confirms the dialog, also once Properties... has had the focus.
  properties_->setAutoDefault(false);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);

  // Start on the printer object's current printer with its current settings.
  names_ = visiblePrinters();
  // Both stay empty when the printer object has no printer to offer; the comparisons further down
  // then keep the driver's defaults.
  std::u16string current;
  std::vector<BYTE> currentBlock;
  try {
    WCHAR dev[framework::PRINTER_NAME_CHARS], drv[framework::PRINTER_NAME_CHARS],
        port[framework::PRINTER_NAME_CHARS];
    HGLOBAL h = nullptr;
    framework::Printer()->GetPrinter(dev, drv, port, h);
    current = dev;
    Locked lock(h);
    // The settings are copied out while the block is locked, so nothing here refers to the printer
    // object's memory afterwards.
    if (lock.get()) currentBlock.assign(lock.get(), lock.get() + GlobalSize(h));
  } catch (const framework::EPrinter&) {
    current.clear();  // no default printer: start on the first one
  }
  for (const auto& n : names_) printer_->addItem(toQ(n));
  int start = 0;
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == current) start = static_cast<int>(i);
  // This loads the driver's defaults and fills the boxes, so it has to come before the current
  // settings are laid over them.
  choosePrinter(start);
  // The bounds test comes first because names_ may be empty, where start is still 0. The current
  // settings are used only if their printer is in the list, could be opened and has a block of the
  // same size as the driver's own; otherwise the defaults stand.
  if (start < static_cast<int>(names_.size()) && names_[start] == current && !chosen_.empty() &&
      currentBlock.size() == block_.size()) {
    block_ = currentBlock;
    showBlock();
  }
  // Selected before the signal is connected: otherwise a change of index would call choosePrinter
  // again and replace the current settings with the defaults.
  printer_->setCurrentIndex(start);
  connect(printer_, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int i) { choosePrinter(i); });
  connect(properties_, &QPushButton::clicked, this, [this] { editProperties(); });
  const bool any = !names_.empty();
  properties_->setEnabled(any);
  buttons->button(QDialogButtonBox::Ok)->setEnabled(any);
}

PrinterSetupWindow::~PrinterSetupWindow() = default;

namespace {

// A driver list the spooler gives as numbers plus names in fixed slots
// (papers, bins), both read from one look at the driver.
std::vector<std::pair<std::u16string, WORD>> namedNumbers(const std::u16string& Printer,
                                                          WORD Numbers, WORD Names) {
  CapabilitiesView view(Printer.c_str());
  std::vector<WORD> numbers;
  std::vector<std::u16string> names;
  // Numbers and names are paired by position, so lists of different lengths cannot be matched and
  // count as none.
  if (!ReadCapabilityNumbers(Printer.c_str(), Numbers, numbers) ||
      !ReadCapabilityNames(Printer.c_str(), Names, names) || names.size() != numbers.size())
    return {};
  std::vector<std::pair<std::u16string, WORD>> out;
  for (std::size_t i = 0; i < numbers.size(); ++i) out.emplace_back(names[i], numbers[i]);
  return out;
}

}  // namespace

// Loads the printer at Index with its driver's defaults. chosen_ and block_ are emptied first and
// chosen_ is set only once the block is filled, so every early return leaves both empty, which is
// what takeWidgets, editProperties and Apply test for.
void PrinterSetupWindow::choosePrinter(int Index) {
  chosen_.clear();
  block_.clear();
  if (Index < 0 || Index >= static_cast<int>(names_.size())) return;
  const std::u16string& name = names_[Index];
  {
    // Another printer starts from its driver's defaults, as the printer object does.
    PrinterHandle printer(name.c_str());
    if (!printer.get()) return;
    // Called with mode 0, DocumentPropertiesW returns the bytes the driver needs. That can exceed
    // sizeof(DEVMODEW), as drivers may append private data, so the block is a byte vector of that
    // size.
    const LONG size =
        DocumentPropertiesW(nullptr, printer.get(), name.c_str(), nullptr, nullptr, 0);
    if (size <= 0) return;
    block_.assign(static_cast<std::size_t>(size), 0);
    if (DocumentPropertiesW(nullptr, printer.get(), name.c_str(), block(), nullptr, DM_OUT_BUFFER) <
        0) {
      block_.clear();
      return;
    }
  }
  // A negative answer means the query failed. It becomes 0, no supported field, rather than a mask
  // with every bit set, and the boxes and radio buttons below are then disabled.
  const int fields = DeviceCapabilitiesW(name.c_str(), nullptr, DC_FIELDS, nullptr, nullptr);
  fields_ = fields < 0 ? 0 : static_cast<DWORD>(fields);
  chosen_ = name;
  paper_->blockSignals(true);
  source_->blockSignals(true);
  paper_->clear();
  for (const auto& [paper, number] : namedNumbers(name, DC_PAPERS, DC_PAPERNAMES))
    paper_->addItem(toQ(paper), number);
  source_->clear();
  for (const auto& [bin, number] : namedNumbers(name, DC_BINS, DC_BINNAMES))
    source_->addItem(toQ(bin), number);
  paper_->blockSignals(false);
  source_->blockSignals(false);
  paper_->setEnabled((fields_ & DM_PAPERSIZE) && paper_->count() > 0);
  source_->setEnabled((fields_ & DM_DEFAULTSOURCE) && source_->count() > 0);
  portrait_->setEnabled(fields_ & DM_ORIENTATION);
  landscape_->setEnabled(fields_ & DM_ORIENTATION);
  // Comes last, because the paper and bin can be selected only once their entries exist.
  showBlock();
}

void PrinterSetupWindow::showBlock() {
  if (block_.empty()) return;
  const DEVMODEW* b = block();
  showPaper(paper_, *b);
  selectData(source_, static_cast<WORD>(b->dmDefaultSource));
  (b->dmOrientation == DMORIENT_LANDSCAPE ? landscape_ : portrait_)->setChecked(true);
}

// Writes the choices into the block, limited to the fields the driver supports. Each value goes in
// with its dmFields bit, because a driver disregards members whose bit is not set.
void PrinterSetupWindow::takeWidgets() {
  if (block_.empty() || chosen_.empty()) return;
  DEVMODEW* b = block();
  if (fields_ & DM_PAPERSIZE) takePaper(paper_, *b);
  if ((fields_ & DM_DEFAULTSOURCE) && source_->currentIndex() >= 0) {
    b->dmDefaultSource = static_cast<SHORT>(source_->currentData().toInt());
    b->dmFields |= DM_DEFAULTSOURCE;
  }
  if (fields_ & DM_ORIENTATION) {
    b->dmOrientation = landscape_->isChecked() ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    b->dmFields |= DM_ORIENTATION;
  }
  // The driver merges the choice in place; what it cannot accept it repairs.
  PrinterHandle printer(chosen_.c_str());
  // If the printer cannot be opened, the choices stay in the block without the driver's merge.
  if (printer.get())
    DocumentPropertiesW(nullptr, printer.get(), chosen_.c_str(), b, b,
                        DM_IN_BUFFER | DM_OUT_BUFFER);
}

void PrinterSetupWindow::editProperties() {
  if (chosen_.empty() || block_.empty()) return;
  // The driver's sheet starts from the block, so choices made in this window must be in it first
  // or they would not appear there.
  takeWidgets();
  PrinterHandle printer(chosen_.c_str());
  if (!printer.get()) return;
  // The window goes through QWidget* before it becomes a handle, because RunPropertySheet turns
  // the handle straight back into a QWidget*.
  DocumentPropertiesW(reinterpret_cast<HWND>(static_cast<QWidget*>(this)), printer.get(),
                      chosen_.c_str(), block(), block(),
                      DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
  // The sheet may have changed paper, source or orientation; without this the widgets would show
  // the old choices and the next takeWidgets would write them back.
  showBlock();
}

// Meant to be called after the dialog was accepted. Without a loaded printer it does nothing.
void PrinterSetupWindow::Apply() {
  if (chosen_.empty() || block_.empty()) return;
  takeWidgets();
  // A block of its own: the printer object adopts it, or refuses and keeps
  // the one it has (the running job's settings stay as they are).
  HGLOBAL h = GlobalAlloc(GHND, block_.size());
  if (!h) throw framework::EPrinter(u"Out of memory for the printer's settings");
  {
    // The inner scope releases the lock before the handle is passed to the printer object.
    Locked lock(h);
    if (lock.get()) std::memcpy(lock.get(), block_.data(), block_.size());
  }
  // The printer object finds the driver and port from the name itself.
  try {
    framework::Printer()->SetPrinter(chosen_.c_str(), u"", u"", h);
  } catch (...) {
    // SetPrinter may throw before or after it has adopted the block. The block is freed here only
    // if the printer object does not hold it; freeing an adopted one would leave that object with
    // a dead handle.
    if (framework::Printer()->DeviceModeHandle() != h) GlobalFree(h);
    throw;
  }
}

bool RunPrinterSetupDialog(framework::TPrinterSetupDialog& /*Dialog*/) {
  PrinterSetupWindow w(mainWindow());
  // Cancelling drops the window's own copy of the settings, so the printer object is not touched.
  // What Apply throws goes on to the caller.
  if (ExecDialog(w) != QDialog::Accepted) return false;
  w.Apply();
  return true;
}

// ---------------------------------------------------------------- property sheet

PropertySheetWindow::PropertySheetWindow(QWidget* Parent, const Driver& D, const DEVMODEW& Block)
    : QDialog(Parent) {
  KeepProportional(this);
  setWindowTitle(tr("%1 Document Properties").arg(toQ(D.PrinterName())));
  auto* form = new QFormLayout;
  // A control is made only for a field the driver supports. WriteTo tests the members for null, so
  // a field without a control keeps its value in the block.
  const DWORD fields = D.SupportedFields();
  if (fields & DM_PAPERSIZE) {
    paper_ = new QComboBox(this);
    for (const auto& p : D.Papers()) paper_->addItem(toQ(p.name), p.number);
    showPaper(paper_, Block);
    form->addRow(tr("Paper si&ze:"), paper_);
  }
  if ((fields & DM_DEFAULTSOURCE) && !D.Bins().empty()) {
    source_ = new QComboBox(this);
    for (const auto& b : D.Bins()) source_->addItem(toQ(b.name), b.number);
    selectData(source_, static_cast<WORD>(Block.dmDefaultSource));
    form->addRow(tr("Paper &source:"), source_);
  }
  if (fields & DM_ORIENTATION) {
    orientation_ = new QComboBox(this);
    // The entries carry the DEVMODEW values themselves as data, so selecting and writing back need
    // no mapping between index and value. The colour and duplex boxes work the same way.
    orientation_->addItem(tr("Portrait"), DMORIENT_PORTRAIT);
    orientation_->addItem(tr("Landscape"), DMORIENT_LANDSCAPE);
    selectData(orientation_, Block.dmOrientation);
    form->addRow(tr("&Orientation:"), orientation_);
  }
  if (fields & DM_COPIES) {
    copies_ = new QSpinBox(this);
    // The lower limit of 1 keeps the range valid even if the driver reports 0 copies. The spin box
    // clamps what it is given, so a block holding 0 copies shows 1.
    copies_->setRange(1, std::max(1, D.MaxCopies()));
    copies_->setValue(Block.dmCopies);
    form->addRow(tr("&Copies:"), copies_);
  }
  if (fields & DM_COLLATE) {
    collate_ = new QCheckBox(tr("Co&llate"), this);
    collate_->setChecked(Block.dmCollate == DMCOLLATE_TRUE);
    form->addRow(QString(), collate_);
  }
  if (fields & DM_COLOR) {
    color_ = new QComboBox(this);
    color_->addItem(tr("Monochrome"), DMCOLOR_MONOCHROME);
    color_->addItem(tr("Colour"), DMCOLOR_COLOR);
    selectData(color_, Block.dmColor);
    form->addRow(tr("Colo&ur:"), color_);
  }
  if (fields & DM_DUPLEX) {
    duplex_ = new QComboBox(this);
    duplex_->addItem(tr("One-sided"), DMDUP_SIMPLEX);
    duplex_->addItem(tr("Two-sided, long edge"), DMDUP_VERTICAL);
    duplex_->addItem(tr("Two-sided, short edge"), DMDUP_HORIZONTAL);
    selectData(duplex_, Block.dmDuplex);
    form->addRow(tr("&Duplex:"), duplex_);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void PropertySheetWindow::WriteTo(DEVMODEW& Block) const {
  // Writes one box's value and marks its field as set. A missing box, or one with nothing
  // selected, leaves both the field and its bit alone.
  auto take = [&](QComboBox* box, SHORT& field, DWORD bit) {
    if (!box || box->currentIndex() < 0) return;
    field = static_cast<SHORT>(box->currentData().toInt());
    Block.dmFields |= bit;
  };
  // Paper does not go through take, because a listed paper must also clear the length and width
  // bits and the custom entry must change nothing.
  takePaper(paper_, Block);
  take(source_, Block.dmDefaultSource, DM_DEFAULTSOURCE);
  take(orientation_, Block.dmOrientation, DM_ORIENTATION);
  take(color_, Block.dmColor, DM_COLOR);
  take(duplex_, Block.dmDuplex, DM_DUPLEX);
  if (copies_) {
    Block.dmCopies = static_cast<SHORT>(copies_->value());
    Block.dmFields |= DM_COPIES;
  }
  if (collate_) {
    Block.dmCollate = collate_->isChecked() ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    Block.dmFields |= DM_COLLATE;
  }
}

// Answers -1 without a block, IDCANCEL with the block unchanged, or IDOK with the choices written
// into it. Without an owner the sheet belongs to the main window.
LONG RunPropertySheet(HWND Owner, const Driver& D, DEVMODEW* Block) {
  if (!Block) return -1;
  PropertySheetWindow w(Owner ? reinterpret_cast<QWidget*>(Owner) : mainWindow(), D, *Block);
  if (ExecDialog(w) != QDialog::Accepted) return IDCANCEL;
  w.WriteTo(*Block);
  return IDOK;
}

// ---------------------------------------------------------------- message boxes

int ShowMessageBox(framework::TComponent* Owner, const String& Text, const String& Caption,
                   unsigned Flags) {
  QMessageBox box(windowOf(Owner));
  KeepProportional(&box);
  box.setWindowTitle(toQ(Caption));
  box.setText(toQ(Text));
  // The second hex digit of Flags picks the icon and the lowest one the buttons: 0x24 splits into
  // 0x20, a question icon, and 4, Yes and No.
  switch (Flags & 0xF0) {
    case 0x10:
      box.setIcon(QMessageBox::Critical);
      break;
    case 0x20:
      box.setIcon(QMessageBox::Question);
      break;
    case 0x30:
      box.setIcon(QMessageBox::Warning);
      break;
    case 0x40:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  // The button sets and answers of the framework's message box.
  constexpr int IDCANCEL_ANSWER = 2, IDYES = 6, IDNO = 7;
  // A button set not listed here, such as 3, falls back to a single OK button.
  switch (Flags & 0xF) {
    case 1:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case 4:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  ExecDialog(box);
  // Translates Qt's button into the framework's answer number; OK and whatever else is not listed
  // give IDOK_ANSWER.
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Cancel:
      return IDCANCEL_ANSWER;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return framework::IDOK_ANSWER;
  }
}

void ShowErrorBox(const String& Message) {
  QMessageBox box(mainWindow());
  KeepProportional(&box);
  // An error arrives without a caption of its own, so the application's name serves as the title.
  box.setWindowTitle(QCoreApplication::applicationName());
  box.setIcon(QMessageBox::Critical);
  box.setText(toQ(Message));
  box.setStandardButtons(QMessageBox::Ok);
  ExecDialog(box);
}

void InstallQtDialogs() {
  // The windows look up their texts with tr() while they are being built, so the catalogues must
  // be in place before a hook can open one.
  InstallTranslations(QLocale::system().uiLanguages());
  framework::SetMessageBoxHook(ShowMessageBox);
  framework::SetExceptionHook(ShowErrorBox);
  framework::TPrinterSetupDialog::SetRunner(RunPrinterSetupDialog);
  printsys::SetPropertySheet(RunPropertySheet);
}

void RemoveQtDialogs() {
  // The hooks are cleared before the catalogues go, so no dialog can be opened through them once
  // its translations are gone.
  framework::SetMessageBoxHook(nullptr);
  framework::SetExceptionHook(nullptr);
  framework::TPrinterSetupDialog::SetRunner(nullptr);
  printsys::SetPropertySheet(nullptr);
  RemoveTranslations();
}

}  // namespace frameworkqt
