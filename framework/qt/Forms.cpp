/*
 * Puts Qt widgets behind an application object, top-level windows and controls, and exposes their
 * state as named properties that are read and written as integers or text. A control's setters
 * store its designed bounds and the gaps to the form's right and bottom edges, then place the
 * widget; a resize of the window places it again from those stored values. Property setters go
 * through the same methods, so a loaded value acts like one set in code. Controls find their form
 * by walking up the owners. The application must be initialized before any form is created, and it
 * frees the main form last.
 */
#include "framework/qt/Forms.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

#include "framework/Dialogs.h"
#include "framework/Filer.h"
#include "framework/TextFiles.h"
#include "framework/qt/QtDialogs.h"

namespace frameworkqt {
namespace {

QString toQ(const String& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

String fromQ(const QString& s) { return String(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// The search starts at c itself, so passing the form returns that form. A null c, or a chain of
// owners without a form, gives nullptr, which callers test for.
TForm* formOf(TComponent* c) {
  for (; c; c = c->Owner())
    if (auto* f = dynamic_cast<TForm*>(c)) return f;
  return nullptr;
}


using framework::TPropInfo;
using framework::TPropKind;

// Always throws, so the setters below can call it as their last statement or before a store and
// need no return after it.
[[noreturn]] void badValue(const String& Name, const String& Value) {
  throw framework::EReadError(u"Invalid property value '" + Value + u"' for " + Name);
}

TPropInfo intProp(String Name, std::function<int()> Get, std::function<void(int)> Set) {
  TPropInfo p;
  p.Name = std::move(Name);
  p.Kind = TPropKind::pkInteger;
  p.GetInt = std::move(Get);
  p.SetInt = std::move(Set);
  return p;
}

TPropInfo strProp(String Name, std::function<String()> Get, std::function<void(const String&)> Set) {
  TPropInfo p;
  p.Name = std::move(Name);
  p.Kind = TPropKind::pkString;
  p.GetStr = std::move(Get);
  p.SetStr = std::move(Set);
  return p;
}

// An enumeration stored as the identifier of its value.
TPropInfo identProp(const String& Name, std::vector<String> Idents, std::function<int()> Get,
                    std::function<void(int)> Set) {
  // The index in Idents is the value itself, so the list must follow the enum's order from 0
  // without holes. On reading, at() throws for a value that has no identifier.
  return strProp(
      Name, [Idents, Get] { return Idents.at(static_cast<std::size_t>(Get())); },
      [Name, Idents, Set](const String& v) {
        for (std::size_t i = 0; i < Idents.size(); ++i)
          if (framework::SameText(Idents[i], v)) return Set(static_cast<int>(i));
        badValue(Name, v);
      });
}

// A set stored as "[a, b]": bit i stands for Idents[i].
TPropInfo setProp(const String& Name, std::vector<String> Idents, std::function<unsigned()> Get,
                  std::function<void(unsigned)> Set) {
  return strProp(
      Name,
      [Idents, Get] {
        // A size above 1 means that an item already follows the bracket and a comma is due. With
        // the BorderIcons list, bits 5 give "[biSystemMenu, biMaximize]".
        String out = u"[";
        for (std::size_t i = 0; i < Idents.size(); ++i)
          if (Get() & (1u << i)) out += (out.size() > 1 ? u", " : u"") + Idents[i];
        return out + u"]";
      },
      [Name, Idents, Set](const String& v) {
        // The length is tested first because front and back need a character to look at; a lone
        // "[" is refused too.
        if (v.size() < 2 || v.front() != u'[' || v.back() != u']') badValue(Name, v);
        unsigned bits = 0;
        String item;
        // Turns the collected characters into one bit and empties the buffer for the next item.
        // Spaces around a name are dropped and blank items are skipped, so "[]" yields 0.
        auto take = [&] {
          while (!item.empty() && item.back() == u' ') item.pop_back();
          while (!item.empty() && item.front() == u' ') item.erase(0, 1);
          if (item.empty()) return;
          std::size_t i = 0;
          while (i < Idents.size() && !framework::SameText(Idents[i], item)) ++i;
          if (i == Idents.size()) badValue(Name, v);
          // With the Anchors list, "[akLeft, akRight]" sets bits 0 and 2, which makes 5, the same
          // as akLeft | akRight.
          bits |= 1u << i;
          item.clear();
        };
        for (std::size_t i = 1; i + 1 < v.size(); ++i) {
          if (v[i] == u',') take();
          else item += v[i];
        }
        // No comma follows the last item, so it has to be taken here.
        take();
        // Set runs once, after the whole text has been parsed, so an unknown name leaves the old
        // set untouched.
        Set(bits);
      });
}

TPropInfo boolProp(const String& Name, std::function<bool()> Get, std::function<void(bool)> Set) {
  return identProp(Name, {u"False", u"True"}, [Get] { return Get() ? 1 : 0; },
                   [Set](int v) { Set(v != 0); });
}

// Character sets and colours by their identifiers, with their values.
const std::vector<std::pair<String, int>>& charsets() {
  static const std::vector<std::pair<String, int>> c = {
      {u"ANSI_CHARSET", 0}, {u"DEFAULT_CHARSET", 1}, {u"SHIFTJIS_CHARSET", 128}};
  return c;
}

bool knownColor(const String& c) {
  for (const char16_t* k : {u"clBtnFace", u"clWindow", u"clWindowText", u"clBtnText", u"clBlack",
                            u"clWhite"})
    if (framework::SameText(k, c)) return true;
  return false;
}

// Font.Charset, Font.Color, Font.Height, Font.Name and Font.Style.
void addFontProps(std::vector<TPropInfo>& Props, framework::TFont& Font, int& Charset,
                  String& Color, std::function<void()> Changed) {
  // The accessors keep references to Font, Charset and Color, so the property list must not be
  // used after the form or control that holds them is gone. Each setter stores its value first and
  // then calls Changed, which reads the font to update the widget. For a control, Changed is
  // FontChanged, so even setting Font.Color ends the use of the parent font.
  Props.push_back(strProp(
      u"Font.Charset",
      [&Charset] {
        for (const auto& [name, value] : charsets())
          if (value == Charset) return name;
        return framework::IntToStr(Charset);
      },
      [&Charset, Changed](const String& v) {
        for (const auto& [name, value] : charsets())
          if (framework::SameText(name, v)) {
            Charset = value;
            return Changed();
          }
        badValue(u"Font.Charset", v);
      }));
  Props.push_back(strProp(
      u"Font.Color", [&Color] { return Color; },
      [&Color, Changed](const String& v) {
        if (!knownColor(v)) badValue(u"Font.Color", v);
        Color = v;
        Changed();
      }));
  Props.push_back(intProp(
      u"Font.Height", [&Font] { return Font.Height(); },
      [&Font, Changed](int v) {
        Font.Height(v);
        Changed();
      }));
  Props.push_back(strProp(
      u"Font.Name", [&Font] { return Font.Name(); },
      [&Font, Changed](const String& v) {
        Font.Name(v);
        Changed();
      }));
  // Bold is bit 0 and the only style listed; setProp refuses other names.
  Props.push_back(setProp(
      u"Font.Style", {u"fsBold"}, [&Font] { return Font.Bold() ? 1u : 0u; },
      [&Font, Changed](unsigned v) {
        Font.Bold(v & 1u);
        Changed();
      }));
}

}  // namespace

// ---------------------------------------------------------------- application

TApplication::TApplication() = default;
// The body runs before the members are destroyed, so the forms' widgets are gone before own_ takes
// the QApplication down.
TApplication::~TApplication() { DestroyForms(); }

// Created on the first call. No destructor runs for it at exit, so forms that must be freed before
// the process ends need a call to DestroyForms.
TApplication* Application() {
  static TApplication* app = new TApplication;  // lives as long as the process
  return app;
}

// Qt widgets need a QApplication, so this must come before the first form is created. Qt keeps a
// reference to Argc, so Argc and Argv must live as long as the application. An instance made
// elsewhere is used but not owned.
void TApplication::Initialize(int& Argc, char** Argv) {
  if (!QApplication::instance()) own_ = std::make_unique<QApplication>(Argc, Argv);
  InstallQtDialogs();
}

// CreateForm calls this before AfterConstruction, so MainForm already answers when the first
// form's OnCreate runs.
void TApplication::adopt(TForm* Form) {
  forms_.push_back(Form);
  if (!mainForm_) {
    mainForm_ = Form;
    // The driver's property sheet is owned by the main window.
    framework::SetMainWindowHandle(reinterpret_cast<printsys::HWND>(Form->Widget()));
  }
}

// Without a main form this returns at once. By default Qt leaves exec when the last visible window
// closes.
void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  QApplication::exec();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::HandleException(const std::exception& E) { framework::ShowException(E); }

// The window handle is cleared first, so it does not point to a deleted window. The other forms go
// in reverse order of creation and the main form last. A second call, such as the one from the
// destructor, finds an empty list and a null main form and deletes nothing.
void TApplication::DestroyForms() {
  framework::SetMainWindowHandle(nullptr);
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if (*it != mainForm_) delete *it;
  delete mainForm_;
  forms_.clear();
  mainForm_ = nullptr;
}

// ---------------------------------------------------------------- fonts

String ResolveFace(const String& Name) {
  const QStringList families = QFontDatabase::families();
  if (families.contains(toQ(Name), Qt::CaseInsensitive)) return Name;
  // Japanese gothic faces, proportional first, in the order we prefer them.
  for (const char16_t* face : {u"IPAPGothic", u"IPAGothic", u"Noto Sans CJK JP", u"VL PGothic"})
    if (families.contains(toQ(face), Qt::CaseInsensitive)) return face;
  // None of the faces is installed: the name goes through unchanged and Qt's own font matching
  // picks a substitute.
  return Name;
}

// A height of -12 gives 12 pixels and 16 gives 16 * 7 / 8 = 14. Heights 0 and 1 both come to 0,
// which Qt does not accept as a pixel size, so the result is raised to 1.
QFont ToQFont(const framework::TFont& Font) {
  QFont f(toQ(ResolveFace(Font.Name())));
  const int h = Font.Height();
  // The framework's negative height is the character height in pixels, the
  // font's em size; a positive one is the cell, a little larger.
  f.setPixelSize(std::max(1, h < 0 ? -h : h * 7 / 8));
  f.setBold(Font.Bold());
  return f;
}

// ---------------------------------------------------------------- controls

TControl::TControl(TComponent* AOwner, QWidget* Widget) : TComponent(AOwner), widget_(Widget) {
  // No font of its own yet: the widget shows the form's, as Qt passes it on.
  if (TForm* f = formOf(AOwner)) {
    widget_->setParent(f->Widget());
    // The control starts from the form's font, so changing one property later, say the height,
    // keeps the form's face and weight.
    font_ = f->Font();
  }
  // Qt leaves a widget hidden after setParent, and a child added to a window already on screen
  // does not appear by itself. In a hidden form it waits for the form to be shown.
  widget_->show();
}

// When the form's window went first, it deleted the widget and the QPointer is null, so this
// delete does nothing.
TControl::~TControl() { delete widget_.data(); }

void TControl::Left(int Value) { SetBounds(Value, top_, width_, height_); }
void TControl::Top(int Value) { SetBounds(left_, Value, width_, height_); }
void TControl::Width(int Value) { SetBounds(left_, top_, Value, height_); }
void TControl::Height(int Value) { SetBounds(left_, top_, width_, Value); }

// All four values are stored before boundsChanged runs, so the gaps are worked out from a complete
// set of bounds.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  boundsChanged();
}

// Measures the gaps against the form's present client size, so that size should be final before
// the bounds are set. In a client area 400 wide, a control at 300 with width 80 gets rightGap_ =
// 400 - 380 = 20.
void TControl::boundsChanged() {
  if (TForm* f = formOf(Owner())) {
    rightGap_ = f->ClientWidth() - (left_ + width_);
    bottomGap_ = f->ClientHeight() - (top_ + height_);
    placeIn(f->ClientWidth(), f->ClientHeight());
  } else if (widget_) {
    widget_->setGeometry(left_, top_, width_, height_);
  }
}

// placeIn does not write to the stored bounds, so going back to alNone returns the control to
// them.
void TControl::Align(TAlign Value) {
  align_ = Value;
  if (TForm* f = formOf(Owner())) f->Realign();
}

// The gaps are measured afresh from the stored bounds, not from where an earlier resize left the
// widget.
void TControl::Anchors(unsigned Value) {
  anchors_ = Value;
  boundsChanged();
}

// One changed number can move the control anywhere in the chain, so the form links the whole chain
// again.
void TControl::TabOrder(int Value) {
  tabOrder_ = Value;
  if (TForm* f = formOf(Owner())) f->UpdateTabOrder();
}

// From here on the widget has a font set on it, which takes the place of the one Qt hands down
// from the form.
void TControl::FontChanged() {
  parentFont_ = false;
  if (widget_) widget_->setFont(ToQFont(font_));
}

std::vector<framework::TPropInfo> TControl::PublishedProperties() {
  auto props = TComponent::PublishedProperties();
  props.push_back(intProp(u"Left", [this] { return left_; }, [this](int v) { Left(v); }));
  props.push_back(intProp(u"Top", [this] { return top_; }, [this](int v) { Top(v); }));
  props.push_back(intProp(u"Width", [this] { return width_; }, [this](int v) { Width(v); }));
  props.push_back(intProp(u"Height", [this] { return height_; }, [this](int v) { Height(v); }));
  // The position in the list is cast to TAlign, so the names must stay in the enum's order.
  props.push_back(identProp(u"Align", {u"alNone", u"alTop", u"alBottom", u"alLeft", u"alRight", u"alClient"},
                            [this] { return static_cast<int>(align_); },
                            [this](int v) { Align(static_cast<TAlign>(v)); }));
  // Bit i belongs to name i, so this order has to match the TAnchor values 1, 2, 4 and 8.
  props.push_back(setProp(u"Anchors", {u"akLeft", u"akTop", u"akRight", u"akBottom"},
                          [this] { return anchors_; }, [this](unsigned v) { Anchors(v); }));
  addFontProps(props, font_, fontCharset_, fontColor_, [this] { FontChanged(); });
  props.push_back(intProp(u"TabOrder", [this] { return tabOrder_; }, [this](int v) { TabOrder(v); }));
  return props;
}

// Works on copies, so every call starts again from the designed bounds and rounding or clamping
// cannot build up over many resizes. W and H are the whole client area, without regard to other
// aligned controls.
void TControl::placeIn(int W, int H) {
  if (!widget_) return;
  int x = left_, y = top_, w = width_, h = height_;
  switch (align_) {
    case alTop: x = 0; y = 0; w = W; break;
    case alBottom: x = 0; y = H - h; w = W; break;
    case alLeft: x = 0; y = 0; h = H; break;
    case alRight: x = W - w; y = 0; h = H; break;
    case alClient: x = 0; y = 0; w = W; h = H; break;
    case alNone:
      // Anchored to both sides a control stretches; to the far side only it moves.
      if (anchors_ & akRight) {
        // With left 300, width 80 and gap 20, a client width of 500 stretches the control to 500 -
        // 20 - 300 = 180. Anchored to the right only, it keeps its 80 and moves to 500 - 20 - 80 =
        // 400.
        if (anchors_ & akLeft) w = W - rightGap_ - x;
        else x = W - rightGap_ - w;
      }
      if (anchors_ & akBottom) {
        if (anchors_ & akTop) h = H - bottomGap_ - y;
        else y = H - bottomGap_ - h;
      }
      break;
  }
  // A client area smaller than the margins makes a stretched size negative: width 200 in the same
  // example gives 200 - 20 - 300 = -120, which becomes 0.
  widget_->setGeometry(x, y, std::max(0, w), std::max(0, h));
}

// ---------------------------------------------------------------- memo

framework::TStringList TMemoLines::list() const {
  framework::TStringList l;
  const String text = fromQ(edit_->toPlainText());
  l.Text(text);
  // A trailing line break leaves an empty last line in the widget.
  if (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) l.Add(String());
  return l;
}

// Breaks go between lines only, since one at the end would show as an extra empty line: "a" and
// "b" become "a\nb", two blocks. setPlainText also clears the undo history.
void TMemoLines::set(const framework::TStringList& L) {
  String joined;
  for (int i = 0; i < L.Count(); ++i) {
    if (i) joined += u'\n';
    joined += L[i];
  }
  edit_->setPlainText(toQ(joined));
}

// An empty Qt document still has one block, so the empty case is tested first to report 0 lines.
int TMemoLines::Count() const {
  return edit_->toPlainText().isEmpty() ? 0 : edit_->document()->blockCount();
}

String TMemoLines::Strings(int Index) const { return list().Strings(Index); }

// Reads all lines and writes them all back, so the cost of one Add grows with the length of the
// memo.
void TMemoLines::Add(const String& S) {
  framework::TStringList l;
  if (Count() > 0) l = list();
  l.Add(S);
  set(l);
}

void TMemoLines::Clear() { edit_->clear(); }

String TMemoLines::Text() const {
  if (Count() == 0) return String();
  return list().Text();
}

void TMemoLines::Text(const String& Value) {
  framework::TStringList l;
  l.Text(Value);
  set(l);
}

void TMemoLines::LoadFromFile(const String& FileName) { Text(framework::LoadTextFile(FileName)); }

// The base class is constructed first, so Edit() already returns the widget when lines_ takes its
// pointer.
TMemo::TMemo(TComponent* AOwner) : TControl(AOwner, new QPlainTextEdit), lines_(Edit()) {
  WordWrap(true);
  ScrollBars(ssNone);
}

// The cast holds because the constructor hands a QPlainTextEdit to TControl.
QPlainTextEdit* TMemo::Edit() const { return static_cast<QPlainTextEdit*>(Widget()); }

void TMemo::WordWrap(bool Value) {
  // Stored before ScrollBars is called below, because that method reads wordWrap_ to decide on the
  // horizontal bar.
  wordWrap_ = Value;
  Edit()->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // A wrapping memo never scrolls sideways.
  if (Value) Edit()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  else ScrollBars(scrollBars_);
}

// Keeps the requested style even where wrapping suppresses part of it: ssBoth shows only the
// vertical bar while the memo wraps, and both once WordWrap is turned off.
void TMemo::ScrollBars(TScrollStyle Value) {
  scrollBars_ = Value;
  const bool v = Value == ssVertical || Value == ssBoth;
  const bool h = (Value == ssHorizontal || Value == ssBoth) && !wordWrap_;
  Edit()->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  Edit()->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

std::vector<framework::TPropInfo> TMemo::PublishedProperties() {
  auto props = TControl::PublishedProperties();
  props.push_back(identProp(u"ScrollBars", {u"ssNone", u"ssHorizontal", u"ssVertical", u"ssBoth"},
                            [this] { return static_cast<int>(scrollBars_); },
                            [this](int v) { ScrollBars(static_cast<TScrollStyle>(v)); }));
  props.push_back(boolProp(u"WordWrap", [this] { return wordWrap_; }, [this](bool v) { WordWrap(v); }));
  return props;
}

void TMemo::DefineProperties(framework::TFiler* Filer) {
  TControl::DefineProperties(Filer);
  // Registers a reader, a writer and a flag that says whether there are lines to write.
  Filer->DefineProperty(
      u"Lines.Strings",
      [this](framework::TReader* R) {
        framework::TStringList l;
        R->ReadListBegin();
        while (!R->EndOfList()) l.Add(R->ReadString());
        R->ReadListEnd();
        String text;
        // Each line gets its own break, so empty lines in the list survive when the text is split
        // again.
        for (const auto& line : l) text += line + u"\n";
        lines_.Text(text);
      },
      [this](framework::TWriter* W) {
        framework::TStringList l;
        l.Text(lines_.Text());
        W->WriteListBegin();
        for (const auto& line : l) W->WriteString(line);
        W->WriteListEnd();
      },
      lines_.Count() > 0);
}

// ---------------------------------------------------------------- button

TButton::TButton(TComponent* AOwner) : TControl(AOwner, new QPushButton) {
  // The connection ends with the button widget, which goes no later than the control, so the
  // captured this stays valid.
  QObject::connect(Button(), &QPushButton::clicked, [this] { Click(); });
}

QPushButton* TButton::Button() const { return static_cast<QPushButton*>(Widget()); }
String TButton::Caption() const { return fromQ(Button()->text()); }
void TButton::Caption(const String& Value) { Button()->setText(toQ(Value)); }

std::vector<framework::TPropInfo> TButton::PublishedProperties() {
  auto props = TControl::PublishedProperties();
  props.push_back(strProp(u"Caption", [this] { return Caption(); }, [this](const String& v) { Caption(v); }));
  return props;
}

// RunHandler catches standard exceptions here, before they can pass through Qt's event code, which
// is not built for that.
void TButton::Click() {
  if (OnClick) RunHandler([this] { OnClick(this); });
}

// ---------------------------------------------------------------- form

class TForm::Window : public QWidget {
 public:
  explicit Window(TForm& Form) : form_(Form) {}

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // The base handler has run and the widget already has its new size, so Realign reads the new
    // width and height.
    form_.Realign();
  }

 private:
  TForm& form_;
};

TForm::TForm(TComponent* AOwner) : TComponent(AOwner), widget_(std::make_unique<Window>(*this)) {
  // Applies the default icons at once, because a new widget's flags know nothing of borderIcons_.
  BorderIcons(borderIcons_);
}

TForm::~TForm() {
  // The controls' widgets are children of the window: let the window take
  // them, the controls only forget them.
  widget_.reset();
}

String TForm::Caption() const { return fromQ(widget_->windowTitle()); }
void TForm::Caption(const String& Value) { widget_->setWindowTitle(toQ(Value)); }

void TForm::Left(int Value) {
  // move takes both coordinates, so the stored top goes along unchanged.
  left_ = Value;
  widget_->move(left_, top_);
}

void TForm::Top(int Value) {
  top_ = Value;
  widget_->move(left_, top_);
}

int TForm::ClientWidth() const { return widget_->width(); }
// A hidden window hears of its new size only when shown: place the controls now.
void TForm::ClientWidth(int Value) {
  widget_->resize(Value, widget_->height());
  Realign();
}
int TForm::ClientHeight() const { return widget_->height(); }
void TForm::ClientHeight(int Value) {
  widget_->resize(widget_->width(), Value);
  Realign();
}

void TForm::BorderIcons(unsigned Value) {
  borderIcons_ = Value;
  Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (Value & biSystemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (Value & biMinimize) f |= Qt::WindowMinimizeButtonHint;
  if (Value & biMaximize) f |= Qt::WindowMaximizeButtonHint;
  widget_->setWindowFlags(f);
}

// Qt hands the window's font down to child widgets that have none set, so controls still using the
// parent font change with it.
void TForm::FontChanged() { widget_->setFont(ToQFont(font_)); }

std::vector<framework::TPropInfo> TForm::PublishedProperties() {
  auto props = TComponent::PublishedProperties();
  props.push_back(intProp(u"Left", [this] { return left_; }, [this](int v) { Left(v); }));
  props.push_back(intProp(u"Top", [this] { return top_; }, [this](int v) { Top(v); }));
  props.push_back(intProp(u"ClientHeight", [this] { return ClientHeight(); }, [this](int v) { ClientHeight(v); }));
  props.push_back(intProp(u"ClientWidth", [this] { return ClientWidth(); }, [this](int v) { ClientWidth(v); }));
  // A form never scrolls here; the stored visibility is accepted and kept off.
  for (const char16_t* bar : {u"HorzScrollBar.Visible", u"VertScrollBar.Visible"})
    props.push_back(boolProp(bar, [] { return false; }, [](bool) {}));
  props.push_back(setProp(u"BorderIcons", {u"biSystemMenu", u"biMinimize", u"biMaximize"},
                          [this] { return borderIcons_; }, [this](unsigned v) { BorderIcons(v); }));
  props.push_back(strProp(u"Caption", [this] { return Caption(); }, [this](const String& v) { Caption(v); }));
  props.push_back(strProp(
      u"Color", [this] { return color_; },
      [this](const String& v) {
        // The check throws before the store, so an unknown name leaves the old colour in place.
        if (!knownColor(v)) badValue(u"Color", v);
        color_ = v;
      }));
  addFontProps(props, font_, fontCharset_, fontColor_, [this] { FontChanged(); });
  props.push_back(identProp(u"Position", {u"poDesigned", u"poScreenCenter", u"poMainFormCenter"},
                            [this] { return static_cast<int>(position_); },
                            [this](int v) { Position(static_cast<TPosition>(v)); }));
  props.push_back(intProp(u"TextHeight", [this] { return textHeight_; }, [this](int v) { textHeight_ = v; }));
  return props;
}

void TForm::Show() {
  if (!shownOnce_ && position_ != poDesigned) {
    // The main form centres on the screen; other forms on the main form.
    QRect area;
    TForm* main = Application()->MainForm();
    // The main form cannot be centred on itself, so with poMainFormCenter it takes the screen
    // branch.
    if (position_ == poMainFormCenter && main && main != this) area = main->Widget()->geometry();
    else if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
    if (area.isValid()) {
      // The result is stored as well as applied, so Left and Top report the centred place. A form
      // larger than the area gets a position before its start: 400 in 300 gives an offset of -50.
      left_ = area.x() + (area.width() - widget_->width()) / 2;
      top_ = area.y() + (area.height() - widget_->height()) / 2;
      widget_->move(left_, top_);
    }
  }
  shownOnce_ = true;
  widget_->show();
}

void TForm::Close() { widget_->close(); }

void TForm::AfterConstruction() {
  if (OnCreate) RunHandler([this] { OnCreate(this); });
}

// Components that are not controls fail the cast and are skipped.
void TForm::Realign() {
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i))) c->placeIn(ClientWidth(), ClientHeight());
}

void TForm::UpdateTabOrder() {
  std::vector<TControl*> controls;
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i)); c && c->TabOrder() >= 0) controls.push_back(c);
  std::stable_sort(controls.begin(), controls.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  // Starts at 1 because each step needs a predecessor; with no control or a single one there is
  // nothing to link.
  for (std::size_t i = 1; i < controls.size(); ++i)
    QWidget::setTabOrder(controls[i - 1]->Widget(), controls[i]->Widget());
}

}  // namespace frameworkqt
