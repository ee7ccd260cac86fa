// A program that uses the component as a library: it lists the printers,
// binds one, changes copies, orientation and paper, saves the settings to a
// file, loads them into a second component, and prints a few lines with them.
//
//   print_settings [PRINTER [SETTINGS-FILE]]
//
// Exit status 0 when every step worked, 1 otherwise (the failing step is said).
#include <iostream>
#include <string>

#include <zmsetprinter/component/zmSetPrinter.h>
#include <zmsetprinter/framework/PrnText.h>
#include <zmsetprinter/framework/SysUtils.h>

using framework::FromUtf8;
using framework::ToUtf8;

namespace {

int fail(const std::string& what) {
  std::cerr << "print_settings: " << what << "\n";
  return 1;
}

void report(const char* who, zm::TzmSetPrinter& p) {
  std::cout << who << ": " << ToUtf8(p.PrinterName()) << ", " << p.Copies() << " copies, "
            << (p.Orientation() == zm::poLandscape ? "landscape" : "portrait") << ", paper "
            << ToUtf8(p.PaperName()) << " (" << p.PaperWidth() << " x " << p.PaperHeight()
            << " device pixels at " << p.YResolution() << " dpi)\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string wanted = argc > 1 ? argv[1] : "";
  const std::string file = argc > 2 ? argv[2] : "print_settings.zps";
  try {
    // No owner: the component lives on the stack and frees its lists itself.
    zm::TzmSetPrinter setPrinter(nullptr);
    if (setPrinter.PrintersCount() == 0) return fail("no printer is installed");

    // The list belongs to the component and is refilled on every read.
    for (const framework::String& name : *setPrinter.PrinterList())
      std::cout << "printer: " << ToUtf8(name) << "\n";

    // Any text containing an installed name binds that printer; empty binds
    // the default one.
    setPrinter.PrinterName(FromUtf8(wanted));
    if (!wanted.empty() && setPrinter.PrinterName() != FromUtf8(wanted))
      return fail("no printer named " + wanted);

    setPrinter.Copies(2);
    setPrinter.Orientation(zm::poLandscape);
    // The paper list holds what the driver offers; take the last one so the
    // change is visible whatever the printer's default is.
    framework::TStringList* papers = setPrinter.PaperList();
    if (papers->Count() == 0) return fail("the printer offers no paper");
    const framework::String paper = (*papers)[papers->Count() - 1];
    if (!setPrinter.SetPaperName(paper)) return fail("paper " + ToUtf8(paper) + " refused");
    report("changed", setPrinter);

    if (!setPrinter.SaveToFile(FromUtf8(file))) return fail("cannot save " + file);
    zm::TzmSetPrinter loaded(nullptr);
    if (!loaded.LoadFromFile(FromUtf8(file))) return fail("cannot load " + file);
    report("loaded", loaded);
    if (loaded.PrinterName() != setPrinter.PrinterName() || loaded.Copies() != 2 ||
        loaded.Orientation() != zm::poLandscape || loaded.PaperName() != paper)
      return fail("the loaded settings differ from the saved ones");

    // Printing goes through the process's printer object: CallSetting puts
    // the component's printer and settings on it first.
    loaded.CallSetting();
    framework::Printer()->Title = u"print_settings example";
    framework::TPrinterText out;  // the printer object's text channel
    out.Rewrite();
    out.WriteLn(u"Printed by the print_settings example.");
    out.WriteLn(u"Printer: " + loaded.PrinterName());
    out.WriteLn(u"Paper: " + loaded.PaperName() + u", landscape");
    out.Close();
    std::cout << "printed: " << framework::Printer()->LastJobDestination() << "\n";
  } catch (const framework::Exception& e) {
    return fail(ToUtf8(e.Message()));
  }
  return 0;
}
