// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "toolkit/accessibility.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/menus.h"
#include "toolkit/screen.h"
#include "toolkit/window_hints.h"

// The designed layout was measured with hinted screen fonts that run narrower than the
// outline fonts' own advances: at the same pixel height Liberation Serif is some 8% wider than
// the designed label widths, Liberation Sans some 5%. The mapped fonts are therefore drawn a
// little smaller, so that every designed text fits its designed box.
QFont ToQFont(const TFont& font) {
  QString family = ToQString(font.Name);
  double scale = 1.0;
  if (family == QLatin1String("Times New Roman")) {
    family = QStringLiteral("Liberation Serif");
    scale = 0.9;
  } else if (family == QLatin1String("MS Sans Serif")) {
    family = QStringLiteral("Liberation Sans");
    scale = 0.95;
  }
  QFont result(family);
  if (font.Height < 0) {
    result.setPixelSize(std::max(1, static_cast<int>(-font.Height * scale)));
  } else if (font.Height > 0) {
    result.setPointSizeF(font.Height * scale);
  }
  result.setItalic(font.Italic);
  return result;
}

// A sizeable window can always be minimised and maximised, with title-bar buttons or without:
// "Minimalizovať", the task bar and a restore that maximises again need those functions,
// which some managers refuse to windows that do not list them. It can always be closed from
// outside as well (the task bar's close command, Alt+F4): the request reaches OnCloseQuery,
// which decides, as for the close box.
TFrameHints FrameHintsFor(const TFormDesign& design) {
  const bool sizeable = design.BorderStyle == TBorderStyle::Sizeable;
  TFrameHints hints;
  hints.ResizeHandles = hints.Resize = sizeable;
  hints.SystemMenu = design.SystemMenu;
  hints.Close = design.SystemMenu || sizeable;
  hints.MinimizeButton = hints.MaximizeButton = design.SystemMenu && sizeable;
  hints.Minimize = hints.Maximize = sizeable;
  return hints;
}

namespace {

Qt::WindowFlags FlagsFor(const TFormDesign& design) {
  Qt::WindowFlags flags = design.BorderStyle == TBorderStyle::Dialog ? Qt::Dialog : Qt::Window;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (design.SystemMenu) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (design.BorderStyle == TBorderStyle::Sizeable) flags |= Qt::WindowMinMaxButtonsHint;
  }
  if (design.BorderStyle == TBorderStyle::Dialog) flags |= Qt::MSWindowsFixedSizeDialogHint;
  if (design.StayOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

// Every form alive, for the stay-on-top suspension.
std::vector<TForm*>& LiveForms() {
  static std::vector<TForm*> forms;
  return forms;
}

int stayOnTopSuspensions = 0;
int outsideRequests = 0;     // requests from outside the program's windows being answered
unsigned long mapCount = 0;  // orders the forms by when they were last mapped

}  // namespace

class FormWindow;

struct TForm::Impl {
  TForm* self = nullptr;
  TFormDesign design;
  FormWindow* window = nullptr;
  QWidget* client = nullptr;
  std::vector<TControl*> controls;
  TMainMenu* menu = nullptr;
  QPointer<QScreen> watchedScreen;
  QMetaObject::Connection screenConnection;
  TForm* owner = nullptr;
  bool shownBefore = false;
  bool watchingScreenChanges = false;
  bool suspendingStayOnTop = false;  // shown and designed AboveStayOnTop
  bool hiddenWithOwner = false;      // shown, but hidden while its owner is minimised
  unsigned long mappedAt = 0;

  void ApplyStayOnTop();
  static void ApplyStayOnTopToShownForms();
  void SetOwnerWindow(TForm* owner);
  void SuspendWhileShown(bool shown);

  void Map(bool activate);
  void HideOwnedForms();
  void ShowOwnedForms();

  void ApplySize();
  void PlaceOnOwnersScreen();
  void CoverAvailableGeometry();
  void WatchScreen();
  void FocusFirstControl();
  void RebuildTabOrder();
  std::vector<TControl*> InTabOrder() const;
};

// The top-level window: turns the window system's events into the form's behaviour.
class FormWindow : public QMainWindow {
 public:
  FormWindow(TForm::Impl* form, Qt::WindowFlags flags) : QMainWindow(nullptr, flags), form_(form) {}

 protected:
  bool event(QEvent* event) override {
    // Every X window the form gets carries its frame hints: Qt writes its own when it makes
    // one, at the first show and whenever it makes the window anew.
    if (event->type() == QEvent::WinIdChange && windowHandle() != nullptr)
      WriteFrameHints(windowHandle(), FrameHintsFor(form_->design));
    return QMainWindow::event(event);
  }

