// SPDX-License-Identifier: GPL-3.0-or-later
// Selecting a plant in the main window's list: the record becomes current, its fields are
// shown, and its photo from "Fotky" fills the picture, stretched; without a usable photo the
// notice comes, then the background picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QtTest/QTest>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/file_calls.h"

#include "data/plant_table.h"
#include "main_window/main_form.h"
#include "tests/support/deadline.h"
#include "tests/support/modal_boxes.h"
#include "tests/support/program_fixture.h"
#include "toolkit/ansi_text.h"
#include "toolkit/application.h"
#include "toolkit/picture.h"
#include "toolkit/picture_seam.h"

namespace {

namespace fs = std::filesystem;

// The Qt application exists before the first test, so that every ModalBoxRecorder's timer
// runs, the first test's included.
const auto* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new TestApplicationEnvironment);

constexpr int kWidth = 969, kHeight = 665;  // Image1, in logical pixels

// The quadrants of the photos (top left, top right, bottom left, bottom right) and the
// background picture: far from each other and from any mixture of two of them.
const QRgb kQuadrants[4] = {qRgb(230, 20, 20), qRgb(20, 200, 40), qRgb(30, 40, 220),
                            qRgb(240, 220, 30)};
const QRgb kBackground = qRgb(200, 120, 220);

