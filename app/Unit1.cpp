#include "app/Unit1.h"

#include <QtGlobal>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "Unit1_form.h"
#include "framework/Filer.h"
#include "framework/Streams.h"
#include "framework/TextFiles.h"
#include "printjob/PrintMemo.h"

using namespace frameworkqt;

TForm1* Form1 = nullptr;

namespace {
// The texts Unit1.dfm gives the form, for the translation catalogues (the
// catalogue tools do not read form resources); TranslateTexts looks them up.
[[maybe_unused]] const char* const kFormTexts[] = {QT_TRANSLATE_NOOP("TForm1", "Form1"),
                                                   QT_TRANSLATE_NOOP("TForm1", "Button1")};
}  // namespace

TForm1::TForm1(framework::TComponent* AOwner) : TForm(AOwner) {
  Memo1 = new TMemo(this);
  Memo1->Name(u"Memo1");
  Button1 = new TButton(this);
  Button1->Name(u"Button1");
  zmSetPrinter1 = new zm::TzmSetPrinter(this);
  zmSetPrinter1->Name(u"zmSetPrinter1");
  PrinterSetupDialog1 = new framework::TPrinterSetupDialog(this);
  PrinterSetupDialog1->Name(u"PrinterSetupDialog1");
  // Events are bound here, never from the resource.
  OnCreate = [this](framework::TObject* Sender) { FormCreate(Sender); };
  Button1->OnClick = [this](framework::TObject* Sender) { Button1Click(Sender); };

  framework::TMemoryStream resource(
      std::vector<std::uint8_t>(Unit1_form, Unit1_form + Unit1_form_size));
  framework::ReadComponent(resource, this);
  TranslateTexts();
  UpdateTabOrder();
  framework::RegisterGlobalComponent(this);
}

TForm1::~TForm1() {
  framework::UnregisterGlobalComponent(this);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate(framework::TObject* /*Sender*/) {
  Memo1->WordWrap(true);
  Memo1->ScrollBars(ssVertical);
  framework::String file = framework::ExpandFileName(u"../Test.txt");
  // Installed, the program is started anywhere: the sample text then lies
  // beside the installed data. A missing ../Test.txt is still the one named.
  std::error_code ec;
  if (!std::filesystem::exists(framework::ToUtf8(file), ec)) {
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path installed = program.parent_path() / ZM_DATA_FROM_BIN / "Test.txt";
    if (!ec && std::filesystem::is_regular_file(installed, ec))
      file = framework::FromUtf8(installed.string());
  }
  // Read as LoadFromFile reads it, keeping the loader's word about bytes
  // that were not valid text: the memo shows them as U+FFFD.
  framework::String warning;
  const framework::String text = framework::LoadTextFile(file, &warning);
  if (!warning.empty()) std::cerr << "zmdemo: " << framework::ToUtf8(warning) << "\n";
  Memo1->Lines().Text(text);
}

void TForm1::Button1Click(framework::TObject* /*Sender*/) {
  if (!PrinterSetupDialog1->Execute()) return;
  demo::PrintMemo(zmSetPrinter1, Memo1->Lines().Text(), this,
                  [] { Application()->ProcessMessages(); });
}
