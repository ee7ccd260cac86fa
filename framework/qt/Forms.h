// The Qt side of the framework's windows: the application object, forms and
// the two controls the demo uses. Controls are components owned by their
// form; each wraps one Qt widget and keeps the framework's property names.
#pragma once

#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "framework/Classes.h"
#include "framework/Printers.h"

class QApplication;
class QFont;
class QPlainTextEdit;
class QPushButton;

namespace frameworkqt {

using framework::String;
using framework::TComponent;
using framework::TNotifyEvent;
using framework::TObject;

class TForm;

// The application: one per process.
class TApplication : public TObject {
 public:
  TApplication();
  ~TApplication() override;
  String ClassName() const override { return u"TApplication"; }

  // Starts the window system (a QApplication, unless one exists already)
  // and installs the Qt dialogs (InstallQtDialogs).
  void Initialize(int& Argc, char** Argv);
  // Whether the main form has the taskbar button. A Qt top-level window
  // always has its own, so this only records the choice.
  bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }
  void MainFormOnTaskBar(bool Value) { mainFormOnTaskBar_ = Value; }

  // Creates a form owned by the application; the first one created becomes
  // the main form. Ref is set before the form's OnCreate runs.
  template <typename T>
  void CreateForm(T*& Ref) {
    T* form = new T(nullptr);
    Ref = form;
    adopt(form);
    form->AfterConstruction();
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and runs the message loop until it closes.
  void Run();
  // Handles the events waiting now, then returns.
  void ProcessMessages();
  // What happens to an exception that left an event handler: the
  // framework's error box (framework::ShowException).
  void HandleException(const std::exception& E);

  // Frees the forms (the main form last).
  void DestroyForms();

 private:
  void adopt(TForm* Form);
  std::unique_ptr<QApplication> own_;
  std::vector<TForm*> forms_;
  TForm* mainForm_ = nullptr;
  bool mainFormOnTaskBar_ = false;
};

TApplication* Application();

// Runs an event handler: an exception leaving it goes to HandleException.
template <typename F>
void RunHandler(F&& Handler) {
  try {
    Handler();
  } catch (const std::exception& e) {
    Application()->HandleException(e);
  }
}

// The Qt font for a framework font at the screen's 96 pixels per inch: a
// negative Height is the character height in pixels. A face that is not
// installed falls back to a Japanese gothic one.
QFont ToQFont(const framework::TFont& Font);
// The face used for Name: Name itself when installed, else the fallback (the
// first of GothicFaces installed), as Qt names it.
String ResolveFace(const String& Name);
// Japanese gothic faces, proportional first, in the order we prefer them.
const std::vector<String>& GothicFaces();

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// A visual control: a widget placed on its form's client area.
class TControl : public TComponent {
 public:
  TControl(TComponent* AOwner, QWidget* Widget);
  ~TControl() override;
  String ClassName() const override { return u"TControl"; }

  QWidget* Widget() const { return widget_; }

  int Left() const { return left_; }
  void Left(int Value);
  int Top() const { return top_; }
  void Top(int Value);
  int Width() const { return width_; }
  void Width(int Value);
  int Height() const { return height_; }
  void Height(int Value);
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

  TAlign Align() const { return align_; }
  void Align(TAlign Value);
  unsigned Anchors() const { return anchors_; }
  void Anchors(unsigned Value);
  int TabOrder() const { return tabOrder_; }
  void TabOrder(int Value);

  // The control's font; FontChanged applies it after changes. Until the
  // control has a font of its own it shows its form's (the parent font).
  framework::TFont& Font() { return font_; }
  void FontChanged();
  bool ParentFont() const { return parentFont_; }

  // Left, Top, Width, Height, TabOrder, Align, Anchors and the Font.* values.
  std::vector<framework::TPropInfo> PublishedProperties() override;

 protected:
  friend class TForm;
  // Places the widget for the parent's client size.
  void placeIn(int ClientWidth, int ClientHeight);
  void boundsChanged();

