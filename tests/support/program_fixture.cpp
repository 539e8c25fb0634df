#include "tests/support/program_fixture.h"

#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "data/plant_table.h"
#include "main_window/main_form.h"
#include "main_window/startup.h"
#include "toolkit/application.h"

namespace fs = std::filesystem;

void ProgramTest::SetUp() {
  oldDir_ = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "rastliny-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  fs::current_path(dir_);
  ResetTable();
}

void ProgramTest::TearDown() {
  Application->DestroyForms();
  Pump();
  ResetTable();
  fs::current_path(oldDir_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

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

void ProgramTest::WriteFile(std::string_view name, std::string_view bytes) const {
  const fs::path path = dir_ / fs::path(std::string(name));
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string ProgramTest::ReadFile(std::string_view name) const {
  std::ifstream in(dir_ / fs::path(std::string(name)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ProgramTest::Exists(std::string_view name) const {
  return fs::exists(fs::symlink_status(dir_ / fs::path(std::string(name))));
}

void ProgramTest::WriteDataFile(const std::vector<TPlantFields>& records) const {
  std::string bytes;
  for (const TPlantFields& f : records) {
    TPlantRecord r{};
    StoreFields(r, f);
    const auto b = RecordBytes(r);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  WriteFile("Zoznam", bytes);
}

void ProgramTest::WriteJpeg(std::string_view name, int w, int h, QRgb topLeft, QRgb topRight,
                            QRgb bottomLeft, QRgb bottomRight) const {
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb c =
          y < h / 2 ? (x < w / 2 ? topLeft : topRight) : (x < w / 2 ? bottomLeft : bottomRight);
      ppm += static_cast<char>(qRed(c));
      ppm += static_cast<char>(qGreen(c));
      ppm += static_cast<char>(qBlue(c));
    }
  const fs::path ppmPath = dir_ / "fixture.ppm";
  {
    std::ofstream out(ppmPath, std::ios::binary);
    out << ppm;
  }
  const fs::path target = dir_ / fs::path(std::string(name));
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/usr/bin/cjpeg", "cjpeg", "-quality", "95", "-sample", "1x1", "-outfile", target.c_str(),
          ppmPath.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cjpeg failed for " << name;
  fs::remove(ppmPath);
}

void ProgramTest::Pump(int milliseconds) {
  QCoreApplication::processEvents();
  if (milliseconds > 0) QTest::qWait(milliseconds);
  QCoreApplication::processEvents();
}

TPlantFields Plant(std::string_view slovakName, std::string_view latinName,
                   std::string_view characteristics) {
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
  return image.pixel(x, y) & 0xFFFFFF;
}

bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

void SaveScreenshot(QWidget* widget, const std::string& name) {
  const char* folder = std::getenv("RASTLINY_SCREENSHOTS");
  if (folder == nullptr || *folder == '\0') return;
  fs::create_directories(folder);
  widget->grab().save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()));
}
