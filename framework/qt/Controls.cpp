// The controls a form holds (memo, button) and the fonts they draw with.
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "framework/Filer.h"
#include "framework/TextFiles.h"
#include "framework/qt/Forms.h"
#include "framework/qt/PropInfo.h"

namespace frameworkqt {
namespace {

using namespace props;

// Starts at the component itself and climbs the Owner chain, so it also finds the form of a
// control nested under other components. A null start, or a chain with no form in it, gives null,
// and callers must be ready for that.
TForm* formOf(TComponent* c) {
  for (; c; c = c->Owner())
    if (auto* f = dynamic_cast<TForm*>(c)) return f;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- fonts

const std::vector<String>& GothicFaces() {
  // The order is the order of preference, as faceChoice appends the faces just as they stand here.
  static const std::vector<String> faces = {u"IPAPGothic", u"IPAGothic", u"Noto Sans CJK JP",
                                            u"VL PGothic"};
  return faces;
}

namespace {

// Name, then the gothic faces: Qt takes the first one installed. Qt's own
// list of installed families cannot tell, as it names each family in the
// locale's language (IPAPGothic is "IPA Pゴシック" under a Japanese locale).
QStringList faceChoice(const String& Name) {
  QStringList families{toQ(Name)};
  for (const String& face : GothicFaces()) families << toQ(face);
  return families;
}

}  // namespace

String ResolveFace(const String& Name) {
  QFont f;
  f.setFamilies(faceChoice(Name));
  // QFont only repeats the family that was asked for; QFontInfo reports the one actually matched.
  return fromQ(QFontInfo(f).family());
}

QFont ToQFont(const framework::TFont& Font) {
  QFont f;
  f.setFamilies(faceChoice(Font.Name()));
  // A height of -16 gives 16 pixels and 16 gives 16 * 7 / 8 = 14. Heights 0 and 1 both come to 0,
  // which is raised to 1 because Qt takes no pixel size below that.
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
    font_ = f->Font();
  }
  // Needed even under a visible form, as setParent hides the widget it moves.
  widget_->show();
}

// The widget may already be gone, which is why other methods test widget_ first; deleting null
// does nothing.
TControl::~TControl() { delete widget_.data(); }

void TControl::Left(int Value) { SetBounds(Value, top_, width_, height_); }
void TControl::Top(int Value) { SetBounds(left_, Value, width_, height_); }
void TControl::Width(int Value) { SetBounds(left_, top_, Value, height_); }
void TControl::Height(int Value) { SetBounds(left_, top_, width_, Value); }

// The single-value setters come through here too, so changing one side also measures the anchor
// gaps anew.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  boundsChanged();
}

// Measures the gaps to the form's right and bottom edges from the stored bounds, then places the
// widget. The gaps must come first, since placeIn works from them: in a client area 400 wide, left
// 10 and width 100 leave a right gap of 290.
void TControl::boundsChanged() {
  if (TForm* f = formOf(Owner())) {
    rightGap_ = f->ClientWidth() - (left_ + width_);
    bottomGap_ = f->ClientHeight() - (top_ + height_);
    placeIn(f->ClientWidth(), f->ClientHeight());
  } else if (widget_) {
    widget_->setGeometry(left_, top_, width_, height_);
  }
}

// Without a form above it the control just stores the value, as there is no client area to align
// to.
void TControl::Align(TAlign Value) {
  align_ = Value;
  if (TForm* f = formOf(Owner())) f->Realign();
}

void TControl::Anchors(unsigned Value) {
  anchors_ = Value;
  boundsChanged();
}

void TControl::TabOrder(int Value) {
  tabOrder_ = Value;
  if (TForm* f = formOf(Owner())) f->UpdateTabOrder();
}

void TControl::FontChanged() {
  // From here the widget has a font set on it directly, which Qt prefers to the one passed down
  // from the form.
  parentFont_ = false;
  if (widget_) widget_->setFont(ToQFont(font_));
}

// The getters and setters capture this, so the list must not be used after the control is gone.
// Values are set through the public setters, so each change reaches the widget at once.
std::vector<framework::TPropInfo> TControl::PublishedProperties() {
  auto props = TComponent::PublishedProperties();
  props.push_back(intProp(
      u"Left", [this] { return left_; }, [this](int v) { Left(v); }));
  props.push_back(intProp(
      u"Top", [this] { return top_; }, [this](int v) { Top(v); }));
  props.push_back(intProp(
      u"Width", [this] { return width_; }, [this](int v) { Width(v); }));
  props.push_back(intProp(
      u"Height", [this] { return height_; }, [this](int v) { Height(v); }));
  props.push_back(identProp(
      u"Align", {u"alNone", u"alTop", u"alBottom", u"alLeft", u"alRight", u"alClient"},
      [this] { return static_cast<int>(align_); },
      [this](int v) { Align(static_cast<TAlign>(v)); }));
  props.push_back(setProp(
      u"Anchors", {u"akLeft", u"akTop", u"akRight", u"akBottom"}, [this] { return anchors_; },
      [this](unsigned v) { Anchors(v); }));
  addFontProps(props, font_, fontCharset_, fontColor_, [this] { FontChanged(); });
  props.push_back(intProp(
      u"TabOrder", [this] { return tabOrder_; }, [this](int v) { TabOrder(v); }));
  return props;
}

// Works out the widget's rectangle for a client area of W by H. The result goes to the widget
// alone: left_, top_, width_ and height_ keep the values that were set, so repeated resizing
// starts from the same figures and never drifts.
void TControl::placeIn(int W, int H) {
  if (!widget_) return;
  int x = left_, y = top_, w = width_, h = height_;
  switch (align_) {
    case alTop:
      x = 0;
      y = 0;
      w = W;
      break;
    case alBottom:
      x = 0;
      y = H - h;
      w = W;
      break;
    case alLeft:
      x = 0;
      y = 0;
      h = H;
      break;
    case alRight:
      x = W - w;
      y = 0;
      h = H;
      break;
    case alClient:
      x = 0;
      y = 0;
      w = W;
      h = H;
      break;
    case alNone:
      // Anchored to both sides a control stretches; to the far side only it moves.
      if (anchors_ & akRight) {
        // With left 10, width 100 and a gap of 290, a client area grown from 400 to 500 gives a
        // width of 500 - 290 - 10 = 200 when both sides are anchored, or a left of 500 - 290 - 100
        // = 110 when only the right is.
        if (anchors_ & akLeft)
          w = W - rightGap_ - x;
        else
          x = W - rightGap_ - w;
      }
      if (anchors_ & akBottom) {
        if (anchors_ & akTop)
          h = H - bottomGap_ - y;
        else
          y = H - bottomGap_ - h;
      }
      break;
  }
  // A stretched control can come out negative when the form gets very small; it is then shown with
  // size 0 and regains its size as the form grows.
  widget_->setGeometry(x, y, std::max(0, w), std::max(0, h));
}

// ---------------------------------------------------------------- memo

framework::TStringList TMemoLines::list() const {
  // Built afresh from the widget at each call, as the lines are kept nowhere else. Changes to the
  // returned list show only once passed to set.
  framework::TStringList l;
  const String text = fromQ(edit_->toPlainText());
  l.Text(text);
  // A trailing line break leaves an empty last line in the widget.
  if (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) l.Add(String());
  return l;
}

void TMemoLines::set(const framework::TStringList& L) {
  String joined;
  for (int i = 0; i < L.Count(); ++i) {
    // The break goes between lines and not after the last, since a final one would show as an
    // extra empty line.
    if (i) joined += u'\n';
    joined += L[i];
  }
  edit_->setPlainText(toQ(joined));
}

int TMemoLines::Count() const {
  // An empty document still has one block, so emptiness is tested first to give 0.
  return edit_->toPlainText().isEmpty() ? 0 : edit_->document()->blockCount();
}

String TMemoLines::Strings(int Index) const { return list().Strings(Index); }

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

// Splitting into a list first turns CR, LF and CR LF alike into the widget's single line feed.
void TMemoLines::Text(const String& Value) {
  framework::TStringList l;
  l.Text(Value);
  set(l);
}

// The file is read before the memo is touched, so when loading raises, the old text stays.
void TMemoLines::LoadFromFile(const String& FileName) { Text(framework::LoadTextFile(FileName)); }

// Edit() can be used for lines_ because the base class, built first, already holds the widget.
TMemo::TMemo(TComponent* AOwner) : TControl(AOwner, new QPlainTextEdit), lines_(Edit()) {
  WordWrap(true);
  ScrollBars(ssNone);
}

QPlainTextEdit* TMemo::Edit() const { return static_cast<QPlainTextEdit*>(Widget()); }

void TMemo::WordWrap(bool Value) {
  // Set before ScrollBars is called below, which reads it.
  wordWrap_ = Value;
  Edit()->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // A wrapping memo never scrolls sideways.
  if (Value)
    Edit()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  else
    ScrollBars(scrollBars_);
}

void TMemo::ScrollBars(TScrollStyle Value) {
  // Keeps what was asked for even while wrapping hides the horizontal bar: ssBoth shows only the
  // vertical one until WordWrap(false) applies scrollBars_ again.
  scrollBars_ = Value;
  const bool v = Value == ssVertical || Value == ssBoth;
  const bool h = (Value == ssHorizontal || Value == ssBoth) && !wordWrap_;
  Edit()->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  Edit()->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

std::vector<framework::TPropInfo> TMemo::PublishedProperties() {
  auto props = TControl::PublishedProperties();
  props.push_back(identProp(
      u"ScrollBars", {u"ssNone", u"ssHorizontal", u"ssVertical", u"ssBoth"},
      [this] { return static_cast<int>(scrollBars_); },
      [this](int v) { ScrollBars(static_cast<TScrollStyle>(v)); }));
  props.push_back(boolProp(
      u"WordWrap", [this] { return wordWrap_; }, [this](bool v) { WordWrap(v); }));
  return props;
}

void TMemo::DefineProperties(framework::TFiler* Filer) {
  TControl::DefineProperties(Filer);
  Filer->DefineProperty(
      u"Lines.Strings",
      [this](framework::TReader* R) {
        framework::TStringList l;
        R->ReadListBegin();
        while (!R->EndOfList()) l.Add(R->ReadString());
        R->ReadListEnd();
        String text;
        // Ending the last line too keeps an empty last string: "a" and "" become "a\n\n", which
        // splits back into two lines, where "a\n" would give one.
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
  // The connection lasts as long as the button widget, which the base destructor deletes, so the
  // captured this does not outlive the control.
  QObject::connect(Button(), &QPushButton::clicked, [this] { Click(); });
}

QPushButton* TButton::Button() const { return static_cast<QPushButton*>(Widget()); }
// The caption lives in the widget alone, with no copy here to keep in step.
String TButton::Caption() const { return fromQ(Button()->text()); }
void TButton::Caption(const String& Value) { Button()->setText(toQ(Value)); }

std::vector<framework::TPropInfo> TButton::PublishedProperties() {
  auto props = TControl::PublishedProperties();
  props.push_back(strProp(
      u"Caption", [this] { return Caption(); }, [this](const String& v) { Caption(v); }));
  return props;
}

void TButton::Click() {
  // With no handler set, a click does nothing.
  if (OnClick) RunHandler([this] { OnClick(this); });
}

}  // namespace frameworkqt
