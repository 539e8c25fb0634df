// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/controls.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QValidator>
#include <QVariant>

#include "toolkit/ansi_text.h"
#include "toolkit/application.h"

namespace {

// Accepts a single-line edit's text only while Windows-1250 can hold every character, so a
// keystroke or a paste that would bring in another character is refused as a whole.
class AnsiValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& /*pos*/) const override {
    return IsAnsiRepresentable(input) ? Acceptable : Invalid;
  }
};

// The multi-line edit: word wrap, no scroll bars, Tab moves the focus on, and nothing outside
// Windows-1250 gets in, whether typed, pasted, dropped or composed.
class MemoWidget : public QPlainTextEdit {
 public:
  MemoWidget() {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!event->text().isEmpty() && !IsAnsiRepresentable(event->text())) {
      event->accept();  // swallowed: the character is not typed
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }

  bool canInsertFromMimeData(const QMimeData* source) const override {
    return source->hasText() && IsAnsiRepresentable(source->text());
  }

  void insertFromMimeData(const QMimeData* source) override {
    if (source->hasText() && IsAnsiRepresentable(source->text()))
      QPlainTextEdit::insertFromMimeData(source);
  }

  void inputMethodEvent(QInputMethodEvent* event) override {
    if (!IsAnsiRepresentable(event->commitString())) {
      QInputMethodEvent stripped(event->preeditString(), event->attributes());
      QPlainTextEdit::inputMethodEvent(&stripped);
      return;
    }
    QPlainTextEdit::inputMethodEvent(event);
  }
};

// Every row the same designed height.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (height > 0) size.setHeight(height);
    return size;
  }
  int height = 0;
};

// Single selection that the user can move but not take away.
class ListWidget : public QListWidget {
 public:
  ListWidget() {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);
    delegate = new FixedHeightDelegate(this);
    setItemDelegate(delegate);
  }
  FixedHeightDelegate* delegate;

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override {
    const auto command = QListWidget::selectionCommand(index, event);
    if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
      return QItemSelectionModel::NoUpdate;
    return command;
  }
};

// Enter on a focused button presses it, as Space does, so that a dialog can be answered from
// the keyboard; Enter elsewhere in the form presses nothing.
class EnterPressesFocusedButton : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      auto* button = static_cast<QPushButton*>(watched);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
          key->modifiers() == Qt::NoModifier && button->isEnabled()) {
        button->click();
        return true;
      }
    }
    return false;
  }
};

// Neither default nor cancel button: Enter and Esc in the other controls do nothing.
class ButtonWidget : public QPushButton {
 public:
  ButtonWidget() {
    setAutoDefault(false);
    setDefault(false);
    installEventFilter(new EnterPressesFocusedButton(this));
  }
};

// The property that leads from a control's widget back to the control.
constexpr char kControlProperty[] = "rastlinyControl";

// A control's widget as the class it was made as.
template <class W>
W* As(QWidget* widget) {
  return static_cast<W*>(widget);
}

}  // namespace

// --- TControl ---

TControl::TControl(TForm* owner, std::string name, TBounds bounds, int tabOrder, QWidget* widget)
    : owner_(owner),
      name_(std::move(name)),
      bounds_(bounds),
      tabOrder_(tabOrder),
      widget_(widget),
      font_(owner->Font()) {
  widget_->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
  widget_->setParent(owner->Client());
  widget_->setObjectName(QString::fromStdString(name_));
  widget_->setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
  widget_->setFont(ToQFont(font_));
  if (tabOrder_ < 0) widget_->setFocusPolicy(Qt::NoFocus);
  widget_->setVisible(true);  // shows with its form
  owner->AddControl(this);
}

TControl::~TControl() {
  delete widget_;
}

const std::string& TControl::Name() const {
  return name_;
}

QWidget* TControl::Widget() const {
  return widget_;
}

TForm* TControl::Owner() const {
  return owner_;
}

TBounds TControl::Bounds() const {
  return bounds_;
}

int TControl::TabOrder() const {
  return tabOrder_;
}

