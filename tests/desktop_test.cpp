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
#include <memory>
#include <string>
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

// The launcher's refusal in the program's own error box: the text as the launcher gave it in
// UTF-8, with its full stop, the stop icon, the application title, one OK button.
TEST_F(DesktopTest, LauncherErrorIsShownInTheErrorBox) {
  const std::string text =
      "Priečinok katalógu /home/ľudmila/Rastliny sa nedá vytvoriť: disk je len na čítanie";
  ModalBoxRecorder boxes;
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