 private:
  // The form's window deletes its children first when it goes.
  QPointer<QWidget> widget_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  // Distances to the right and bottom edges when the bounds were set.
  int rightGap_ = 0, bottomGap_ = 0;
  TAlign align_ = alNone;
  unsigned anchors_ = akLeft | akTop;
  int tabOrder_ = -1;
  framework::TFont font_;
  bool parentFont_ = true;
  int fontCharset_ = 1;  // DEFAULT_CHARSET
  String fontColor_ = u"clWindowText";
};

// The lines of a memo, read from and written to its widget.
class TMemoLines {
 public:
  explicit TMemoLines(QPlainTextEdit* Edit) : edit_(Edit) {}
  int Count() const;
  String Strings(int Index) const;
  void Add(const String& S);
  void Clear();
  // All lines, each followed by a line break.
  String Text() const;
  void Text(const String& Value);
  // Replaces the lines with a text file's (framework::LoadTextFile); on an
  // error the lines are left as they were.
  void LoadFromFile(const String& FileName);

 private:
  framework::TStringList list() const;
  void set(const framework::TStringList& L);
  QPlainTextEdit* edit_;
};

class TMemo : public TControl {
 public:
  explicit TMemo(TComponent* AOwner);
  String ClassName() const override { return u"TMemo"; }
  QPlainTextEdit* Edit() const;
  TMemoLines& Lines() { return lines_; }
  bool WordWrap() const { return wordWrap_; }
  void WordWrap(bool Value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void ScrollBars(TScrollStyle Value);

  std::vector<framework::TPropInfo> PublishedProperties() override;
  // "Lines.Strings": the initial lines, as a list of strings.
  void DefineProperties(framework::TFiler* Filer) override;

 private:
  TMemoLines lines_;
  bool wordWrap_ = true;
  TScrollStyle scrollBars_ = ssNone;
};

class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner);
  String ClassName() const override { return u"TButton"; }
  QPushButton* Button() const;
  String Caption() const;
  void Caption(const String& Value);
  // Fires OnClick as a user's click does (exceptions go to the error box).
  void Click();
  TNotifyEvent OnClick;

  std::vector<framework::TPropInfo> PublishedProperties() override;
};

enum TPosition { poDesigned, poScreenCenter, poMainFormCenter };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

// A top-level window. Derived forms build their components in the
// constructor; OnCreate runs after construction.
class TForm : public TComponent {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;
  String ClassName() const override { return u"TForm"; }

  QWidget* Widget() const { return widget_.get(); }

  String Caption() const;
  void Caption(const String& Value);
  int Left() const { return left_; }
  void Left(int Value);
  int Top() const { return top_; }
  void Top(int Value);
  int ClientWidth() const;
  void ClientWidth(int Value);
  int ClientHeight() const;
  void ClientHeight(int Value);
  TPosition Position() const { return position_; }
  void Position(TPosition Value) { position_ = Value; }
  unsigned BorderIcons() const { return borderIcons_; }
  void BorderIcons(unsigned Value);
  framework::TFont& Font() { return font_; }
  void FontChanged();
  const String& Color() const { return color_; }
  int TextHeight() const { return textHeight_; }

  // Left, Top, ClientWidth, ClientHeight, Caption, Color, BorderIcons,
  // Position, the scroll bars' visibility, TextHeight and the Font.* values.
  std::vector<framework::TPropInfo> PublishedProperties() override;

  void Show();
  void Close();

  // Runs OnCreate through the application's exception handling.
  virtual void AfterConstruction();
  TNotifyEvent OnCreate;

  // Re-places the controls after the client area changed size.
  void Realign();
  // Puts the controls' widgets in their tab order.
  void UpdateTabOrder();
  // Puts the texts the form resource gave (the caption, the buttons'
  // captions) through the translation catalogues, under the form's class
  // name, as a designer's form is translated.
  void TranslateTexts();

 private:
  class Window;
  std::unique_ptr<QWidget> widget_;
  int left_ = 0, top_ = 0;
  TPosition position_ = poDesigned;
  unsigned borderIcons_ = biSystemMenu | biMinimize | biMaximize;
  framework::TFont font_;
  int fontCharset_ = 1;  // DEFAULT_CHARSET
  String fontColor_ = u"clWindowText";
  String color_ = u"clBtnFace";
  int textHeight_ = 0;
  bool shownOnce_ = false;
};

}  // namespace frameworkqt