  void closeEvent(QCloseEvent* event) override {
    TForm* self = form_->self;
    bool mayClose = false;
    Application->RunHandler([&] { mayClose = self->OnCloseQuery ? self->OnCloseQuery() : true; });
    if (!mayClose) {
      event->ignore();
      return;
    }
    event->accept();  // QWidget hides the window
    if (Application->MainForm() == self) Application->MainFormClosed();
  }

  void showEvent(QShowEvent* event) override {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) return;
    form_->WatchScreen();
    if (form_->design.AlignClient) form_->CoverAvailableGeometry();
    form_->SuspendWhileShown(true);
    form_->FocusFirstControl();
  }

  void hideEvent(QHideEvent* event) override {
    QMainWindow::hideEvent(event);
    // Minimised is not closed: a box-like form keeps the stay-on-top forms down meanwhile.
    if (!event->spontaneous()) form_->SuspendWhileShown(false);
  }

  void changeEvent(QEvent* event) override {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
      // A form designed maximised comes back maximised when restored from minimised, and
      // stays maximised when the window manager restores it from maximised (a button of the
      // manager's own drawing): where the manager would put it then is no place of its design
      // (openbox: the title bar above the screen).
      const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
      const Qt::WindowStates now = windowState();
      const bool wasMinimized = old.testFlag(Qt::WindowMinimized);
      const bool restoredByManager = event->spontaneous() && old.testFlag(Qt::WindowMaximized);
      if (now.testFlag(Qt::WindowMinimized) && !wasMinimized) form_->HideOwnedForms();
      if (form_->design.WindowState == TWindowState::Maximized &&
          (wasMinimized || restoredByManager) &&
          !(now & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        setWindowState(now | Qt::WindowMaximized);
      } else if (form_->design.AlignClient && !now.testFlag(Qt::WindowMinimized)) {
        form_->CoverAvailableGeometry();
      }
      if (wasMinimized && !windowState().testFlag(Qt::WindowMinimized)) form_->ShowOwnedForms();
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
      QWidget* focus = focusWidget();
      if (focus == nullptr || !focus->isEnabled() || !focus->isVisible())
        form_->FocusFirstControl();
    }
  }

 private:
  TForm::Impl* form_;
};

void TForm::Impl::ApplySize() {
  const int menuHeight = menu != nullptr ? window->menuBar()->sizeHint().height() : 0;
  const QSize size(design.Bounds.Width, design.Bounds.Height + menuHeight);
  if (design.BorderStyle == TBorderStyle::Dialog) {
    window->setFixedSize(size);
  } else {
    window->resize(size);
  }
}

// The frame covers the screen's available geometry (the screen less the panels), unless the
// window system has the window maximised or minimised, which it then sizes itself.
void TForm::Impl::CoverAvailableGeometry() {
  if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
    return;
  const QRect available = AvailableGeometry(window);
  const QRect frame = window->frameGeometry();
  const QRect inner = window->geometry();
  const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                         frame.right() - inner.right(), frame.bottom() - inner.bottom());
  window->setGeometry(available.marginsRemoved(margins));
}

// An owned form that would open on another screen than its owner's opens on its owner's: at
// its designed place within that screen (the designed position counts from the screen's
// corner), inside the screen's work area. Where it opens on its owner's screen, at its
// designed place or where the user moved it, or on no screen at all, it stays.
void TForm::Impl::PlaceOnOwnersScreen() {
  if (owner == nullptr || design.AlignClient) return;
  const QScreen* screen = ScreenOf(owner->impl_->window);
  if (screen == nullptr) return;
  QRect frame = window->frameGeometry();
  const QScreen* opensOn = QGuiApplication::screenAt(frame.center());
  if (opensOn == nullptr || opensOn == screen) return;
  frame.moveTopLeft(screen->geometry().topLeft() + QPoint(design.Bounds.Left, design.Bounds.Top));
  const QRect available = screen->availableGeometry();
  frame.moveRight(std::min(frame.right(), available.right()));
  frame.moveBottom(std::min(frame.bottom(), available.bottom()));
  frame.moveLeft(std::max(frame.left(), available.left()));
  frame.moveTop(std::max(frame.top(), available.top()));
  window->move(frame.topLeft());
}

