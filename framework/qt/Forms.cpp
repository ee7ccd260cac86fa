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
#include "framework/TextFiles.h"

namespace frameworkqt {
namespace {

QString toQ(const String& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

String fromQ(const QString& s) { return String(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

TForm* formOf(TComponent* c) {
  for (; c; c = c->Owner())
    if (auto* f = dynamic_cast<TForm*>(c)) return f;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- application

TApplication::TApplication() = default;
TApplication::~TApplication() { DestroyForms(); }

TApplication* Application() {
  static TApplication* app = new TApplication;  // lives as long as the process
  return app;
}

void TApplication::Initialize(int& Argc, char** Argv) {
  if (!QApplication::instance()) own_ = std::make_unique<QApplication>(Argc, Argv);
}

void TApplication::adopt(TForm* Form) {
  forms_.push_back(Form);
  if (!mainForm_) {
    mainForm_ = Form;
    // The driver's property sheet is owned by the main window.
    framework::SetMainWindowHandle(reinterpret_cast<printsys::HWND>(Form->Widget()));
  }
}

void TApplication::Run() {
  if (!mainForm_) return;
  mainForm_->Show();
  QApplication::exec();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::HandleException(const std::exception& E) { framework::ShowException(E); }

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
  return Name;
}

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
  if (TForm* f = formOf(AOwner)) {
    widget_->setParent(f->Widget());
    font_ = f->Font();
  }
  widget_->setFont(ToQFont(font_));
  widget_->show();
}

TControl::~TControl() { delete widget_.data(); }

void TControl::Left(int Value) { SetBounds(Value, top_, width_, height_); }
void TControl::Top(int Value) { SetBounds(left_, Value, width_, height_); }
void TControl::Width(int Value) { SetBounds(left_, top_, Value, height_); }
void TControl::Height(int Value) { SetBounds(left_, top_, width_, Value); }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  left_ = ALeft;
  top_ = ATop;
  width_ = AWidth;
  height_ = AHeight;
  boundsChanged();
}

void TControl::boundsChanged() {
  if (TForm* f = formOf(Owner())) {
    rightGap_ = f->ClientWidth() - (left_ + width_);
    bottomGap_ = f->ClientHeight() - (top_ + height_);
    placeIn(f->ClientWidth(), f->ClientHeight());
  } else if (widget_) {
    widget_->setGeometry(left_, top_, width_, height_);
  }
}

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
  if (widget_) widget_->setFont(ToQFont(font_));
}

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
        if (anchors_ & akLeft) w = W - rightGap_ - x;
        else x = W - rightGap_ - w;
      }
      if (anchors_ & akBottom) {
        if (anchors_ & akTop) h = H - bottomGap_ - y;
        else y = H - bottomGap_ - h;
      }
      break;
  }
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

void TMemoLines::set(const framework::TStringList& L) {
  String joined;
  for (int i = 0; i < L.Count(); ++i) {
    if (i) joined += u'\n';
    joined += L[i];
  }
  edit_->setPlainText(toQ(joined));
}

int TMemoLines::Count() const {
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

void TMemoLines::Text(const String& Value) {
  framework::TStringList l;
  l.Text(Value);
  set(l);
}

void TMemoLines::LoadFromFile(const String& FileName) { Text(framework::LoadTextFile(FileName)); }

TMemo::TMemo(TComponent* AOwner) : TControl(AOwner, new QPlainTextEdit), lines_(Edit()) {
  WordWrap(true);
  ScrollBars(ssNone);
}

QPlainTextEdit* TMemo::Edit() const { return static_cast<QPlainTextEdit*>(Widget()); }

void TMemo::WordWrap(bool Value) {
  wordWrap_ = Value;
  Edit()->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // A wrapping memo never scrolls sideways.
  if (Value) Edit()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  else ScrollBars(scrollBars_);
}

void TMemo::ScrollBars(TScrollStyle Value) {
  scrollBars_ = Value;
  const bool v = Value == ssVertical || Value == ssBoth;
  const bool h = (Value == ssHorizontal || Value == ssBoth) && !wordWrap_;
  Edit()->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  Edit()->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// ---------------------------------------------------------------- button

TButton::TButton(TComponent* AOwner) : TControl(AOwner, new QPushButton) {
  QObject::connect(Button(), &QPushButton::clicked, [this] { Click(); });
}

QPushButton* TButton::Button() const { return static_cast<QPushButton*>(Widget()); }
String TButton::Caption() const { return fromQ(Button()->text()); }
void TButton::Caption(const String& Value) { Button()->setText(toQ(Value)); }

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
    form_.Realign();
  }

 private:
  TForm& form_;
};

TForm::TForm(TComponent* AOwner) : TComponent(AOwner), widget_(std::make_unique<Window>(*this)) {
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
  left_ = Value;
  widget_->move(left_, top_);
}

void TForm::Top(int Value) {
  top_ = Value;
  widget_->move(left_, top_);
}

int TForm::ClientWidth() const { return widget_->width(); }
void TForm::ClientWidth(int Value) { widget_->resize(Value, widget_->height()); }
int TForm::ClientHeight() const { return widget_->height(); }
void TForm::ClientHeight(int Value) { widget_->resize(widget_->width(), Value); }

void TForm::BorderIcons(unsigned Value) {
  borderIcons_ = Value;
  Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (Value & biSystemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (Value & biMinimize) f |= Qt::WindowMinimizeButtonHint;
  if (Value & biMaximize) f |= Qt::WindowMaximizeButtonHint;
  widget_->setWindowFlags(f);
}

void TForm::FontChanged() { widget_->setFont(ToQFont(font_)); }

void TForm::Show() {
  if (!shownOnce_ && position_ != poDesigned) {
    // The main form centres on the screen; other forms on the main form.
    QRect area;
    TForm* main = Application()->MainForm();
    if (position_ == poMainFormCenter && main && main != this) area = main->Widget()->geometry();
    else if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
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
    if (auto* c = dynamic_cast<TControl*>(Components(i)); c && c->TabOrder() >= 0) controls.push_back(c);
  std::stable_sort(controls.begin(), controls.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (std::size_t i = 1; i < controls.size(); ++i)
    QWidget::setTabOrder(controls[i - 1]->Widget(), controls[i]->Widget());
}

}  // namespace frameworkqt
