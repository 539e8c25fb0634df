// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/program_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "data/plant_table.h"
#include "main_window/main_form.h"
#include "main_window/startup.h"
#include "tests/fixtures/jpeg_fixtures.h"
#include "tests/support/deadline.h"
#include "tests/support/table_file.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/picture.h"
#include "toolkit/picture_seam.h"

namespace fs = std::filesystem;

// Each test works in a fresh TempDir that becomes the working folder, so files the program opens
// by relative name land there. The previous working folder is saved first, so that TearDown can
// return to it.
void ProgramTest::SetUp() {
  oldDir_ = fs::current_path();
  folder_ = std::make_unique<TempDir>();
  fs::current_path(folder_->Path());
  ResetTable();
}

// Order matters here: the forms are destroyed and the events they posted are pumped while the
// folder still exists. The working folder is restored before folder_.reset() removes the test's
// folder.
void ProgramTest::TearDown() {
  Application->DestroyForms();
  Pump();
  ResetTable();
  fs::current_path(oldDir_);
  folder_.reset();
}

// The arguments are static so that they stay valid after this call returns, for as long as the
// application object may keep them.
void ProgramTest::CreateOnly() {
  static int argc = 1;
  static char arg0[] = "rastliny";
  static char* argv[] = {arg0, nullptr};
  Application->Initialize(argc, argv);
  CreateForms();
}

void ProgramTest::Start() {
  CreateOnly();
  Form1->Show();
  Pump();
}

