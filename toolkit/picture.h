// TImage: shows a picture file stretched over its whole area, proportions not kept,
// nearest-neighbour. The file is decoded when loaded, so damaged data fails the load.
#pragma once

#include <QImage>
#include <stdexcept>

#include "toolkit/controls.h"

// A picture file that could not be opened or decoded: "Cannot open file %s",
// "JPEG error #%d", ... (ASCII, the file name in Windows-1250 bytes).
class EPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

 private:
  struct Impl;
  Impl* impl_;
};
