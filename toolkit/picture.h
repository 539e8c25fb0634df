// TImage: shows a picture file stretched over its whole area, proportions not kept,
// nearest-neighbour. The file is decoded when loaded, so damaged data fails the load.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "toolkit/controls.h"

// A picture file that could not be opened or decoded: "Cannot open file %s",
// "JPEG error #%d", ... (ASCII, the file name in Windows-1250 bytes).
class EPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JpegScratch;

// Loading a picture file into an image of a given size in device pixels: the part of
// TImage that needs no window. The image and the working memory are kept and reused from
// one load to the next.
class TPictureLoader {
 public:
  // Files larger than this are refused before they are read.
  static constexpr int64_t kMaxFileBytes = int64_t{64} * 1024 * 1024;

  TPictureLoader();
  ~TPictureLoader();
  TPictureLoader(const TPictureLoader&) = delete;
  TPictureLoader& operator=(const TPictureLoader&) = delete;

  // Loads `fileName` (Windows-1250 bytes: opened under its UTF-8 name, or under the raw
  // bytes where no file has that name), chosen by the extension after the last '.' without
  // regard to case (".jpg", ".jpeg"), and stretches it over targetSize device pixels; the
  // picture carries devicePixelRatio, so that a painter draws it 1:1 in device pixels. On
  // failure it raises EPictureError and keeps the previous picture.
  void Load(const AnsiString& fileName, QSize targetSize, qreal devicePixelRatio = 1.0);

  bool HasPicture() const { return !picture_.isNull(); }
  // Format_RGB32, targetSize of the last successful load.
  const QImage& Picture() const { return picture_; }

  // Of the last successful load: the scale the JPEG was decoded at (1, 2, 4 or 8 meaning
  // 1/1 ... 1/8) and the warnings the decoder ignored.
  int ScaleDenominator() const { return scaleDenominator_; }
  int Warnings() const { return warnings_; }

 private:
  void ReadFile(const AnsiString& fileName);

  QImage picture_;                   // shown
  QImage spare_;                     // decoded into, then swapped with picture_ on success
  std::unique_ptr<uint8_t[]> file_;  // the file as read, fileSize_ of fileCapacity_ bytes
  size_t fileCapacity_ = 0;
  size_t fileSize_ = 0;
  std::unique_ptr<JpegScratch> scratch_;
  int scaleDenominator_ = 0;
  int warnings_ = 0;
};

class TImage : public TControl {
 public:
  TImage(TForm* owner, std::string name, TBounds bounds);
  ~TImage() override;

  // Loads the picture file `fileName` (Windows-1250 bytes: opened under its UTF-8 name, or
  // under the raw bytes where no such file exists), chosen by its extension without regard
  // to case. On failure it raises EPictureError and keeps the previous picture.
  void LoadFromFile(const AnsiString& fileName);

  bool HasPicture() const;
  // What is drawn: the picture stretched to the control's size in device pixels.
  const QImage& Picture() const;

  void SetTransparent(bool transparent);
  bool Transparent() const;

 private:
  TPictureLoader loader_;
  bool transparent_ = false;
};