// A name may contain subfolders, which are made first; an existing file is replaced. ASSERT_TRUE
// in this void helper ends only the helper, not the calling test.
void ProgramTest::WriteFile(std::string_view name, std::string_view bytes) const {
  const fs::path path = Dir() / fs::path(std::string(name));
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A missing or unreadable file gives an empty string rather than a failure, because the stream's
// iterator range is then empty.
std::string ProgramTest::ReadFile(std::string_view name) const {
  std::ifstream in(Dir() / fs::path(std::string(name)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// symlink_status is used so that a dangling symbolic link still counts as existing.
bool ProgramTest::Exists(std::string_view name) const {
  return fs::exists(fs::symlink_status(Dir() / fs::path(std::string(name))));
}

void ProgramTest::WriteDataFile(const std::vector<TPlantFields>& records) const {
  std::vector<TPlantRecord> stored(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) StoreFields(stored[i], records[i]);
  WriteFile("Zoznam", FileOf(stored));
}

void ProgramTest::WriteJpeg(std::string_view name, int w, int h, QRgb topLeft, QRgb topRight,
                            QRgb bottomLeft, QRgb bottomRight) const {
  // The raster is row-major RGB, three bytes per pixel, so w = 4, h = 2 reserves 24 bytes.
  jpeg_fixtures::Raster raster{w, h, false, {}};
  raster.bytes.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The halves split at w/2 and h/2. For w = 5, columns 0 and 1 take the left colour and
      // columns 2 to 4 the right one, so with odd sizes the right and bottom parts get the extra
      // column or row.
      const QRgb c =
          y < h / 2 ? (x < w / 2 ? topLeft : topRight) : (x < w / 2 ? bottomLeft : bottomRight);
      raster.bytes.insert(raster.bytes.end(),
                          {static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)),
                           static_cast<std::uint8_t>(qBlue(c))});
    }
  const fs::path target = Dir() / fs::path(std::string(name));
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  // The options are passed to cjpeg. "-sample 1x1" keeps full-resolution colour, so the quadrant
  // colours stay close at the sampled points.
  jpeg_fixtures::MakeJpeg(raster, target, "-quality 95 -sample 1x1");
}

void ProgramTest::Pump() {
  // Twice: what the first round's events post runs as well.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

bool ProgramTest::WaitUntil(const std::function<bool()>& condition, int deadlineMs) {
  // Queued events run before the first check, so a condition they satisfy holds at once. qWaitFor
  // then keeps processing events until the condition holds or the scaled deadline passes.
  QCoreApplication::processEvents();
  return QTest::qWaitFor(condition, Deadline(deadlineMs));
}

bool ProgramTest::WaitUntilShown(const TForm* form, int deadlineMs) {
  const bool shown = WaitUntil(
      [form] {
        const QWindow* window = form->Widget()->windowHandle();
        // Visibility alone is not enough: a visible widget may not have an exposed native window
        // yet.
        return form->Widget()->isVisible() && window != nullptr && window->isExposed();
      },
      deadlineMs);
  // This runs even on timeout, so the events queued by showing the form get their turn either way.
  QCoreApplication::processEvents();
  return shown;
}

ProgramTest::LoopResult ProgramTest::RunProgram(const std::vector<std::function<void()>>& steps,
                                                int guardMs) {
  LoopResult result;
  // Timers bound to this object die with it: nothing of this loop fires in a later one.
  QObject context;
  std::size_t next = 0;
  // Each step reschedules the next with a zero-delay timer, so each runs in its own loop iteration
  // after the events the previous step posted. runNext captures itself by reference, which is
  // valid only while this frame lives.
  std::function<void()> runNext = [&] {
    if (next >= steps.size()) return;
    steps[next++]();
    ++result.stepsRun;
    QTimer::singleShot(0, &context, runNext);
  };
  QTimer::singleShot(0, &context, runNext);
  bool guardFired = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &context, [&] {
    guardFired = true;
    // Exit code 1 ends Application->Run(), and guardFired tells this ending apart from the program
    // quitting by itself.
    QCoreApplication::exit(1);
  });
  guard.start(Deadline(guardMs));
  Application->Run();
  result.ended = !guardFired;
  return result;
}

bool RunsAsUnprivilegedChild() {
  const char* flag = std::getenv("RASTLINY_UNPRIVILEGED");
  // Only the exact value "1" counts; unset, empty or any other value is false.
  return flag != nullptr && std::string_view(flag) == "1";
}

UnprivilegedRun RunTestUnprivileged(const std::string& fullTestName) {
  UnprivilegedRun run;
  // The executable is opened while the process still has its privileges, so the child can exec it
  // by descriptor after changing user.
  const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  int out[2];
  // O_CLOEXEC on both pipe ends means that, after exec, only the dup2 copies on stdout and stderr
  // stay open in the child. When the child ends, the parent's read then sees end of file.
  if (self < 0 || pipe2(out, O_CLOEXEC) != 0) {
    run.output = "cannot prepare the child";
    return run;
  }
  const bool root = geteuid() == 0;
  // The child's own folder, its working folder, HOME and TMPDIR, under the temporary folder
  // this process was given, and handed to the user the child runs as.
  std::string home = (fs::temp_directory_path() / "rastliny-child-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and makes the folder mode 0700, so when running as root
  // it is handed to user and group 65534 so that the child can enter it.
  if (mkdtemp(home.data()) == nullptr || (root && chown(home.c_str(), 65534, 65534) != 0)) {
    close(self);
    close(out[0]);
    close(out[1]);
    run.output = "cannot make the child's folder under " + fs::temp_directory_path().string();
    return run;
  }
  // From here on, every return, early ones included, removes the child's folder and the
  // suppressions copy inside it.
  struct RemoveFolder {
    std::string path;
    ~RemoveFolder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removeHome{home};
  // Everything the child needs is made before the fork: after it, only plain system calls.
  std::string filter = "--gtest_filter=" + fullTestName;
  std::string arg0 = "unprivileged";
  std::vector<char*> argv = {arg0.data(), filter.data(), nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view key = entry.substr(0, entry.find('='));
    // These four variables are dropped from the copied environment. HOME and TMPDIR are set again
    // below, LSAN_OPTIONS only if it was set, and XDG_RUNTIME_DIR is not set again.
    if (key != "HOME" && key != "TMPDIR" && key != "XDG_RUNTIME_DIR" && key != "LSAN_OPTIONS")
      env.emplace_back(entry);
  }
  // Under LeakSanitizer the child reads the same suppressions (tests/lsan.supp: a user
  // without a font cache makes fontconfig build one, which keeps blocks to the end), from a
  // copy it may read: the test's own folders need not be open to that user.
  std::string suppressions = home + "/lsan-XXXXXX";
  int supp = -1;
  if (const char* old = std::getenv("LSAN_OPTIONS"); old != nullptr) {
    std::string options = old;
    const std::string key = "suppressions=";
    const std::size_t at = options.find(key);
    if (at != std::string::npos) {
      // Without a following ':', find returns npos and min gives the string's end. For
      // "suppressions=/s.supp:x=1", at is 0 and end is 20, so the 13-character key leaves the path
      // "/s.supp".
      const std::size_t end = std::min(options.find(':', at), options.size());
      std::ifstream rules(options.substr(at + key.size(), end - at - key.size()));
      const std::string text{std::istreambuf_iterator<char>(rules),
                             std::istreambuf_iterator<char>()};
      supp = mkstemp(suppressions.data());
      if (supp >= 0) {
        const bool written =
            write(supp, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // mkstemp creates the file mode 0600; 0644 lets the unprivileged user read it. If the
        // write is short, the options keep the original path.
        fchmod(supp, 0644);
        close(supp);
        if (written) options.replace(at, end - at, key + suppressions);
      }
    }
    env.push_back("LSAN_OPTIONS=" + options);
  }
  env.emplace_back("RASTLINY_UNPRIVILEGED=1");
  env.push_back("HOME=" + home);
  env.push_back("TMPDIR=" + home);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // If fork fails (-1), the child branch is skipped, the read meets end of file at once, and
  // waited is false, so passed stays false.
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (chdir(home.c_str()) != 0) _exit(120);
    // The order is required: supplementary groups and the group id must be dropped while the
    // process can still change them, before setuid gives up root.
    if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(121);
    // fexecve returns only on failure. The exit codes 120 to 122 are explained in the output
    // below.
    fexecve(self, argv.data(), envp.data());
    _exit(122);
  }
  // The parent must close its write end, or the read loop would never see end of file.
  close(out[1]);
  close(self);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  const bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
  if (!waited) return run;
  // Exit status 0 alone is not enough: a filter that matches no test also exits 0. The gtest
  // summary line confirms that exactly one test passed.
  run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               run.output.find("[  PASSED  ] 1 test.") != std::string::npos;
  if (!WIFEXITED(status)) run.output += "\n(the child did not exit normally)";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 120)
    run.output += "\n(the child could not enter its folder " + home + ")";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 121)
    run.output += "\n(the child could not become the unprivileged user)";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 122)
    run.output += "\n(the child could not start)";
  return run;
}

