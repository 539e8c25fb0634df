// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start up to its first paint: the real start sequence in the current folder,
// quitting as soon as the main window has been painted once.
#include <QWidget>

#include "bench/quit_on_first_paint.h"
#include "main_window/main_form.h"
#include "main_window/startup.h"
#include "toolkit/application.h"

int main(int argc, char** argv) {
  Application->Initialize(argc, argv);
  CreateForms();
  QuitOnFirstPaint quit;
  Form1->Widget()->installEventFilter(&quit);
  Application->Run();
  Application->DestroyForms();
  return 0;
}
