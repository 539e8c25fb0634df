// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/message_box.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/screen.h"

namespace {

// A message box whose text wraps at half the screen's available width and that is placed
// at the centre of the screen.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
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

// Shows the box with these buttons (the last the default and the escape button); the index
// of the button that closed it.
int RunBox(QMessageBox::Icon icon, const AnsiString& text,
           std::initializer_list<QString> buttons = {QStringLiteral("OK")}) {
  // The transient window of a shown stay-on-top form, which every manager then keeps it above.
  CentredMessageBox box(TForm::TopStayOnTopWindow());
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
  // Above every window of the program, the stay-on-top ones included, and with the keyboard.
  struct StayOnTopSuspension {
    StayOnTopSuspension() { TForm::SuspendStayOnTop(); }
    ~StayOnTopSuspension() { TForm::ResumeStayOnTop(); }
  } suspension;
  box.exec();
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