TPlantFields Plant(std::string_view slovakName, std::string_view latinName,
                   std::string_view characteristics) {
  // The family and colour fields are fixed, so records made here differ only in the three given
  // fields.
  TPlantFields f;
  f.LatinName = latinName;
  f.SlovakName = slovakName;
  f.LatinFamily = "Familia";
  f.SlovakFamily = "rodina";
  f.Characteristics = characteristics;
  f.FlowerColor = "biela";
  return f;
}

QRgb PixelAt(const QImage& image, int x, int y) {
  // The alpha byte is masked off, leaving 0xRRGGBB for comparison.
  return image.pixel(x, y) & 0xFFFFFF;
}

bool Near(QRgb a, QRgb b, int tolerance) {
  // Each channel is checked separately: 0x808080 and 0x9A8080 differ by 26 in red, so with the
  // default 24 they are not near.
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

void SaveScreenshot(QWidget* widget, const std::string& name) {
  const char* folder = std::getenv("RASTLINY_SCREENSHOTS");
  // This does nothing unless the variable is set and non-empty.
  if (folder == nullptr || *folder == '\0') return;
  fs::create_directories(folder);
  widget->grab().save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()));
}

void TypeText(TControl* control, std::string_view utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  control->SetFocus();  // the user moves into the field before typing
  for (const QChar c : text) {
    if (c == QLatin1Char('\n')) {
      QTest::keyClick(control->Widget(), Qt::Key_Return);
    } else {
      // A letter outside ASCII comes with the key code a keyboard layout gives it: its
      // capital's code point, as for Qt::Key_Aacute.
      const Qt::Key key = c.unicode() < 0x80 ? QTest::asciiToKey(static_cast<char>(c.unicode()))
                                             : static_cast<Qt::Key>(c.toUpper().unicode());
      QTest::sendKeyEvent(QTest::Click, control->Widget(), key, QString(c), Qt::NoModifier);
    }
  }
}

