// The program's start up to its first paint: the real start sequence in the current folder,
// quitting as soon as the main window has been painted once.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "main_window/main_form.h"
#include "main_window/startup.h"
#include "toolkit/application.h"

namespace {

class QuitOnFirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QCoreApplication::exit(0);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Application->Initialize(argc, argv);
  CreateForms();
  QuitOnFirstPaint quit;
  Form1->Widget()->installEventFilter(&quit);
  Application->Run();
  Application->DestroyForms();
  return 0;
}
