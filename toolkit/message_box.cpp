// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/message_box.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/screen.h"
#include "toolkit/window_hints.h"

namespace {

// A box has no minimise function of its own: a modal box minimised alone would leave the
// program blocked with nothing on the screen.
TFrameHints BoxFrameHints() {
  TFrameHints hints;
  hints.SystemMenu = hints.Close = true;
  return hints;
}

// A message box whose text wraps at half the screen's available width and that is placed
// at the centre of the screen of the window it belongs to.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::WinIdChange && windowHandle() != nullptr)
      WriteFrameHints(windowHandle(), BoxFrameHints());
    return QMessageBox::event(event);
  }

  // Some managers draw a minimise button whatever the hints say: the box comes straight back.
  void changeEvent(QEvent* event) override {
    QMessageBox::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isVisible() &&
        windowState().testFlag(Qt::WindowMinimized)) {
      setWindowState(windowState() & ~Qt::WindowMinimized);
      raise();
      activateWindow();
    }
  }

  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // lays the box out with Qt's own width limits
    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      const int limit = AvailableGeometry(this).width() / 2;
      const QRect wrapped = label->fontMetrics().boundingRect(QRect(0, 0, limit, QWIDGETSIZE_MAX),
                                                              Qt::TextWordWrap, label->text());
      const int wanted = std::min(wrapped.width(), limit);
      if (label->width() != wanted && !label->text().isEmpty()) {
        label->setWordWrap(true);
        label->setFixedWidth(wanted);
        setFixedSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        setMinimumSize(0, 0);
        layout()->activate();
        setFixedSize(layout()->totalSizeHint());
      }
    }
    CentreOnScreen(this);
  }
};

// The keyboard back where it was once a box has closed. The window manager passes it to the
// box's own parent as the box goes, and the program asks for the window the user left; a
// manager may handle the two the other way round when the machine is busy (xfwm4), and the
// keyboard stays with the parent. So for a moment after the box the program looks where the
// keyboard goes: to another of its windows first, it asks for the user's window again (a few
// times at most). The user's window getting the keyboard, any key or click of the user's, a
// window shown, a new modal window, or two seconds end the watch: what the user or the
// program does next is not undone.
class KeyboardBack : public QObject {
 public:
  // Asks for the keyboard for the window the user left, where it can still take it, and
  // watches where it goes.
  static void Return(QWidget* window) {
    if (!CanTake(window)) return;
    Ask(window);
    new KeyboardBack(window);
  }

 private:
  static bool CanTake(const QWidget* window) {
    return window != nullptr && window->isVisible() && !window->isMinimized() &&
           QApplication::activeModalWidget() == nullptr;
  }
  static void Ask(QWidget* window) {
    if (!RequestActivationForUser(window->windowHandle())) window->activateWindow();
  }

  explicit KeyboardBack(QWidget* window) : QObject(qApp), window_(window) {
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &KeyboardBack::FocusMoved);
    qApp->installEventFilter(this);
    QTimer::singleShot(kWatchMs, this, &KeyboardBack::End);
  }

  void End() {
    if (ended_) return;
    ended_ = true;
    qApp->removeEventFilter(this);
    deleteLater();
  }

  void FocusMoved(QWindow* focus) {
    if (ended_ || focus == nullptr) return;
    if (!CanTake(window_) || focus == window_->windowHandle() || ++requests_ > kRequestsAtMost) {
      End();
      return;
    }
    Ask(window_);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
        if (event->spontaneous()) End();
        break;
      case QEvent::Show:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) End();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

  static constexpr int kWatchMs = 2000;
  static constexpr int kRequestsAtMost = 3;
  QPointer<QWidget> window_;
  int requests_ = 0;
  bool ended_ = false;
};

// The window a box belongs to: the shown stay-on-top form it must cover, else the main form
// while it is on the screen. The box is its transient window, which every manager keeps
// above it, and opens on its screen.
QWidget* BoxParent() {
  if (QWidget* top = TForm::TopStayOnTopWindow()) return top;
  const TForm* main = Application->MainForm();
  if (main == nullptr) return nullptr;
  QWidget* w = main->Widget();
  return w->isVisible() && !w->isMinimized() ? w : nullptr;
}

// Shows the box with these buttons (the last the default and the escape button); the index
// of the button that closed it.
int RunBox(QMessageBox::Icon icon, const AnsiString& text,
           std::initializer_list<QString> buttons = {QStringLiteral("OK")}) {
  // The keyboard goes back to the window that had it once the box closes: a manager would
  // give it to the box's own parent.
  const QPointer<QWidget> from = QApplication::activeWindow();
  CentredMessageBox box(BoxParent());
  box.setWindowTitle(ToQString(Application->Title()));
  box.setTextFormat(Qt::PlainText);
  box.setText(ToQString(text));
  box.setIcon(icon);
  // Plain buttons: standard ones would carry the style's icons under X11.
  std::vector<QPushButton*> added;
  for (const QString& caption : buttons)
    added.push_back(box.addButton(caption, added.size() + 1 < buttons.size()
                                               ? QMessageBox::AcceptRole
                                               : QMessageBox::RejectRole));
  box.setDefaultButton(added.back());
  box.setEscapeButton(added.back());
  box.setWindowModality(Qt::ApplicationModal);
  // The program is asked to end only once the box is answered: the closing dialog would
  // otherwise open under it, where the box keeps it from being used.
  struct EndRequestsHeld {
    EndRequestsHeld() { Application->HoldEndRequests(); }
    ~EndRequestsHeld() { Application->ReleaseEndRequests(); }
  } held;
  {
    // Above every window of the program, the stay-on-top ones included, and with the keyboard.
    struct StayOnTopSuspension {
      StayOnTopSuspension() { TForm::SuspendStayOnTop(); }
      ~StayOnTopSuspension() { TForm::ResumeStayOnTop(); }
    } suspension;
    box.exec();
  }
  // Once the stay-on-top forms are kept on top again, which some managers take as a reason to
  // give them the keyboard. The user's answer closed the box: the window is asked for on the
  // user's behalf, as the user left it, which the managers do not count as stealing the
  // keyboard from the window they chose (xfwm4 refuses the program's own request).
  KeyboardBack::Return(from);
  for (std::size_t i = 0; i < added.size(); ++i)
    if (box.clickedButton() == added[i]) return static_cast<int>(i);
  return static_cast<int>(added.size()) - 1;
}

}  // namespace

void ShowMessage(const AnsiString& text) {
  RunBox(QMessageBox::NoIcon, text);
}

void ShowErrorBox(const AnsiString& text) {
  RunBox(QMessageBox::Critical, WithFullStop(text));
}

bool AskYesNo(const AnsiString& text) {
  return RunBox(QMessageBox::Question, text,
                {QString::fromUtf8("\xC3\x81no"), QStringLiteral("Nie")}) == 0;
}

AnsiString WithFullStop(const AnsiString& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}