void TForm::Impl::WatchScreen() {
  QScreen* screen = ScreenOf(window);
  if (screen == watchedScreen) return;
  QObject::disconnect(screenConnection);
  watchedScreen = screen;
  if (screen != nullptr)
    screenConnection = QObject::connect(screen, &QScreen::availableGeometryChanged, window, [this] {
      if (design.AlignClient && window->isVisible()) CoverAvailableGeometry();
    });
  QWindow* handle = window->windowHandle();
  if (handle != nullptr && !watchingScreenChanges) {
    watchingScreenChanges = true;
    QObject::connect(handle, &QWindow::screenChanged, window, [this] {
      WatchScreen();
      if (design.AlignClient && window->isVisible()) CoverAvailableGeometry();
    });
  }
}

std::vector<TControl*> TForm::Impl::InTabOrder() const {
  std::vector<TControl*> ordered;
  for (TControl* c : controls)
    if (c->TabOrder() >= 0) ordered.push_back(c);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  return ordered;
}

void TForm::Impl::RebuildTabOrder() {
  const std::vector<TControl*> ordered = InTabOrder();
  for (std::size_t i = 1; i < ordered.size(); ++i)
    QWidget::setTabOrder(ordered[i - 1]->Widget(), ordered[i]->Widget());
}

// The focused control is drawn with its focus frame from the first moment: Qt's styles draw
// it only in a window whose focus the keyboard moved, so the window is marked so.
void TForm::Impl::FocusFirstControl() {
  window->setAttribute(Qt::WA_KeyboardFocusChange);
  for (TControl* c : InTabOrder()) {
    QWidget* w = c->Widget();
    if (c->Visible() && c->Enabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

// The window's own flags, not the widget's: changing the widget's would hide and re-create
// the window, while the window system takes a changed stay-on-top state of a mapped window.
// A hidden window is left as it is until it is shown again: Qt re-creates a window whose
// stay-on-top flag changed while it was not mapped.
void TForm::Impl::ApplyStayOnTop() {
  QWindow* handle = window->windowHandle();
  if (!design.StayOnTop || handle == nullptr) return;
  const bool wanted = stayOnTopSuspensions == 0;
  const Qt::WindowFlags flags = handle->flags();
  if (flags.testFlag(Qt::WindowStaysOnTopHint) != wanted) {
    handle->setFlags(flags ^ Qt::WindowStaysOnTopHint);
    // The widget's flags say the same, without a new window, so that a window made anew
    // from them comes with the same state.
    window->overrideWindowFlags(window->windowFlags() ^ Qt::WindowStaysOnTopHint);
    WriteFrameHints(handle, FrameHintsFor(design));  // Qt has written its own again
    // An ordinary window now, it stays above the ordinary ones it was kept above: some
    // managers (KWin) would put it back under the window that was active.
    if (!wanted && window->isVisible()) window->raise();
  }
}

void TForm::Impl::SuspendWhileShown(bool shown) {
  if (!design.AboveStayOnTop || shown == suspendingStayOnTop) return;
  suspendingStayOnTop = shown;
  if (shown) {
    TForm::SuspendStayOnTop();
  } else {
    TForm::ResumeStayOnTop();
  }
}

// A top-level widget with a parent is the parent's transient window, kept above it.
void TForm::Impl::SetOwnerWindow(TForm* newOwner) {
  owner = newOwner;
  const QPoint position = window->pos();
  window->setParent(newOwner != nullptr ? newOwner->impl_->window : nullptr, window->windowFlags());
  window->move(position);
}

TForm::TForm(const TFormDesign& design) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->design = design;
  impl_->window = new FormWindow(impl_.get(), FlagsFor(design));
  LiveForms().push_back(this);
  impl_->window->setWindowTitle(ToQString(design.Caption));
  impl_->client = new QWidget(impl_->window);
  impl_->client->setObjectName(QStringLiteral("client"));
  SetAccessibleKind(impl_->client, TAccessibleKind::ClientArea);
  if (design.BorderStyle == TBorderStyle::Dialog)
    SetAccessibleKind(impl_->window, TAccessibleKind::DialogWindow);
  impl_->client->setFont(ToQFont(design.Font));
  impl_->window->setCentralWidget(impl_->client);
  impl_->window->move(design.Bounds.Left, design.Bounds.Top);
  impl_->ApplySize();
  switch (design.WindowState) {
    case TWindowState::Normal:
      break;
    case TWindowState::Minimized:
      impl_->window->setWindowState(Qt::WindowMinimized);
      break;
    case TWindowState::Maximized:
      impl_->window->setWindowState(Qt::WindowMaximized);
      break;
  }
}

TForm::~TForm() {
  impl_->SuspendWhileShown(false);
  std::erase(LiveForms(), this);
  // Owned forms go on as ownerless windows.
  for (TForm* form : LiveForms())
    if (form->impl_->owner == this) form->impl_->SetOwnerWindow(nullptr);
  // Controls and menu first, while the window they live in still exists.
  for (auto it = impl_->controls.rbegin(); it != impl_->controls.rend(); ++it) delete *it;
  impl_->controls.clear();
  delete impl_->menu;
  impl_->menu = nullptr;
  delete impl_->window;
}

QWidget* TForm::Widget() const {
  return impl_->window;
}

QWidget* TForm::Client() const {
  return impl_->client;
}

AnsiString TForm::Caption() const {
  return FromQString(impl_->window->windowTitle());
}

void TForm::SetCaption(const AnsiString& caption) {
  impl_->window->setWindowTitle(ToQString(caption));
}

// Maps the window if it is not, and raises it; with `activate`, it takes the keyboard too. A
// window already shown is brought forward as well: de-iconified, and onto the current desktop.
void TForm::Impl::Map(bool activate) {
  QWidget* w = window;
  if (w->isVisible() && activate && ManagerIgnoresActivationRequests()) {
    // Mapped anew, the only way such a manager brings a window forward; the form stays shown
    // for the program.
    w->hide();
    Map(activate);
    return;
  }
  if (w->isVisible()) {
    if (w->windowState() & Qt::WindowMinimized) {
      // The user's command brings back a window the manager minimised: asked for as its task
      // bar asks, which restores the window the manager's own way (a map request of the
      // window's own comes in the midst of openbox's animation and leaves the window's
      // contents beside its frame). Elsewhere Qt maps it as it leaves the minimised state.
      if (activate && RequestActivationForUser(w->windowHandle())) return;
      w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    }
    MoveToCurrentDesktop(w->windowHandle());
  } else {
    // The menu bar has its items by now: fit the window round the designed client area.
    if (!shownBefore && menu != nullptr) ApplySize();
    shownBefore = true;
    if (design.CentreOnShow) {
      CentreOnScreen(w);
    } else {
      PlaceOnOwnersScreen();
    }
    w->winId();  // the window exists now, and maps as the suspension wants it
    ApplyStayOnTop();
    // A stay-on-top form is kept above its owner anyway, and the window system is not told it
    // is the owner's transient window: some managers (Fluxbox) move a window's whole
    // transient family into the stay-on-top layer, which would leave the owner above other
    // programs' windows.
    if (design.StayOnTop) w->windowHandle()->setTransientParent(nullptr);
    if (design.AboveStayOnTop) {
      // A box-like form is the transient window of the stay-on-top form it must cover: some
      // managers (IceWM) keep a stay-on-top window above everything but its own transients.
      QWidget* above = TForm::TopStayOnTopWindow();
      if (above == nullptr && owner != nullptr) above = owner->impl_->window;
      w->windowHandle()->setTransientParent(above != nullptr ? above->windowHandle() : nullptr);
    }
    mappedAt = ++mapCount;
    // Qt's platform window makes itself a new X window as it is shown again after its
    // stay-on-top flag changed, with Qt's own hints, and without telling the widget.
    const WId before = w->windowHandle()->winId();
    // The widget's attribute reaches its window only when the window is made; the window's
    // own property is read as it is shown.
    w->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    w->windowHandle()->setProperty("_q_showWithoutActivating", !activate);
    w->show();
    w->setAttribute(Qt::WA_ShowWithoutActivating, false);
    w->windowHandle()->setProperty("_q_showWithoutActivating", false);
    if (w->windowHandle()->winId() != before)
      WriteFrameHints(w->windowHandle(), FrameHintsFor(design));
    if (design.CentreOnShow) CentreOnScreen(w);  // now with the real frame
    if (design.AlignClient) CoverAvailableGeometry();
  }
  w->raise();
  if (!activate) return;
  // Asked for by the user elsewhere (the session's end, a signal): as a task bar asks, which
  // the managers let through though the program did not have the user's last input.
  if (outsideRequests > 0 && RequestActivationForUser(w->windowHandle())) return;
  w->activateWindow();
}

// The owned forms go with their owner when it is minimised, and come back with it, whatever
// the window manager does with transient windows; meanwhile they still count as shown.
void TForm::Impl::HideOwnedForms() {
  for (TForm* form : LiveForms()) {
    Impl* owned = form->impl_.get();
    if (owned->owner != self || !owned->window->isVisible()) continue;
    owned->hiddenWithOwner = true;
    owned->window->hide();
  }
}

void TForm::Impl::ShowOwnedForms() {
  for (TForm* form : LiveForms()) {
    Impl* owned = form->impl_.get();
    if (owned->owner != self || !owned->hiddenWithOwner) continue;
    owned->hiddenWithOwner = false;
    owned->Map(false);
  }
}

void TForm::Show() {
  // A form whose owner is minimised brings the owner back first, and with it its other forms.
  TForm* owner = impl_->owner;
  if (owner != nullptr && owner->WindowState() == TWindowState::Minimized && owner->Visible()) {
    owner->impl_->window->setWindowState(owner->impl_->window->windowState() &
                                         ~Qt::WindowMinimized);
    owner->impl_->Map(true);
  }
  impl_->hiddenWithOwner = false;
  impl_->Map(true);
}

void TForm::Hide() {
  impl_->hiddenWithOwner = false;
  impl_->window->hide();
}

bool TForm::Visible() const {
  return impl_->window->isVisible() || impl_->hiddenWithOwner;
}

void TForm::Close() {
  impl_->window->close();
}

TWindowState TForm::WindowState() const {
  const Qt::WindowStates state = impl_->window->windowState();
  if (state & Qt::WindowMinimized) return TWindowState::Minimized;
  if (state & Qt::WindowMaximized) return TWindowState::Maximized;
  return TWindowState::Normal;
}

void TForm::SetWindowState(TWindowState state) {
  QWidget* w = impl_->window;
  const Qt::WindowStates now = w->windowState() & ~Qt::WindowActive;
  switch (state) {
    case TWindowState::Minimized:
      // On X11 the window manager is asked, and the window's state follows its answer.
      if (w->isVisible() && RequestIconify(w->windowHandle())) break;
      // Keeps the maximised flag, so that restoring brings the window back as it was.
      w->setWindowState(now | Qt::WindowMinimized);
      break;
    case TWindowState::Maximized:
      w->setWindowState((now & ~Qt::WindowMinimized) | Qt::WindowMaximized);
      break;
    case TWindowState::Normal:
      w->setWindowState(now & ~(Qt::WindowMinimized | Qt::WindowMaximized));
      break;
  }
}

const TFont& TForm::Font() const {
  return impl_->design.Font;
}

const std::vector<TControl*>& TForm::Controls() const {
  return impl_->controls;
}

TControl* TForm::FindControl(std::string_view name) const {
  for (TControl* c : impl_->controls)
    if (c->Name() == name) return c;
  return nullptr;
}

TMainMenu* TForm::Menu() const {
  return impl_->menu;
}

void TForm::SetOwner(TForm* owner) {
  const bool visible = impl_->window->isVisible();
  impl_->SetOwnerWindow(owner);
  if (visible) Show();  // a new parent hides the window
}

TForm* TForm::Owner() const {
  return impl_->owner;
}

void TForm::SuspendStayOnTop() {
  if (stayOnTopSuspensions++ == 0) Impl::ApplyStayOnTopToShownForms();
}

void TForm::ResumeStayOnTop() {
  if (stayOnTopSuspensions > 0 && --stayOnTopSuspensions == 0) Impl::ApplyStayOnTopToShownForms();
}

void TForm::Impl::ApplyStayOnTopToShownForms() {
  for (TForm* form : LiveForms())
    if (form->Visible()) form->impl_->ApplyStayOnTop();
}

QWidget* TForm::TopStayOnTopWindow() {
  const Impl* top = nullptr;
  for (TForm* form : LiveForms()) {
    const Impl* f = form->impl_.get();
    if (f->design.StayOnTop && f->window->isVisible() &&
        (top == nullptr || f->mappedAt > top->mappedAt))
      top = f;
  }
  return top != nullptr ? top->window : nullptr;
}

void TForm::BeginOutsideRequest() {
  ++outsideRequests;
}

void TForm::EndOutsideRequest() {
  if (outsideRequests > 0) --outsideRequests;
}

bool TForm::StayOnTopSuspended() {
  return stayOnTopSuspensions > 0;
}

bool TForm::KeptOnTop() const {
  const QWindow* handle = impl_->window->windowHandle();
  const Qt::WindowFlags flags = handle != nullptr ? handle->flags() : impl_->window->windowFlags();
  return flags.testFlag(Qt::WindowStaysOnTopHint);
}

bool TForm::AboveStayOnTop() const {
  return impl_->design.AboveStayOnTop;
}

void TForm::AddControl(TControl* control) {
  impl_->controls.push_back(control);
  impl_->RebuildTabOrder();
}

void TForm::SetMenu(TMainMenu* menu) {
  impl_->menu = menu;
  impl_->window->setMenuBar(menu->Widget());
  impl_->ApplySize();
}
