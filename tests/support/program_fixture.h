// A fresh working folder for each test, the program's real start sequence in it, and the
// forms torn down afterwards, so that one test program can start the program many times.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRgb>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/plant_record.h"

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The start: the toolkit initialised, the four forms created (the main form's creation
  // loads "Zoznam"), then the main form shown as the message loop would show it.
  void Start();
  // Only the creation, before the main form is first shown.
  void CreateOnly();

  const std::filesystem::path& Dir() const { return dir_; }
  void WriteFile(std::string_view name, std::string_view bytes) const;
  std::string ReadFile(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // "Zoznam" holding these records, in this order.
  void WriteDataFile(const std::vector<TPlantFields>& records) const;
  // A baseline JPEG (made with cjpeg) of w x h whose four quadrants have the given colours:
  // top left, top right, bottom left, bottom right.
  void WriteJpeg(std::string_view name, int w, int h, QRgb topLeft, QRgb topRight, QRgb bottomLeft,
                 QRgb bottomRight) const;
  void WriteJpeg(std::string_view name, int w, int h, QRgb colour) const {
    WriteJpeg(name, w, h, colour, colour, colour, colour);
  }

  // Lets queued events run.
  static void Pump(int milliseconds = 0);

 private:
  std::filesystem::path dir_;
  std::filesystem::path oldDir_;
};

// A few records used by many tests (Windows-1250 texts).
TPlantFields Plant(std::string_view slovakName, std::string_view latinName = "Planta",
                   std::string_view characteristics = "");

// The colour of a grabbed image at a point, as 0xRRGGBB.
QRgb PixelAt(const QImage& image, int x, int y);

// Whether two colours are within `tolerance` of each other in each channel (JPEG is lossy).
bool Near(QRgb a, QRgb b, int tolerance = 24);

// When RASTLINY_SCREENSHOTS names a folder, saves the widget's picture there as <name>.png.
void SaveScreenshot(class QWidget* widget, const std::string& name);