void ReplaceText(TControl* control, std::string_view utf8) {
  QTest::keyClick(control->Widget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(control->Widget(), Qt::Key_Delete);
  TypeText(control, utf8);
}

void ClickControl(TControl* control) {
  QTest::mouseClick(control->Widget(), Qt::LeftButton);
}

void ClickListEntry(TListBox* list, int index) {
  auto* view = qobject_cast<QListWidget*>(list->Widget());
  ASSERT_NE(view, nullptr);
  QListWidgetItem* item = view->item(index);
  ASSERT_NE(item, nullptr) << "no list entry " << index;
  // The item is scrolled into view first so that its visual rectangle lies inside the viewport.
  // The click goes to the viewport, in the viewport's own coordinates.
  view->scrollToItem(item);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                    view->visualItemRect(item).center());
}

std::vector<AnsiString> ListEntries() {
  std::vector<AnsiString> entries;
  for (int i = 0; i < Form1->ListBox2->Count(); ++i) entries.push_back(Form1->ListBox2->Item(i));
  return entries;
}

bool ShowsColour(QRgb colour) {
  const QImage& picture = TPictureSeam::Picture(Form1->Image1);
  // The middle point is (w/2, h/2), which lies in WriteJpeg's bottom-right quadrant, since its top
  // and left test is y < h/2 and x < w/2.
  return Form1->Image1->HasPicture() &&
         Near(PixelAt(picture, picture.width() / 2, picture.height() / 2), colour);
}

TPlantFields ShownFields() {
  // The fields are read in the order Edit1, Edit2, Edit5, Edit6, Memo1, Edit4, mapped onto
  // TPlantFields.
  return {.LatinName = Form1->Edit1->Text(),
          .SlovakName = Form1->Edit2->Text(),
          .LatinFamily = Form1->Edit5->Text(),
          .SlovakFamily = Form1->Edit6->Text(),
          .Characteristics = Form1->Memo1->Text(),
          .FlowerColor = Form1->Edit4->Text()};
}

TPlantFields FieldsOf(const TPlantRecord& r) {
  return {.LatinName = r.LatinName.Text(),
          .SlovakName = r.SlovakName.Text(),
          .LatinFamily = r.LatinFamily.Text(),
          .SlovakFamily = r.SlovakFamily.Text(),
          .Characteristics = r.Characteristics.Text(),
          .FlowerColor = r.FlowerColor.Text()};
}

::testing::AssertionResult SameFields(const TPlantFields& a, const TPlantFields& b) {
  if (a.LatinName == b.LatinName && a.SlovakName == b.SlovakName &&
      a.LatinFamily == b.LatinFamily && a.SlovakFamily == b.SlovakFamily &&
      a.Characteristics == b.Characteristics && a.FlowerColor == b.FlowerColor)
    return ::testing::AssertionSuccess();
  // The failure message labels a as "shown" and b as "wanted", so callers pass the displayed
  // fields first.
  return ::testing::AssertionFailure()
         << "shown [" << a.LatinName << "|" << a.SlovakName << "|" << a.LatinFamily << "|"
         << a.SlovakFamily << "|" << a.Characteristics << "|" << a.FlowerColor << "], wanted ["
         << b.LatinName << "|" << b.SlovakName << "|" << b.LatinFamily << "|" << b.SlovakFamily
         << "|" << b.Characteristics << "|" << b.FlowerColor << "]";
}
