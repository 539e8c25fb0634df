// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/launcher_error.h"

#include <QString>

#include "main_window/desktop.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/message_box.h"

bool IsShowErrorRequest(int argc, char** argv) {
  return argc == 3 && std::string_view(argv[1]) == kShowErrorOption;
}

int ShowLauncherError(char* program, const char* utf8Text) {
  if (!HasDisplay()) return kNoDisplayStatus;
  // Qt keeps argc and argv for the application's lifetime. It is given the program's name
  // alone, so that no text of the launcher's is ever read as one of Qt's own options.
  static int argc = 1;
  static char* argv[] = {program, nullptr};
  BeginQtStart();
  Application->Initialize(argc, argv);
  EndQtStart();
  LoadQtTranslations();
  SetProgramIcon();
  ShowErrorBox(FromQString(QString::fromUtf8(utf8Text)));
  return 0;
}
