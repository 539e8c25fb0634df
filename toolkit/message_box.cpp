// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/message_box.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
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
  if (from != nullptr && from->isVisible() && !from->isMinimized() &&
      QApplication::activeModalWidget() == nullptr &&
      !RequestActivationForUser(from->windowHandle()))
    from->activateWindow();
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
