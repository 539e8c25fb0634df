// SPDX-License-Identifier: GPL-3.0-or-later
// The program's place on the desktop: Qt's own texts in Slovak, the window icon, the desktop
// entry's name, and the one argument the program answers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringList>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main_window/desktop.h"
#include "main_window/launcher_error.h"
#include "tests/support/menu_text.h"
#include "tests/support/modal_boxes.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"

namespace {

// The texts of a menu's actions, without the access-key ampersands and shortcuts.
QStringList ActionTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << Shown(a->text()).section(QLatin1Char('\t'), 0, 0);
  return texts;
}

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureTestApplication();
    loaded_ = LoadQtTranslations();
  }
  static bool loaded_;
};
bool DesktopTest::loaded_ = false;

TEST_F(DesktopTest, TextFieldsContextMenusAreSlovak) {
  ASSERT_TRUE(loaded_) << "qtbase_sk is missing (Debian's qt6-translations-l10n)";
  auto line = std::make_unique<QLineEdit>(QStringLiteral("text"));
  auto memo = std::make_unique<QPlainTextEdit>(QStringLiteral("text"));
  std::unique_ptr<QMenu> lineMenu(line->createStandardContextMenu());
  std::unique_ptr<QMenu> memoMenu(memo->createStandardContextMenu());
  // Qt's Slovak words for its standard editing commands ("Vložiť" is its Paste).
  const auto slovak = [](const char* erase) {
    return QStringList{"Späť",         "Znovu",  "Vystrihnúť",
                       "Kopírovať",    "Vložiť", QString::fromUtf8(erase),
                       "Vybrať všetko"}
        .join(" | ")
        .toStdString();
  };
  EXPECT_EQ(ActionTexts(lineMenu.get()).join(" | ").toStdString(), slovak("Odstrániť"));
  EXPECT_EQ(ActionTexts(memoMenu.get()).join(" | ").toStdString(), slovak("Zmazať"));
}

TEST_F(DesktopTest, IconHasEverySizeTheDesktopAsksFor) {
  SetProgramIcon();
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  QList<QSize> sizes;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) sizes << QSize(size, size);
  EXPECT_EQ(icon.availableSizes(), sizes);
  for (const QSize& size : sizes) {
    // Each size is the drawing, not a blank square: a fair part of it is the leaves' green.
    const QImage image = icon.pixmap(size, 1.0).toImage();
    EXPECT_EQ(image.size(), size);
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() == 255 && c.green() > c.red() + 40 && c.green() > c.blue() + 40) ++green;
      }
    EXPECT_GT(green, size.width() * size.height() / 20) << size.width();
  }
  // A new window takes the program's icon.
  QWidget window;
  EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
  EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1(kDesktopId));
}

TEST(DesktopHelp, OnlyALoneHelpOptionIsAHelpRequest) {
  struct Case {
    std::vector<const char*> args;
    bool help;
  } cases[] = {{{"rastliny"}, false},
               {{"rastliny", "--help"}, true},
               {{"rastliny", "-h"}, true},
               {{"rastliny", "--helpme"}, false},
               {{"rastliny", "--help", "x"}, false},
               {{"rastliny", "-platform"}, false}};
  for (auto& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(IsHelpRequest(static_cast<int>(argv.size()), argv.data()), c.help)
        << c.args.size() << " arguments, last " << c.args.back();
  }
}

// The environment of one case; the test's own is put back afterwards.
class Environment {
 public:
  explicit Environment(const std::vector<std::pair<const char*, const char*>>& values) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(name);
    }
    for (const auto& [name, value] : values) setenv(name, value, 1);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(DesktopPlatform, X11WhereverAnXDisplayIsNamedUnlessTheUserChose) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> environment;
    std::vector<const char*> args;
    const char* platforms;  // nullptr: Qt's own choice
  } cases[] = {
      {{{"DISPLAY", ":0"}}, {"rastliny"}, "xcb"},
      // A Wayland desktop with XWayland: X11 first, native Wayland if X11 cannot be reached.
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {"rastliny"}, "xcb;wayland"},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, {"rastliny"}, nullptr},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}}, {"rastliny"}, nullptr},
      {{}, {"rastliny"}, nullptr},
      // The user's choice stands.
      {{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}}, {"rastliny"}, nullptr},
      {{{"DISPLAY", ":0"}}, {"rastliny", "-platform", "wayland"}, nullptr},
      {{{"DISPLAY", ":0"}}, {"rastliny", "--platform=offscreen"}, nullptr},
      {{{"DISPLAY", ":0"}}, {"rastliny", "-style", "fusion"}, "xcb"},
  };
  for (auto& c : cases) {
    const Environment environment(c.environment);
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    const char* got = PreferredPlatforms(static_cast<int>(argv.size()), argv.data());
    EXPECT_STREQ(got, c.platforms) << c.args.size() << " arguments, last " << c.args.back()
                                   << ", DISPLAY " << (std::getenv("DISPLAY") ? "set" : "unset");
  }
}

// The launcher's refusal in the program's own error box: the text as the launcher gave it in
// UTF-8, with its full stop, the stop icon, the application title, one OK button.
TEST_F(DesktopTest, LauncherErrorIsShownInTheErrorBox) {
  const std::string text =
      "Priečinok katalógu /home/ľudmila/Rastliny sa nedá vytvoriť: disk je len na čítanie";
  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // the launcher's error
  char program[] = "/usr/bin/rastliny";
  EXPECT_EQ(ShowLauncherError(program, text.c_str()), 0);
  ASSERT_EQ(boxes.Records().size(), 1u);
  const ModalBoxRecord& box = boxes.Records()[0];
  EXPECT_EQ(box.text, QString::fromUtf8(text + "."));
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.caption, ToQString(Application->Title()));
  EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
}

TEST(DesktopHelp, OnlyTheOptionWithOneTextIsAShowErrorRequest) {
  struct Case {
    std::vector<const char*> args;
    bool request;
  } cases[] = {{{"rastliny"}, false},
               {{"rastliny", "--show-error", "Text"}, true},
               {{"rastliny", "--show-error", ""}, true},
               {{"rastliny", "--show-error"}, false},
               {{"rastliny", "--show-error", "a", "b"}, false},
               {{"rastliny", "--show-errors", "a"}, false},
               {{"rastliny", "Text", "--show-error"}, false}};
  for (auto& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(IsShowErrorRequest(static_cast<int>(argv.size()), argv.data()), c.request)
        << c.args.size() << " arguments, last " << c.args.back();
  }
}

}  // namespace