bool TControl::Enabled() const {
  return !widget_->testAttribute(Qt::WA_ForceDisabled);
}

void TControl::SetEnabled(bool enabled) {
  widget_->setEnabled(enabled);
}

bool TControl::Visible() const {
  return visible_;
}

void TControl::SetVisible(bool visible) {
  visible_ = visible;
  widget_->setVisible(visible);
}

const TFont& TControl::Font() const {
  return font_;
}

void TControl::SetFont(const TFont& font) {
  font_ = font;
  widget_->setFont(ToQFont(font));
}

void TControl::SetFocus() {
  widget_->setFocus(Qt::OtherFocusReason);
}

AnsiString TControl::AccessibleName() const {
  return FromQString(widget_->accessibleName());
}

void TControl::SetAccessibleName(const AnsiString& name) {
  widget_->setAccessibleName(ToQString(name));
}

TControl* TControl::Of(const QWidget* widget) {
  if (widget == nullptr) return nullptr;
  return static_cast<TControl*>(widget->property(kControlProperty).value<void*>());
}

// --- TLabel ---

namespace {

// A label's text in one line from its left edge, its baseline where a top-aligned line has
// it unless that would cut the ink off: an accent above a capital ("Č") may reach above the
// font's ascent, and the designed boxes leave no room beyond the line. Then the line moves
// down, in whole device pixels, until the ink begins at the top edge, and no further than
// the box's bottom edge allows.
class LabelWidget : public QLabel {
 public:
  LabelWidget() {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    const QString line = text();
    if (line.isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    const QFontMetricsF metrics(font());
    QPainterPath outline;
    outline.addText(0, 0, font(), line);
    const QRectF ink = outline.boundingRect();  // about the baseline
    // In device pixels: the top-aligned baseline, the least one that keeps the ink's top in
    // the box, and the most one that keeps its bottom in.
    const qreal aligned = std::ceil(metrics.ascent() * ratio);
    const qreal least = std::ceil(-ink.top() * ratio);
    const qreal most = std::floor(height() * ratio - ink.bottom() * ratio);
    qreal baseline = std::max(aligned, least);
    if (baseline > most) baseline = std::max(least, most);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(QPointF(0, baseline / ratio), line);
  }
};

}  // namespace

TLabel::TLabel(TForm* owner, std::string name, TBounds bounds, const AnsiString& caption)
    : TControl(owner, std::move(name), bounds, -1, new LabelWidget()) {
  SetCaption(caption);
}

AnsiString TLabel::Caption() const {
  return FromQString(As<QLabel>(Widget())->text());
}

void TLabel::SetCaption(const AnsiString& caption) {
  As<QLabel>(Widget())->setText(ToQString(caption));
  if (focusControl_ != nullptr) focusControl_->SetAccessibleName(caption);
}

void TLabel::SetFocusControl(TControl* control) {
  focusControl_ = control;
  if (control != nullptr) control->SetAccessibleName(Caption());
}

TControl* TLabel::FocusControl() const {
  return focusControl_;
}

// --- TTextEntry ---

TTextEntry::TTextEntry(TForm* owner, std::string name, TBounds bounds, int tabOrder,
                       QWidget* widget)
    : TControl(owner, std::move(name), bounds, tabOrder, widget) {}

AnsiString TTextEntry::Text() const {
  AnsiString text = WidgetText();
  return text == shown_ ? given_ : text;
}

void TTextEntry::SetText(const AnsiString& text) {
  PutText(text);
  given_ = text;
  shown_ = WidgetText();
}

void TTextEntry::Clear() {
  ClearWidget();
  given_.clear();
  shown_.clear();
}

// Both widgets, QLineEdit and QPlainTextEdit, have the property under this name.
bool TTextEntry::ReadOnly() const {
  return Widget()->property("readOnly").toBool();
}

void TTextEntry::SetReadOnly(bool readOnly) {
  Widget()->setProperty("readOnly", readOnly);
}

// --- TEdit ---

namespace {
// Refuses what Windows-1250 cannot hold, as typed or pasted.
class EditWidget : public QLineEdit {
 public:
  EditWidget() { setValidator(new AnsiValidator(this)); }
};
}  // namespace

TEdit::TEdit(TForm* owner, std::string name, TBounds bounds, int tabOrder)
    : TTextEntry(owner, std::move(name), bounds, tabOrder, new EditWidget()) {}

AnsiString TEdit::WidgetText() const {
  return FromQString(As<QLineEdit>(Widget())->text());
}

void TEdit::PutText(const AnsiString& text) {
  As<QLineEdit>(Widget())->setText(ToQString(text));
}

void TEdit::ClearWidget() {
  As<QLineEdit>(Widget())->clear();
}

// --- TMemo ---

TMemo::TMemo(TForm* owner, std::string name, TBounds bounds, int tabOrder)
    : TTextEntry(owner, std::move(name), bounds, tabOrder, new MemoWidget()) {}

// The memo's lines joined by CR LF. The blocks' own text is used, not toPlainText(), which
// would turn no-break spaces into plain ones.
AnsiString TMemo::WidgetText() const {
  QString text;
  const QTextDocument* doc = As<MemoWidget>(Widget())->document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    if (block != doc->begin()) text += QLatin1String("\r\n");
    text += block.text();
  }
  text.replace(QChar::LineSeparator, QLatin1String("\r\n"));
  return FromQString(text);
}

