// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh working folder for each test, the program's real start sequence in it, and the
// forms torn down afterwards, so that one test program can start the program many times.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRgb>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/plant_record.h"
#include "tests/support/modal_boxes.h"
#include "tests/support/table_file.h"
#include "tests/support/temp_dir.h"

class TControl;
class TForm;
class TListBox;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The start: the toolkit initialised, the four forms created (the main form's creation
  // loads "Zoznam"), then the main form shown as the message loop would show it.
  void Start();
  // Only the creation, before the main form is first shown.
  void CreateOnly();

  const std::filesystem::path& Dir() const { return folder_->Path(); }
  void WriteFile(std::string_view name, std::string_view bytes) const;
  std::string ReadFile(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // "Zoznam" holding these records, in this order.
  void WriteDataFile(const std::vector<TPlantFields>& records) const;
  // A baseline JPEG (made with cjpeg, tests/fixtures/jpeg_fixtures.h) of w x h whose four quadrants
  // have the given colours: top left, top right, bottom left, bottom right.
  void WriteJpeg(std::string_view name, int w, int h, QRgb topLeft, QRgb topRight, QRgb bottomLeft,
                 QRgb bottomRight) const;
  void WriteJpeg(std::string_view name, int w, int h, QRgb colour) const {
    WriteJpeg(name, w, h, colour, colour, colour, colour);
  }

  // Lets queued events run.
  static void Pump();
  // Lets events run until the condition holds, at most Deadline(deadlineMs) (deadline.h: the
  // build's time factor scales it); whether it came to hold.
  static bool WaitUntil(const std::function<bool()>& condition, int deadlineMs = 5000);
  // Waits until the form's window is on the screen and the events its showing queued have run;
  // the deadline as WaitUntil's.
  static bool WaitUntilShown(const TForm* form, int deadlineMs = 5000);

  // Runs the program's real message loop (Application->Run) with the steps run from it, one
  // event after the other. `ended` tells whether the loop ended by itself, that is, whether
  // the program ended; a guard ends it after Deadline(guardMs) otherwise, so that no test hangs.
  struct LoopResult {
    int stepsRun = 0;
    bool ended = false;
  };
  static LoopResult RunProgram(const std::vector<std::function<void()>>& steps,
                               int guardMs = 20000);

 private:
  std::unique_ptr<TempDir> folder_;
  std::filesystem::path oldDir_;
};

// A gtest environment that makes the Qt application before the first test.
class TestApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureTestApplication(); }
};

// A ProgramTest whose every modal box is answered and recorded, from SetUp to TearDown.
class ProgramWithBoxesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    EnsureTestApplication();
    boxes_ = std::make_unique<ModalBoxRecorder>();
  }
  void TearDown() override {
    ProgramTest::TearDown();
    boxes_.reset();
  }
  ModalBoxRecorder& Boxes() { return *boxes_; }

 private:
  std::unique_ptr<ModalBoxRecorder> boxes_;
};

// A few records used by many tests (Windows-1250 texts).
TPlantFields Plant(std::string_view slovakName, std::string_view latinName = "Planta",
                   std::string_view characteristics = "");

// The colour of a grabbed image at a point, as 0xRRGGBB.
QRgb PixelAt(const QImage& image, int x, int y);

// Whether two colours are within `tolerance` of each other in each channel (JPEG is lossy).
bool Near(QRgb a, QRgb b, int tolerance = 24);

// Runs one test of this test program in a child process as the unprivileged user 65534 when
// we are root, so that file permissions apply. The child finds RASTLINY_UNPRIVILEGED=1 in its
// environment (the test itself skips without it, see RunsAsUnprivilegedChild) and works in a
// folder of its own, made for it under the temporary folder (TMPDIR, else /tmp), which is also
// its HOME and TMPDIR; that folder must be reachable by the user. `passed` is true when exactly
// that one test ran and passed.
struct UnprivilegedRun {
  bool passed = false;
  std::string output;  // the child's gtest output, for the failure message
};
UnprivilegedRun RunTestUnprivileged(const std::string& fullTestName);
// Whether this process is the child RunTestUnprivileged started.
bool RunsAsUnprivilegedChild();

// When RASTLINY_SCREENSHOTS names a folder, saves the widget's picture there as <name>.png.
void SaveScreenshot(class QWidget* widget, const std::string& name);

// Driving the forms as the user does: key events into a control's widget, mouse clicks on it.
// Gives an edit or memo the focus and types UTF-8 text into it, one key event per character;
// "\n" is the Enter key.
void TypeText(TControl* control, std::string_view utf8);
// Selects the whole text of an edit or memo (Ctrl+A), deletes it and types utf8 instead.
void ReplaceText(TControl* control, std::string_view utf8);
// A left click in the middle of a control's widget, e.g. a button.
void ClickControl(TControl* control);
// A left click on entry `index` of a list box, scrolled into view first.
void ClickListEntry(TListBox* list, int index);

// The main window's list: the texts of its entries, top to bottom.
std::vector<AnsiString> ListEntries();
// Whether the main window's picture shows `colour` (within Near's tolerance) at its middle.
bool ShowsColour(QRgb colour);
// The six detail controls of the main window, in the order of TPlantFields.
TPlantFields ShownFields();
// The six texts of a record.
TPlantFields FieldsOf(const TPlantRecord& r);
// All six fields equal; on failure the message names both sets of fields.
::testing::AssertionResult SameFields(const TPlantFields& a, const TPlantFields& b);