AnsiString Ansi(const std::string& utf8) {
  return FromQString(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

// A plant with every field its own, its description two lines long.
TPlantFields PlantNamed(const AnsiString& slovak, const char* characteristics = nullptr) {
  return {.LatinName = Ansi("Rosa canina"),
          .SlovakName = slovak,
          .LatinFamily = Ansi("Rosaceae"),
          .SlovakFamily = Ansi("ružovité"),
          .Characteristics = characteristics != nullptr
                                 ? Ansi(characteristics)
                                 : Ansi("Ker s ostňami.\r\nKvitne v máji a v júni."),
          .FlowerColor = Ansi("ružová")};
}

QListWidget* List() {
  return static_cast<QListWidget*>(Form1->ListBox2->Widget());
}

// A mouse click on list entry i, as the user makes it.
void ClickEntry(int i) {
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                    List()->visualItemRect(List()->item(i)).center());
  QCoreApplication::processEvents();
}

qreal Ratio() {
  return Form1->Image1->Widget()->devicePixelRatioF();
}

QSize DeviceSize() {
  return QSize(qRound(kWidth * Ratio()), qRound(kHeight * Ratio()));
}

// What the control shows, in device pixels, once the picture loaded is decoded.
QImage Grab() {
  TPictureSeam::WaitUntilIdle(Form1->Image1);
  return Form1->Image1->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The whole picture, pixel by pixel: each shows its quadrant's colour, and no pixel shows a
// mixture (a smoothing stretch would blend the pixels along the midlines). Only the device
// pixels within one logical pixel of a midline may show either neighbour.
::testing::AssertionResult ShowsQuadrants(const QImage& image) {
  if (image.size() != DeviceSize())
    return ::testing::AssertionFailure() << "size " << image.width() << " x " << image.height();
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const qreal ratio = Ratio();
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    const qreal ly = (y + 0.5) / ratio;
    for (int x = 0; x < rgb.width(); ++x) {
      const qreal lx = (x + 0.5) / ratio;
      const QRgb seen = line[x] & 0xFFFFFF;
      const int quadrant = (ly < kHeight / 2.0 ? 0 : 2) + (lx < kWidth / 2.0 ? 0 : 1);
      const bool nearMidline =
          std::abs(lx - kWidth / 2.0) <= 1.0 || std::abs(ly - kHeight / 2.0) <= 1.0;
      bool ok = Near(seen, kQuadrants[quadrant]);
      if (!ok && nearMidline)
        for (QRgb c : kQuadrants) ok = ok || Near(seen, c);
      if (!ok)
        return ::testing::AssertionFailure() << "device pixel (" << x << ", " << y << ") shows "
                                             << std::hex << seen << ", not quadrant " << quadrant;
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ShowsOnly(const QImage& image, QRgb colour) {
  if (image.size() != DeviceSize())
    return ::testing::AssertionFailure() << "size " << image.width() << " x " << image.height();
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      if (!Near(line[x] & 0xFFFFFF, colour))
        return ::testing::AssertionFailure() << "device pixel (" << x << ", " << y << ") shows "
                                             << std::hex << (line[x] & 0xFFFFFF);
  }
  return ::testing::AssertionSuccess();
}

class RecordDisplay : public ProgramTest {
 protected:
  void WriteQuadrants(const std::string& name, int w = 320, int h = 240) const {
    WriteJpeg(name, w, h, kQuadrants[0], kQuadrants[1], kQuadrants[2], kQuadrants[3]);
  }
  void WriteBackground() const { WriteJpeg("pozadie.jpg", 128, 96, kBackground); }
};

// ---- A photo that exists ----------------------------------------------------------------

struct PhotoCase {
  const char* name;
  const char* slovak;  // UTF-8
  int width, height;   // of the photo; both halves multiples of 8, so each JPEG block is flat
};

void PrintTo(const PhotoCase& c, std::ostream* os) {
  *os << c.name;
}

class PhotoShown : public RecordDisplay, public ::testing::WithParamInterface<PhotoCase> {};

TEST_P(PhotoShown, StretchedOverTheWholePicture) {
  const PhotoCase& c = GetParam();
  const AnsiString slovak = Ansi(c.slovak);
  WriteDataFile({PlantNamed(slovak)});
  // On disk under its UTF-8 name.
  WriteQuadrants(std::string("Fotky/") + c.slovak + ".jpg", c.width, c.height);
  WriteBackground();
  ModalBoxRecorder boxes;
  Start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget(), Deadline()));
  EXPECT_EQ(List()->item(0)->text(), QString::fromUtf8(c.slovak));
  ClickEntry(0);

  EXPECT_TRUE(boxes.Records().empty()) << boxes.Records()[0].text.toStdString();
  EXPECT_EQ(CurrentRecord, 1);
  EXPECT_EQ(Form1->ListBox2->ItemIndex(), 0);
  EXPECT_TRUE(SameFields(ShownFields(), PlantNamed(slovak)));
  EXPECT_EQ(static_cast<QLineEdit*>(Form1->Edit2->Widget())->text(), QString::fromUtf8(c.slovak));
  ASSERT_TRUE(Form1->Image1->HasPicture());
  EXPECT_EQ(TPictureSeam::Picture(Form1->Image1).size(), DeviceSize());
  EXPECT_TRUE(ShowsQuadrants(TPictureSeam::Picture(Form1->Image1)));
  const QImage shown = Grab();
  EXPECT_TRUE(ShowsQuadrants(shown));
  // Drawn 1:1 in device pixels.
  EXPECT_EQ(shown, TPictureSeam::Picture(Form1->Image1).convertToFormat(QImage::Format_RGB32));
  SaveScreenshot(Form1->Widget(), std::string("selected_") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Photos, PhotoShown,
                         ::testing::Values(PhotoCase{"Plain", "Astra", 320, 240},
                                           PhotoCase{"Diacritics", "Ruža šípová", 320, 240},
                                           PhotoCase{"DotsInTheName", "Sv. Ján bodkovaný", 96, 64},
                                           PhotoCase{"LargerThanThePicture", "Ľalia zlatohlavá",
                                                     2048, 1408}),
                         [](const auto& p) { return std::string(p.param.name); });

// A file cut off in its image data shows the rows that could be decoded, without a notice.
TEST_F(RecordDisplay, CutOffPhotoShowsTheRowsDecodedWithoutANotice) {
  WriteDataFile({PlantNamed("Astra")});
  WriteQuadrants("Fotky/Astra.jpg");
  const std::string whole = ReadFile("Fotky/Astra.jpg");
  WriteFile("Fotky/Astra.jpg", whole.substr(0, whole.size() * 2 / 5));
  WriteBackground();
  ModalBoxRecorder boxes;
  Start();
  ClickEntry(0);
  EXPECT_TRUE(boxes.Records().empty());
  ASSERT_TRUE(Form1->Image1->HasPicture());
  const QImage shown = Grab();
  const qreal r = Ratio();
  EXPECT_TRUE(Near(PixelAt(shown, int(20 * r), int(20 * r)), kQuadrants[0]));
  EXPECT_TRUE(Near(PixelAt(shown, int(940 * r), int(20 * r)), kQuadrants[1]));
  EXPECT_FALSE(Near(PixelAt(shown, int(940 * r), int(650 * r)), kQuadrants[3], 60));
  EXPECT_FALSE(Near(PixelAt(shown, int(940 * r), int(650 * r)), kBackground, 60));
}

// ---- No usable photo ------------------------------------------------------------------

class NoPhoto;

struct NoPhotoCase {
  const char* name;
  std::string slovak;                        // Windows-1250 bytes, as stored
  std::function<void(const NoPhoto&)> make;  // the files beside the background
};

void PrintTo(const NoPhotoCase& c, std::ostream* os) {
  *os << c.name;
}

class NoPhoto : public RecordDisplay, public ::testing::WithParamInterface<NoPhotoCase> {
 public:
  // For the cases' file makers.
  using RecordDisplay::Dir;
  using RecordDisplay::ReadFile;
  using RecordDisplay::WriteFile;
  using RecordDisplay::WriteQuadrants;
};

TEST_P(NoPhoto, AllFieldsThenTheNoticeThenTheBackground) {
  const NoPhotoCase& c = GetParam();
  const TPlantFields plant = PlantNamed(c.slovak);
  WriteDataFile({plant});
  WriteBackground();
  c.make(*this);

  struct Moment {
    bool fieldsShown = false, pictureEmpty = false, centred = false;
  };
  std::vector<Moment> moments;
  ModalBoxRecorder boxes;
  boxes.ExpectBox();  // the notice
  boxes.Inspect = [&](QWidget* box) {
    Moment m;
    m.fieldsShown = SameFields(ShownFields(), plant);
    m.pictureEmpty = !Form1->Image1->HasPicture();
    const QPoint offset = box->frameGeometry().center() -
                          QGuiApplication::primaryScreen()->availableGeometry().center();
    m.centred = offset.manhattanLength() <= 2;
    moments.push_back(m);
    if (std::string(c.name) == "NoFile") SaveScreenshot(box, "notice");
  };
  Start();
  ClickEntry(0);

  ASSERT_EQ(boxes.Records().size(), 1u);
  const ModalBoxRecord& notice = boxes.Records()[0];
  EXPECT_EQ(notice.text, QString::fromUtf8("Tento záznam nemá priradenú fotografiu"));
  EXPECT_EQ(notice.icon, QMessageBox::NoIcon);
  EXPECT_EQ(notice.buttons, QStringList{"OK"});
  EXPECT_EQ(notice.caption, ToQString(Application->Title()));
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_TRUE(moments[0].fieldsShown);
  EXPECT_TRUE(moments[0].pictureEmpty);
  EXPECT_TRUE(moments[0].centred);

  // Then the background, over the whole picture: nothing the name reaches is shown.
  ASSERT_TRUE(Form1->Image1->HasPicture());
  EXPECT_TRUE(ShowsOnly(TPictureSeam::Picture(Form1->Image1), kBackground));
  EXPECT_TRUE(ShowsOnly(Grab(), kBackground));
  EXPECT_TRUE(SameFields(ShownFields(), plant));
  EXPECT_EQ(CurrentRecord, 1);
  EXPECT_TRUE(Form1->Button2->Enabled());
  EXPECT_TRUE(Form1->Upravizznam1->Enabled());
  if (std::string(c.name) == "NoFile") SaveScreenshot(Form1->Widget(), "after_notice");
}

void NothingMore(const NoPhoto&) {}

INSTANTIATE_TEST_SUITE_P(
    Files, NoPhoto,
    ::testing::Values(
        NoPhotoCase{"NoFile", Ansi("Mak vlčí"),
                    [](const NoPhoto& test) { test.WriteQuadrants("Fotky/Astra.jpg"); }},
        NoPhotoCase{"NoPhotoFolder", "Mak", NothingMore},
        NoPhotoCase{"TextNamedLikeAPhoto", "Mak",
                    [](const NoPhoto& test) {
                      test.WriteFile("Fotky/Mak.jpg", "Mak vlci: not a picture\n");
                    }},
        NoPhotoCase{"EmptyFile", "Mak",
                    [](const NoPhoto& test) { test.WriteFile("Fotky/Mak.jpg", ""); }},
        NoPhotoCase{"HeaderCutShort", "Mak",
                    [](const NoPhoto& test) {
                      test.WriteQuadrants("Fotky/Mak.jpg");
                      test.WriteFile("Fotky/Mak.jpg",
                                     test.ReadFile("Fotky/Mak.jpg").substr(0, 100));
                    }},
        NoPhotoCase{
            "FolderNamedLikeAPhoto", "Mak",
            [](const NoPhoto& test) { fs::create_directories(test.Dir() / "Fotky" / "Mak.jpg"); }},
        // Letters that differ in more than their case are other letters; a photo spelled
        // as the name but broken is that plant's photo even beside one spelled otherwise.
        NoPhotoCase{"OtherLettersNotJustOtherCase", Ansi("Mak vlčí"),
                    [](const NoPhoto& test) {
                      test.WriteQuadrants("Fotky/MAK VLCI.JPG");
                      test.WriteQuadrants("Fotky/Mak vlčí.jpe");
                      test.WriteQuadrants("Fotky/Mak vlčí .jpg");
                      test.WriteQuadrants("Fotky/Mak vlčí .jpeg");
                    }},
        NoPhotoCase{"BrokenExactSpellingBesideAnotherCase", "Mak",
                    [](const NoPhoto& test) {
                      test.WriteFile("Fotky/Mak.jpg", "not a picture");
                      test.WriteQuadrants("Fotky/MAK.JPG");
                    }},
        NoPhotoCase{"OtherCaseOutsideThePhotoFolder", "Mak",
                    [](const NoPhoto& test) {
                      test.WriteQuadrants("MAK.JPG");
                      test.WriteQuadrants("fotky/MAK.JPG");
                    }},
        // A "/" would lead out of the folder, or into one below it; a NUL would cut the name
        // short. A real photo waits at each place such a name would reach.
        NoPhotoCase{"SlashLeadsUpwards", "../Mak",
                    [](const NoPhoto& test) {
                      test.WriteQuadrants("Mak.jpg");
                      fs::create_directories(test.Dir() / "Fotky");
                    }},
        NoPhotoCase{"SlashLeadsDownwards", "kvety/Mak",
                    [](const NoPhoto& test) { test.WriteQuadrants("Fotky/kvety/Mak.jpg"); }},
        NoPhotoCase{"NulByte", std::string("Mak\0.jpg", 8),
                    [](const NoPhoto& test) {
                      test.WriteQuadrants("Fotky/Mak");
                      test.WriteQuadrants("Fotky/Mak.jpg");
                    }}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- A photo whose file name differs in case ---------------------------------------------

// Photo names are compared without regard to the case of their letters, ASCII and every
// letter with a diacritic: the file whose name matches is shown, without a notice. The name's
// own spelling wins; of several others the first in byte order is taken.
struct CaseCase {
  const char* name;
  const char* slovak;                                // UTF-8
  std::vector<std::pair<std::string, QRgb>> photos;  // file names as bytes on disk
  QRgb shown;
};

void PrintTo(const CaseCase& c, std::ostream* os) {
  *os << c.name;
}

const QRgb kRed = qRgb(220, 30, 30), kGreen = qRgb(30, 200, 40), kBlue = qRgb(30, 40, 220);

const CaseCase kCaseCases[] = {
    {"AllCapitals", "Ruža šípová", {{"RUŽA ŠÍPOVÁ.JPG", kRed}}, kRed},
    {"ExtensionInCapitals", "Ruža šípová", {{"Ruža šípová.JPG", kRed}}, kRed},
    {"SmallFirstLetter", "Ruža šípová", {{"ruža šípová.jpg", kRed}}, kRed},
    {"EverySlovakLetterTheOtherCase",
     "áäčďéíĺľňóôŕšťúýž ÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ",
     {{"ÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ áäčďéíĺľňóôŕšťúýž.Jpg", kRed}},
     kRed},
    {"RawWindows1250Name",
     "Ruža",
     {{"RU\x8E"
       "A.JPG",
       kRed}},
     kRed},
    {"ExactSpellingWins",
     "Mak",
     {{"MAK.jpg", kRed}, {"Mak.jpg", kGreen}, {"mak.JPG", kBlue}},
     kGreen},
    {"FirstInByteOrderOfTheOthers", "Mak", {{"mak.JPG", kBlue}, {"MAK.jpg", kRed}}, kRed},
    // ".jpeg" where no ".jpg" is: as spelled first, then in another case.
    {"JpegExtension", "Lipa malolistá", {{"Lipa malolistá.jpeg", kRed}}, kRed},
    {"JpegExtensionInCapitals", "Lipa malolistá", {{"LIPA MALOLISTÁ.JPEG", kRed}}, kRed},
    {"JpegSpelledBesideJpegInCapitals",
     "Lipa",
     {{"LIPA.JPEG", kBlue}, {"Lipa.jpeg", kGreen}},
     kGreen},
    {"JpgInAnotherCaseBeforeJpeg", "Mak", {{"Mak.jpeg", kRed}, {"MAK.JPG", kGreen}}, kGreen},
    // Letters and their marks decomposed (NFD), as some systems write file names.
    {"DecomposedLetters", "Ruža šípová", {{"Ruz\u030Ca s\u030Ci\u0301pova\u0301.jpg", kRed}}, kRed},
    {"DecomposedLettersInCapitals",
     "Ľalia zlatohlavá",
     {{"L\u030CALIA ZLATOHLAVA\u0301.JPG", kBlue}},
     kBlue},
    {"DecomposedLettersWithJpeg", "Čerešňa", {{"C\u030Ceres\u030Cn\u030Ca.jpeg", kGreen}}, kGreen},
};

class PhotoOfAnotherCase : public RecordDisplay, public ::testing::WithParamInterface<CaseCase> {};

TEST_P(PhotoOfAnotherCase, IsShownWithoutANotice) {
  const CaseCase& c = GetParam();
  WriteDataFile({PlantNamed(Ansi(c.slovak))});
  for (const auto& [file, colour] : c.photos) WriteJpeg("Fotky/" + file, 64, 48, colour);
  WriteBackground();
  ModalBoxRecorder boxes;
  Start();
  ClickEntry(0);
  EXPECT_TRUE(boxes.Records().empty()) << boxes.Records()[0].text.toStdString();
  EXPECT_TRUE(ShowsColour(c.shown));
  EXPECT_TRUE(SameFields(ShownFields(), PlantNamed(Ansi(c.slovak))));
}

INSTANTIATE_TEST_SUITE_P(Names, PhotoOfAnotherCase, ::testing::ValuesIn(kCaseCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Without "pozadie.jpg" as well: the notice, then the error box; the picture stays as it was.
TEST_F(RecordDisplay, BackgroundMissingTooGivesTheErrorBoxAndKeepsThePicture) {
  WriteDataFile({PlantNamed("Astra"), PlantNamed("Mak")});
  WriteQuadrants("Fotky/Astra.jpg");
  ModalBoxRecorder boxes;
  Start();

  const auto expectNoticeThenError = [&] {
    ASSERT_EQ(boxes.Records().size(), 2u);
    EXPECT_EQ(boxes.Records()[0].text, QString::fromUtf8("Tento záznam nemá priradenú fotografiu"));
    EXPECT_EQ(boxes.Records()[0].icon, QMessageBox::NoIcon);
    const ModalBoxRecord& error = boxes.Records()[1];
    EXPECT_EQ(error.text, "Cannot open file pozadie.jpg.");
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.caption, ToQString(Application->Title()));
    EXPECT_EQ(error.buttons, QStringList{"OK"});
    boxes.Clear();
  };

  // Nothing shown yet: nothing is shown after.
  boxes.ExpectBoxes(2);  // the notice, then the error
  ClickEntry(1);
  expectNoticeThenError();
  EXPECT_FALSE(Form1->Image1->HasPicture());
  EXPECT_EQ(CurrentRecord, 2);
  EXPECT_TRUE(SameFields(ShownFields(), PlantNamed("Mak")));

  ClickEntry(0);
  EXPECT_TRUE(boxes.Records().empty());
  ASSERT_TRUE(ShowsQuadrants(TPictureSeam::Picture(Form1->Image1)));
  const QImage before = TPictureSeam::Picture(Form1->Image1).copy();

  boxes.ExpectBoxes(2);  // the notice, then the error
  ClickEntry(1);
  expectNoticeThenError();
  EXPECT_EQ(TPictureSeam::Picture(Form1->Image1), before);
  EXPECT_TRUE(ShowsQuadrants(Grab()));
  EXPECT_TRUE(SameFields(ShownFields(), PlantNamed("Mak")));
  EXPECT_EQ(CurrentRecord, 2);
}

// ---- The steps' effects ---------------------------------------------------------------

TEST_F(RecordDisplay, SelectionMakesTheRecordCurrentAndEnablesTheEditCommands) {
  const std::vector<TPlantFields> plants = {PlantNamed("Astra"), PlantNamed("Mak", ""),
                                            PlantNamed("Ruža"_ansi, "Jeden riadok.")};
  WriteDataFile(plants);
  WriteQuadrants("Fotky/Astra.jpg");
  WriteBackground();
  ModalBoxRecorder boxes;
  boxes.ExpectBoxes(2);  // "Mak" and "Ruža" have no photo
  Start();
  EXPECT_FALSE(Form1->Button2->Enabled());
  EXPECT_FALSE(Form1->Upravizznam1->Enabled());

  // The record with the long description first, so that the empty one must clear it.
  for (int i : {0, 1, 2, 0}) {
    SCOPED_TRACE(i);
    // The edit commands as the edit dialog may leave them.
    Form1->Button2->SetEnabled(false);
    Form1->Upravizznam1->SetEnabled(false);
    ClickEntry(i);
    EXPECT_EQ(CurrentRecord, i + 1);
    EXPECT_EQ(Form1->ListBox2->ItemIndex(), i);
    EXPECT_TRUE(Form1->Button2->Enabled());
    EXPECT_TRUE(Form1->Upravizznam1->Enabled());
    EXPECT_TRUE(SameFields(ShownFields(), plants[size_t(i)]));
  }
  EXPECT_EQ(boxes.Records().size(), 2u);  // "Mak" and "Ruža" have no photo
}

TEST_F(RecordDisplay, ArrowKeysShowEachEntryReached) {
  const std::vector<TPlantFields> plants = {PlantNamed("Astra"), PlantNamed("Kosatec", ""),
                                            PlantNamed("Mak"), PlantNamed("Ruža"_ansi)};
  WriteDataFile(plants);
  WriteBackground();
  WriteQuadrants("Fotky/Mak.jpg");
  ModalBoxRecorder boxes;
  boxes.ExpectBoxes(3);  // the entries without a photo: Astra, Kosatec, Ruža
  Start();
  ClickEntry(0);
  List()->setFocus();
  const struct {
    Qt::Key key;
    int record;
  } steps[] = {{Qt::Key_Down, 2}, {Qt::Key_Down, 3}, {Qt::Key_Down, 4}, {Qt::Key_Up, 3}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.record);
    QTest::keyClick(List(), s.key);
    Pump();
    EXPECT_EQ(CurrentRecord, s.record);
    EXPECT_TRUE(SameFields(ShownFields(), plants[size_t(s.record - 1)]));
  }
  // Back on "Mak": its photo.
  EXPECT_TRUE(ShowsQuadrants(TPictureSeam::Picture(Form1->Image1)));
  // One notice for each entry reached that has no photo: Astra, Kosatec, Ruža.
  EXPECT_EQ(boxes.Records().size(), 3u);
}

// While one photo is shown, the next one in the direction the selection moves is decoded
// ahead, so that the key to it finds it decoded; going back finds the ones kept.
TEST_F(RecordDisplay, TheNextPhotoInTheDirectionOfTravelIsDecodedAhead) {
  const QRgb colours[] = {kRed, kGreen, kBlue, qRgb(200, 200, 30)};
  const char* names[] = {"Astra", "Kosatec", "Mak", "Ruža"};
  std::vector<TPlantFields> plants;
  for (int i = 0; i < 4; ++i) {
    plants.push_back(PlantNamed(Ansi(names[i])));
    WriteJpeg(std::string("Fotky/") + names[i] + ".jpg", 64, 48, colours[i]);
  }
  WriteDataFile(plants);
  WriteBackground();
  ModalBoxRecorder boxes;
  Start();
  const TPictureLoader& loader = TPictureSeam::Loader(Form1->Image1);
  const struct {
    int key;  // 0: a click on entry `entry`
    int entry;
    int decodes;  // after it, the one ahead included
  } steps[] = {
      {0, 2, 2},             // Mak, and Ruža ahead
      {Qt::Key_Up, 1, 4},    // Kosatec decoded now, and Astra ahead: upwards now
      {Qt::Key_Up, 0, 4},    // Astra from what was decoded ahead; nothing above it
      {Qt::Key_Down, 1, 5},  // Kosatec kept; Mak ahead again: three pictures are kept
  };
  List()->setFocus();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.entry);
    if (s.key == 0) {
      ClickEntry(s.entry);
    } else {
      QTest::keyClick(List(), Qt::Key(s.key));
      Pump();
    }
    WaitForPictures();
    EXPECT_EQ(CurrentRecord, s.entry + 1);
    EXPECT_TRUE(ShowsColour(colours[s.entry]));
    EXPECT_EQ(loader.Decodes(), s.decodes);
  }
  EXPECT_TRUE(boxes.Records().empty());
}

// ---- The photos ahead, from the photo folder's index -------------------------------------

// The paths the window's thread gives the calls that look at a folder or a file without opening
// it (stat, opendir) while `recording`; other threads' calls pass unrecorded.
struct LookingCalls {
  std::thread::id windowThread;
  bool recording = false;
  std::vector<std::string> paths;
} looking;

void Record(const char* path) {
  if (looking.recording && std::this_thread::get_id() == looking.windowThread)
    looking.paths.emplace_back(path);
}

class PhotosAhead : public RecordDisplay {
 protected:
  void SetUp() override {
    RecordDisplay::SetUp();
    looking = LookingCalls{std::this_thread::get_id(), false, {}};
    sys::FileCalls calls = sys::SystemCalls();
    calls.Stat = [](const char* path, struct stat* st) {
      Record(path);
      return sys::SystemCalls().Stat(path, st);
    };
    calls.Opendir = [](const char* path) {
      Record(path);
      return sys::SystemCalls().Opendir(path);
    };
    sys::Calls = calls;  // before the picture's worker starts
  }
  void TearDown() override {
    RecordDisplay::TearDown();  // the forms gone, the picture's worker joined
    sys::Calls = sys::SystemCalls();
  }
  // The paths looked at on the window's thread by a click on entry `index`.
  static std::vector<std::string> LookedAtByClick(int index) {
    looking.paths.clear();
    looking.recording = true;
    ClickEntry(index);
    looking.recording = false;
    return looking.paths;
  }
};

// A selection looks at the photo folder and at the selected plant's photo only, however many
// entries follow it: the photos decoded ahead are found in the folder's index. A photo put into
// the folder meanwhile is found at the next selection.
TEST_F(PhotosAhead, AreFoundInTheFolderIndexWithoutLookingAtTheirFiles) {
  constexpr int kPlants = 40;
  std::vector<TPlantFields> plants;
  char name[32];
  for (int n = 1; n <= kPlants; ++n) {
    std::snprintf(name, sizeof name, "Rastlina %02d", n);
    plants.push_back(PlantNamed(name));
  }
  WriteDataFile(plants);
  WriteJpeg("Fotky/Rastlina 01.jpg", 64, 48, kRed);
  WriteJpeg("Fotky/Rastlina 30.jpg", 64, 48, kBlue);
  for (int n = 1; n <= 100; ++n) {
    std::snprintf(name, sizeof name, "Fotky/IMG_%04d.jpg", n);
    WriteFile(name, "x");
  }
  WriteBackground();
  ModalBoxRecorder boxes;
  Start();
  List()->setFocus();
  const TPictureLoader& loader = TPictureSeam::Loader(Form1->Image1);

  for (const std::string& path : LookedAtByClick(0))
    EXPECT_TRUE(path == "Fotky" || path == "Fotky/Rastlina 01.jpg") << path;
  WaitForPictures();
  EXPECT_TRUE(ShowsColour(kRed));
  EXPECT_EQ(loader.Decodes(), 2) << "Rastlina 30's photo decoded ahead";

  WriteJpeg("Fotky/RASTLINA 02.JPG", 64, 48, kGreen);
  for (const std::string& path : LookedAtByClick(1))
    EXPECT_TRUE(path == "Fotky" || path == "Fotky/Rastlina 02.jpg") << path;
  WaitForPictures();
  EXPECT_TRUE(ShowsColour(kGreen));
  EXPECT_TRUE(boxes.Records().empty());
}

}  // namespace