// CR LF, a lone LF or a lone CR each end a line.
void TMemo::PutText(const AnsiString& text) {
  QString lines = ToQString(text);
  lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  As<MemoWidget>(Widget())->setPlainText(lines);
}

void TMemo::ClearWidget() {
  As<MemoWidget>(Widget())->clear();
}

// --- TListBox ---

TListBox::TListBox(TForm* owner, std::string name, TBounds bounds, int tabOrder)
    : TControl(owner, std::move(name), bounds, tabOrder, new ListWidget()) {
  // Changes made from code run with the list's signals blocked, so this is the user's.
  QObject::connect(As<ListWidget>(Widget()), &QListWidget::itemSelectionChanged, Widget(),
                   [this] { Application->RunHandler(OnClick); });
}

void TListBox::Clear() {
  const QSignalBlocker fromCode(Widget());
  As<ListWidget>(Widget())->clear();
}

void TListBox::Add(const AnsiString& item) {
  const QSignalBlocker fromCode(Widget());
  As<ListWidget>(Widget())->addItem(ToQString(item));
}

int TListBox::Count() const {
  return As<ListWidget>(Widget())->count();
}

AnsiString TListBox::Item(int index) const {
  const QListWidgetItem* item = As<ListWidget>(Widget())->item(index);
  return item != nullptr ? FromQString(item->text()) : AnsiString();
}

int TListBox::ItemIndex() const {
  const QList<QListWidgetItem*> selected = As<ListWidget>(Widget())->selectedItems();
  return selected.isEmpty() ? -1 : As<ListWidget>(Widget())->row(selected.front());
}

void TListBox::SetItemIndex(int index) {
  const QSignalBlocker fromCode(Widget());
  ListWidget* list = As<ListWidget>(Widget());
  if (index >= 0 && index < list->count()) {
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  } else {
    list->clearSelection();
    list->setCurrentRow(-1);
  }
}

void TListBox::SetItemHeight(int pixels) {
  ListWidget* list = As<ListWidget>(Widget());
  list->delegate->height = pixels;
  list->doItemsLayout();
}

// --- TButton ---

TButton::TButton(TForm* owner, std::string name, TBounds bounds, int tabOrder,
                 const AnsiString& caption)
    : TControl(owner, std::move(name), bounds, tabOrder, new ButtonWidget()) {
  As<QPushButton>(Widget())->setText(ToQString(caption));
  QObject::connect(As<QPushButton>(Widget()), &QPushButton::clicked, Widget(),
                   [this] { Application->RunHandler(OnClick); });
}

AnsiString TButton::Caption() const {
  return FromQString(As<QPushButton>(Widget())->text());
}

void TButton::Click() {
  CallHandler(OnClick);
}
