// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/desktop.h"

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// True only when the variable exists and is not empty.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// EndQtStart rebuilds a QMessageLogContext from these strings, turning an empty string back into a
// null pointer.
struct HeldMessage {
  QtMsgType type;
  int line;
  QString text;
  std::string file, function, category;  // the context's strings, kept alive
};

// Allocated by BeginQtStart and freed by EndQtStart. HoldStartMessage uses it, so it is installed
// only between the two.
std::vector<HeldMessage>* held = nullptr;
QtMessageHandler previousHandler = nullptr;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // Qt could not open its platform: no display to reach.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Names every display variable that is set. For example, with WAYLAND_DISPLAY=wayland-0 and
    // DISPLAY=:0 the line shows "WAYLAND_DISPLAY=wayland-0, DISPLAY=:0".
    std::string which = Set("WAYLAND_DISPLAY") ? std::string("WAYLAND_DISPLAY=") + wayland : "";
    if (Set("DISPLAY")) which += (which.empty() ? "" : ", ") + std::string("DISPLAY=") + x11;
    if (which.empty()) which = std::string("QT_QPA_PLATFORM=") + std::getenv("QT_QPA_PLATFORM");
    std::fprintf(stderr,
                 "rastliny: Databáza rastlín je okenný program a nedá sa spojiť s displejom "
                 "(%s).\n",
                 which.c_str());
    std::fflush(stderr);
    // _exit ends at once with kNoDisplayStatus, without exit handlers or destructors, so Qt never
    // reaches its abort.
    _exit(kNoDisplayStatus);
  }
  // Every other message is kept, in order, with its context's null strings stored as empty.
  held->push_back(HeldMessage{type, context.line, text, context.file ? context.file : "",
                              context.function ? context.function : "",
                              context.category ? context.category : ""});
}

}  // namespace

bool IsHelpRequest(int argc, char** argv) {
  return argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h");
}

bool HasDisplay() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

const char* PreferredPlatforms(int argc, char** argv) {
  // Qt chooses when a platform is set in the environment or no X display is named. A -platform
  // option on the command line also leaves the choice to Qt.
  if (Set("QT_QPA_PLATFORM") || !Set("DISPLAY")) return nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "-platform" || arg == "--platform" || arg.starts_with("-platform=") ||
        arg.starts_with("--platform="))
      return nullptr;
  }
  return Set("WAYLAND_DISPLAY") ? "xcb;wayland" : "xcb";
}

void BeginQtStart() {
  held = new std::vector<HeldMessage>();
  // The handler that was installed before is kept and restored by EndQtStart.
  previousHandler = qInstallMessageHandler(HoldStartMessage);
}

void EndQtStart() {
  qInstallMessageHandler(previousHandler);
  // Held messages are passed on in the order they arrived.
  for (HeldMessage& m : *held) {
    const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                     m.function.empty() ? nullptr : m.function.c_str(),
                                     m.category.empty() ? nullptr : m.category.c_str());
    if (previousHandler != nullptr) {
      previousHandler(m.type, context, m.text);
    } else {
      // With no earlier handler, each is written to stderr as formatted by qFormatLogMessage.
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(m.type, context, m.text)));
    }
  }
  delete held;
  held = nullptr;
}

bool LoadQtTranslations() {
  // Parented to the application instance, so one must exist, and the translator lives as long as
  // it does. On failure it is deleted at once.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_sk"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

void SetProgramIcon() {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/rastliny-%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(icon);
  // Wayland desktops match the running program to its desktop entry by this name.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
}
