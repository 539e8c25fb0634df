// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>

#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"

namespace {

// The key a character is typed with when it can serve as an access key: ASCII letters (in
// upper case) and digits. Letters with diacritics are passed over: Qt would bind the accented
// key itself, which many keyboard layouts cannot type with Alt. 0 for anything else.
char16_t AccessKeyOf(QChar c) {
  const char16_t u = c.toUpper().unicode();
  if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return u;
  return 0;
}

// The caption as Qt shows it: '&' doubled, and the marker before position `marked`.
QString WithMarker(const QString& caption, qsizetype marked) {
  QString text;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (i == marked) text += QLatin1Char('&');
    if (caption[i] == QLatin1Char('&')) text += QLatin1Char('&');
    text += caption[i];
  }
  return text;
}

}  // namespace

struct TMenuItem::Impl {
  std::string name;
  AnsiString caption;
  QPointer<QWidget> container;  // the QMenuBar or QMenu that shows the action
  QPointer<QAction> action;
  QPointer<QMenu> submenu;
  std::vector<TMenuItem*> items;
};

// Gives each of the items an access letter no other of them has: the first character of its
// caption that is a plain letter or digit still free, so the first letter when it can be.
// An item whose letters are all taken shows none.
static void AssignAccessLetters(const std::vector<TMenuItem*>& items) {
  QSet<char16_t> used;
  for (TMenuItem* item : items) {
    const QString caption = ToQString(item->Caption());
    qsizetype marked = -1;
    for (qsizetype i = 0; i < caption.size() && marked < 0; ++i) {
      const char16_t key = AccessKeyOf(caption[i]);
      if (key != 0 && !used.contains(key)) {
        used.insert(key);
        marked = i;
      }
    }
    item->Action()->setText(WithMarker(caption, marked));
  }
}

static TMenuItem* FindIn(const std::vector<TMenuItem*>& items, std::string_view name) {
  for (TMenuItem* item : items) {
    if (item->Name() == name) return item;
    if (TMenuItem* found = FindIn(item->Items(), name)) return found;
  }
  return nullptr;
}

TMenuItem::TMenuItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->action = new QAction(ToQString(impl_->caption), impl_->container);
  impl_->container->addAction(impl_->action);
  QObject::connect(impl_->action, &QAction::triggered, impl_->action,
                   [this] { Application->RunHandler(OnClick); });
}

TMenuItem* TMenuItem::AddTo(std::vector<TMenuItem*>& items, QWidget* container, std::string name,
                            const AnsiString& caption) {
  auto impl = std::make_unique<Impl>();
  impl->name = std::move(name);
  impl->caption = caption;
  impl->container = container;
  auto* item = new TMenuItem(std::move(impl));
  items.push_back(item);
  AssignAccessLetters(items);
  return item;
}

TMenuItem::~TMenuItem() {
  for (auto it = impl_->items.rbegin(); it != impl_->items.rend(); ++it) delete *it;
  delete impl_->submenu;
  delete impl_->action;
}

const std::string& TMenuItem::Name() const {
  return impl_->name;
}

AnsiString TMenuItem::Caption() const {
  return impl_->caption;
}

bool TMenuItem::Enabled() const {
  return impl_->action->isEnabled();
}

void TMenuItem::SetEnabled(bool enabled) {
  impl_->action->setEnabled(enabled);
}

TMenuItem* TMenuItem::Add(std::string name, const AnsiString& caption) {
  if (impl_->submenu == nullptr) {
    impl_->submenu = new QMenu(impl_->container);
    impl_->action->setMenu(impl_->submenu.data());
  }
  return AddTo(impl_->items, impl_->submenu.data(), std::move(name), caption);
}

const std::vector<TMenuItem*>& TMenuItem::Items() const {
  return impl_->items;
}

void TMenuItem::Click() {
  CallHandler(OnClick);
}

QAction* TMenuItem::Action() const {
  return impl_->action;
}

struct TMainMenu::Impl {
  std::string name;
  QPointer<QMenuBar> bar;
  std::vector<TMenuItem*> items;
};

TMainMenu::TMainMenu(TForm* owner, std::string name) : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(name);
  impl_->bar = new QMenuBar(owner->Widget());
  impl_->bar->setNativeMenuBar(false);  // in the window, as designed
  impl_->bar->setObjectName(QString::fromStdString(impl_->name));
  owner->SetMenu(this);
}

TMainMenu::~TMainMenu() {
  for (auto it = impl_->items.rbegin(); it != impl_->items.rend(); ++it) delete *it;
  delete impl_->bar;
}

const std::string& TMainMenu::Name() const {
  return impl_->name;
}

TMenuItem* TMainMenu::Add(std::string name, const AnsiString& caption) {
  return TMenuItem::AddTo(impl_->items, impl_->bar.data(), std::move(name), caption);
}

const std::vector<TMenuItem*>& TMainMenu::Items() const {
  return impl_->items;
}

TMenuItem* TMainMenu::Find(std::string_view name) const {
  return FindIn(impl_->items, name);
}

QMenuBar* TMainMenu::Widget() const {
  return impl_->bar;
}
