// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/program.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "data/catalogue_lock.h"
#include "main_window/desktop.h"
#include "main_window/launcher_error.h"
#include "main_window/startup.h"
#include "toolkit/application.h"

// Answers the requests that need no window first, so --help, --version and the launcher's error
// request work even where HasDisplay fails; without a display the run ends with kNoDisplayStatus.
// QT_QPA_PLATFORM is set before Application->Initialize, since Qt reads it as the application
// starts. The forms are created only after Initialize, the catalogue lock is given up after the
// forms are destroyed, and a finished run returns 0.
int RunProgram(int argc, char** argv) {
  if (IsHelpRequest(argc, argv)) {
    std::fputs(kHelpText, stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("rastliny %s\n", RASTLINY_VERSION);
    return 0;
  }
  if (IsShowErrorRequest(argc, argv)) return ShowLauncherError(argv[0], argv[2]);
  if (!HasDisplay()) {
    std::fputs(kNoDisplayMessage, stderr);
    return kNoDisplayStatus;
  }
  if (const char* platforms = PreferredPlatforms(argc, argv))
    setenv("QT_QPA_PLATFORM", platforms, 1);
  BeginQtStart();
  Application->Initialize(argc, argv);
  EndQtStart();
  LoadQtTranslations();
  SetProgramIcon();
  CreateForms();
  Application->WatchTerminationSignals();
  Application->Run();
  Application->DestroyForms();
  // The lock goes with the process anyway; its holder file only when given up.
  ReleaseCatalogueLock();
  return 0;
}
