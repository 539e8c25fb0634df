// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMainWindow>
#include <QVariant>
#include <QWidget>

#include "toolkit/ansi_text.h"
#include "toolkit/controls.h"

namespace {

constexpr char kKindProperty[] = "rastlinyAccessibleKind";

// The client area's controls in creation order, without those that are hidden: a control that
// is never shown is nothing a screen reader should offer.
QList<QWidget*> ShownChildren(const QWidget* area) {
  QList<QWidget*> shown;
  for (QObject* o : area->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w != nullptr && !w->isWindow() && !w->isHidden()) shown.append(w);
  }
  return shown;
}

class ClientAreaAccessible : public QAccessibleWidget {
 public:
  explicit ClientAreaAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}

  int childCount() const override { return int(ShownChildren(widget()).size()); }

  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> shown = ShownChildren(widget());
    if (index < 0 || index >= shown.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(shown.at(index));
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    return int(ShownChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object())));
  }
};

// A form with a dialog border. Its description is what its labels say beside naming the
// fields, the question of a closing dialog for example, so that it is read out with the
// dialog's title when the dialog opens.
class DialogAccessible : public QAccessibleWidget {
 public:
  explicit DialogAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Dialog) {}

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Description || !widget()->accessibleDescription().isEmpty())
      return QAccessibleWidget::text(t);
    const auto* window = qobject_cast<const QMainWindow*>(widget());
    const QWidget* area = window != nullptr ? window->centralWidget() : nullptr;
    if (area == nullptr) return {};
    QStringList texts;
    for (QWidget* w : ShownChildren(area)) {
      const auto* label = dynamic_cast<const TLabel*>(TControl::Of(w));
      if (label != nullptr && label->FocusControl() == nullptr)
        texts.append(ToQString(label->Caption()));
    }
    return texts.join(QLatin1Char(' '));
  }
};

QAccessibleInterface* MakeInterface(const QString& /*className*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  const QVariant kind = widget->property(kKindProperty);
  if (!kind.isValid()) return nullptr;
  switch (static_cast<TAccessibleKind>(kind.toInt())) {
    case TAccessibleKind::Picture:
      return new QAccessibleWidget(widget, QAccessible::Graphic);
    case TAccessibleKind::ClientArea:
      return new ClientAreaAccessible(widget);
    case TAccessibleKind::DialogWindow:
      return new DialogAccessible(widget);
  }
  return nullptr;
}

}  // namespace

void SetAccessibleKind(QWidget* widget, TAccessibleKind kind) {
  static const bool installed = [] {
    QAccessible::installFactory(MakeInterface);
    return true;
  }();
  (void)installed;
  widget->setProperty(kKindProperty, static_cast<int>(kind));
  // While a screen reader listens, Qt may have described the widget already (its parent was
  // set, say); that description is dropped, and the next question gets the new one.
  if (QAccessible::isActive()) {
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}
