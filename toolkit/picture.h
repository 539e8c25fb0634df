// TImage: shows a picture file stretched over its whole area, proportions not kept,
// nearest-neighbour. Loading reads the file and checks all that can be checked without
// decoding it, so a file that cannot be shown fails the load; the picture is decoded when it
// is first drawn, at the control's size in device pixels, and a file loaded over it before
// then is never decoded. The last few pictures decoded are kept, so that going back to one
// draws it at once.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QImage>
#include <QSize>
#include <cstdint>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

#include "toolkit/controls.h"

// A picture file that could not be opened or decoded: "Cannot open file %s",
// "JPEG error #%d", ... (ASCII, the file name in Windows-1250 bytes).
class EPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JpegScratch;

// Loading a picture file and decoding it into an image of a given size in device pixels: the
// part of TImage that needs no window. The file's bytes, the working memory and the image are
// kept and reused from one load to the next.
class TPictureLoader {
 public:
  // Files larger than this are refused before they are read.
  static constexpr int64_t kMaxFileBytes = int64_t{64} * 1024 * 1024;
  // The pictures kept for revisits: the one shown and the two before it, so that going back
  // one or two plants draws at once, and no more than kMaxKeptBytes of pixels together (three
  // of the main window's 969 x 665 device pixels take 7.7 MB, at twice the device pixels 31 MB).
  // Few, so that browsing stays within a few MB of what one photo takes.
  static constexpr size_t kDefaultKeptPictures = 3;
  static constexpr size_t kMaxKeptBytes = size_t{32} * 1024 * 1024;
  // A file buffer larger than this is given back when the next file no longer needs it,
  // rather than kept for the file after.
  static constexpr size_t kKeptFileBufferBytes = size_t{16} * 1024 * 1024;

  // keptPictures: how many pictures are kept for revisits; 0 keeps none.
  explicit TPictureLoader(size_t keptPictures = kDefaultKeptPictures);
  ~TPictureLoader();
  TPictureLoader(const TPictureLoader&) = delete;
  TPictureLoader& operator=(const TPictureLoader&) = delete;

  // Reads `fileName` (Windows-1250 bytes: opened under its UTF-8 name, or under the raw
  // bytes where no file has that name), chosen by the extension after the last '.' without
  // regard to case (".jpg", ".jpeg"), and checks its header and every bound of the decoder
  // (CheckJpegHeader). It becomes the file that Decode draws. On failure it raises
  // EPictureError and keeps the file and the picture before it.
  void Open(const AnsiString& fileName);
  bool HasFile() const { return generation_ != 0; }

  // Makes Picture() the opened file stretched over targetSize device pixels, carrying
  // devicePixelRatio so that a painter draws it 1:1 in device pixels: at once when it is that
  // picture already or was decoded at that size before and kept (a file counts as the same
  // while its device, inode, size, modification and change times are), else decoded now. Never
  // throws. False when the decode failed: the picture then shows what was decoded and mid-grey
  // below it, and stays so for this file and size without being decoded again. False without a
  // file.
  bool Decode(QSize targetSize, qreal devicePixelRatio = 1.0);

  // Open, then Decode; raises EPictureError when either fails (after a failed decode the
  // picture shows what was decoded).
  void Load(const AnsiString& fileName, QSize targetSize, qreal devicePixelRatio = 1.0);

  bool HasPicture() const { return !picture_.isNull(); }
  // Format_RGB32, of the last Decode.
  const QImage& Picture() const { return picture_; }

  // Of the picture: the scale the JPEG was decoded at (1, 2, 4 or 8 meaning 1/1 ... 1/8) and
  // the warnings the decoder ignored.
  int ScaleDenominator() const { return shown_.ScaleDenominator; }
  int Warnings() const { return shown_.Warnings; }

  // The decodes run so far, pictures taken from those kept not counted.
  int Decodes() const { return decodes_; }
  // The pictures kept for revisits, and the bytes of their pixels.
  size_t KeptPictures() const { return kept_.size(); }
  size_t KeptBytes() const { return keptBytes_; }

 private:
  // The file as far as the cache is concerned.
  struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified = {};
    timespec Changed = {};  // the inode's change time, which no program can set back
    static FileIdentity Of(const struct stat& status) {
      return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    }
    bool operator==(const FileIdentity& other) const;
  };
  // A decoded picture and what it is of.
  struct Decoded {
    FileIdentity File;
    QSize Size;
    qreal Ratio = 1.0;
    QImage Picture;
    int ScaleDenominator = 0;
    int Warnings = 0;
  };
  struct FileBuffer {
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Capacity = 0;
    size_t Size = 0;
  };

  void ReadFile(const AnsiString& fileName, FileBuffer* into, FileIdentity* identity,
                bool* identified);
  QImage TakeImage(QSize size);
  void Keep(const Decoded& decoded);
  void Recycle(QImage image);

  FileBuffer file_;      // the opened file
  FileBuffer incoming_;  // read into by Open, swapped with file_ when it passes
  FileIdentity identity_;
  bool identified_ = false;  // the file stayed the same while it was read: it may be kept
  uint64_t generation_ = 0;  // of the opened file, one more with each Open; 0 before the first

  QImage picture_;                // shown
  Decoded shown_;                 // what picture_ is of (its Picture left null)
  uint64_t shownGeneration_ = 0;  // the file picture_ was decoded from
  int failedCode_ = -1;           // the failed decode's message code; -1 after a success
  QImage spare_;                  // a picture nobody holds, decoded into next
  std::vector<Decoded> kept_;     // least recently shown first
  size_t keptBytes_ = 0;
  size_t keptPictures_;
  std::unique_ptr<JpegScratch> scratch_;
  int decodes_ = 0;
};

class TImage : public TControl {
 public:
  TImage(TForm* owner, std::string name, TBounds bounds);
  ~TImage() override;

  // Loads the picture file `fileName` (Windows-1250 bytes: opened under its UTF-8 name, or
  // under the raw bytes where no such file exists), chosen by its extension without regard
  // to case, and has it drawn: decoded when it is painted (TPictureLoader::Open). On failure
  // it raises EPictureError and keeps the previous picture. With RASTLINY_DECODE_ON_LOAD=1 in
  // the environment when the control is made, the picture is decoded here instead and none is
  // kept for revisits: the way to compare the two.
  void LoadFromFile(const AnsiString& fileName);

  bool HasPicture() const { return loader_.HasFile(); }
  // What is drawn: the picture stretched to the control's size in device pixels; decoded
  // now when it has not been drawn yet.
  const QImage& Picture();
  // The loader, for its counts (Decodes(), KeptPictures(), ...).
  const TPictureLoader& Loader() const { return loader_; }

  void SetTransparent(bool transparent);
  bool Transparent() const;

 private:
  const bool decodeOnLoad_;
  TPictureLoader loader_;
  bool transparent_ = false;
};
