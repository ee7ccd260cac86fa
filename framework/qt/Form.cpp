// The form: a top-level window that owns and places its controls.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

#include "framework/qt/Forms.h"
#include "framework/qt/PropInfo.h"

namespace frameworkqt {

using namespace props;

// Hands each resize of the window on to the form, so that aligned and anchored controls follow the
// client area. The form owns this window and destroys it while its own members still exist, so
// form_ stays valid as long as the window lives.
class TForm::Window : public QWidget {
 public:
  explicit Window(TForm& Form) : form_(Form) {}

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    form_.Realign();
  }

 private:
  TForm& form_;
};

TForm::TForm(TComponent* AOwner) : TComponent(AOwner), widget_(std::make_unique<Window>(*this)) {
  BorderIcons(borderIcons_);
}

// Resetting the window here, before the base destructor runs, turns the controls' QPointers null,
// so a control destroyed afterwards finds no widget to delete a second time.
TForm::~TForm() {
  // The controls' widgets are children of the window: let the window take
  // them, the controls only forget them.
  widget_.reset();
}

String TForm::Caption() const { return fromQ(widget_->windowTitle()); }
void TForm::Caption(const String& Value) { widget_->setWindowTitle(toQ(Value)); }

void TForm::Left(int Value) {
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

// CustomizeWindowHint switches off Qt's default title bar buttons, so only the bits in Value bring
// them back: 5 (biSystemMenu | biMaximize) gives a close and a maximize button but no minimize
// button. Qt hides a visible window when its flags change, so it has to be shown again afterwards.
void TForm::BorderIcons(unsigned Value) {
  borderIcons_ = Value;
  Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (Value & biSystemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (Value & biMinimize) f |= Qt::WindowMinimizeButtonHint;
  if (Value & biMaximize) f |= Qt::WindowMaximizeButtonHint;
  widget_->setWindowFlags(f);
}

void TForm::FontChanged() { widget_->setFont(ToQFont(font_)); }

std::vector<framework::TPropInfo> TForm::PublishedProperties() {
  auto props = TComponent::PublishedProperties();
  props.push_back(intProp(
      u"Left", [this] { return left_; }, [this](int v) { Left(v); }));
  props.push_back(intProp(
      u"Top", [this] { return top_; }, [this](int v) { Top(v); }));
  props.push_back(intProp(
      u"ClientHeight", [this] { return ClientHeight(); }, [this](int v) { ClientHeight(v); }));
  props.push_back(intProp(
      u"ClientWidth", [this] { return ClientWidth(); }, [this](int v) { ClientWidth(v); }));
  // A form never scrolls here; the stored visibility is accepted and kept off.
  for (const char16_t* bar : {u"HorzScrollBar.Visible", u"VertScrollBar.Visible"})
    props.push_back(boolProp(
        bar, [] { return false; }, [](bool) {}));
  props.push_back(setProp(
      u"BorderIcons", {u"biSystemMenu", u"biMinimize", u"biMaximize"},
      [this] { return borderIcons_; }, [this](unsigned v) { BorderIcons(v); }));
  props.push_back(strProp(
      u"Caption", [this] { return Caption(); }, [this](const String& v) { Caption(v); }));
  props.push_back(strProp(
      u"Color", [this] { return color_; },
      [this](const String& v) {
        if (!knownColor(v)) badValue(u"Color", v);
        color_ = v;
      }));
  addFontProps(props, font_, fontCharset_, fontColor_, [this] { FontChanged(); });
  // The identifier's index is cast straight to TPosition, so this list must keep the order of the
  // enum.
  props.push_back(identProp(
      u"Position", {u"poDesigned", u"poScreenCenter", u"poMainFormCenter"},
      [this] { return static_cast<int>(position_); },
      [this](int v) { Position(static_cast<TPosition>(v)); }));
  props.push_back(intProp(
      u"TextHeight", [this] { return textHeight_; }, [this](int v) { textHeight_ = v; }));
  return props;
}

void TForm::Show() {
  // Only the first Show centres, so a window the user has moved stays put when shown again. In an
  // area that starts at 0 and is 1920 wide, a form 400 wide gets left_ = 0 + (1920 - 400) / 2 =
  // 760.
  if (!shownOnce_ && position_ != poDesigned) {
    // The main form centres on the screen; other forms on the main form.
    QRect area;
    TForm* main = Application()->MainForm();
    if (position_ == poMainFormCenter && main && main != this)
      area = main->Widget()->geometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
      area = s->availableGeometry();
    // A default QRect is invalid, so when no area was found the form keeps its present position.
    if (area.isValid()) {
      left_ = area.x() + (area.width() - widget_->width()) / 2;
      top_ = area.y() + (area.height() - widget_->height()) / 2;
      widget_->move(left_, top_);
    }
  }
  shownOnce_ = true;
  widget_->show();
}

void TForm::Close() { widget_->close(); }

// A handler assigned in a derived constructor does not exist yet while the TForm constructor runs,
// so OnCreate needs this separate step.
void TForm::AfterConstruction() {
  if (OnCreate) RunHandler([this] { OnCreate(this); });
}

void TForm::Realign() {
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i))) c->placeIn(ClientWidth(), ClientHeight());
}

void TForm::UpdateTabOrder() {
  std::vector<TControl*> controls;
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(Components(i)); c && c->TabOrder() >= 0)
      controls.push_back(c);
  // The sort is stable, so controls that share a TabOrder keep their order among the components.
  // Those with a negative value, the default, were left out above.
  std::stable_sort(controls.begin(), controls.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  // setTabOrder links one pair at a time, so the pairs must go from front to back: sorted controls
  // a, b, c give the calls (a, b) and then (b, c).
  for (std::size_t i = 1; i < controls.size(); ++i)
    QWidget::setTabOrder(controls[i - 1]->Widget(), controls[i]->Widget());
}

// The text shown now is the lookup key, so this has to run after the texts are loaded and while
// they are still in the source language. A text without a translation comes back unchanged.
void TForm::TranslateTexts() {
  const QByteArray context = toQ(ClassName()).toUtf8();
  auto translate = [&](const QString& Text) {
    return Text.isEmpty() ? Text : QCoreApplication::translate(context, Text.toUtf8());
  };
  widget_->setWindowTitle(translate(widget_->windowTitle()));
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* b = dynamic_cast<TButton*>(Components(i)))
      b->Button()->setText(translate(b->Button()->text()));
}

}  // namespace frameworkqt
