// SPDX-License-Identifier: GPL-3.0-or-later
// TImage: shows a picture file stretched over its whole area, proportions not kept,
// nearest-neighbour, turned upright by its Exif orientation. Loading reads the file and checks
// its header and the bounds the header decides, so such a file that cannot be shown fails the
// load (the bounds on its scans are counted by the decode, a failure at drawing time);
// the picture is decoded when it is first to be drawn, at the control's size in device pixels,
// on a thread the control owns, and a file loaded over it before then is never decoded. Until
// the new picture is ready the control goes on showing the one before, for a short while (then
// nothing, rather than another file's picture for long). The last few pictures
// decoded are kept, so that going back to one draws it at once, and the picture the program
// expects to show next may be decoded ahead into them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QImage>
#include <QSize>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/file_descriptor.h"
#include "toolkit/controls.h"
#include "toolkit/decode_planner.h"
#include "toolkit/jpeg_decoder.h"
#include "toolkit/kept_pictures.h"

class QObject;
class QTimer;
class TPictureWorker;
class TPictureSeam;

// A picture file that could not be opened or decoded: "Cannot open file %s",
// "JPEG error #%d", ... (ASCII, the file name in Windows-1250 bytes).
class EPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
  // With JpegCheck::HeaderOnly, Open reads of a file this large or larger only as much as its
  // header takes, from this much on; the decode reads the rest.
  static constexpr size_t kBeginningBytes = size_t{256} * 1024;

  // keptPictures: how many pictures are kept for revisits; 0 keeps none. openCheck: what Open
  // checks; with JpegCheck::HeaderOnly a file past the scan cap or the block budget is opened
  // and fails in the decode (the scans counted as they start), so that Open never walks a
  // large file's scans.
  explicit TPictureLoader(size_t keptPictures = kDefaultKeptPictures,
                          JpegCheck openCheck = JpegCheck::HeaderAndScans);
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

  // Decode in three steps, so that the middle one can run on another thread: Ready, then
  // MakeJob and RunJob, then Adopt. The job holds what it needs of the loader (the file's bytes
  // are lent, not copied, and come back with the result to Adopt); RunJob touches nothing else
  // and may run anywhere.
  struct Job;
  struct Result;
  // True when Picture() is the opened file at this size already, or becomes it now from the
  // pictures kept; Decode would then not decode. False without a file.
  bool Ready(QSize targetSize, qreal devicePixelRatio = 1.0);
  // True when Picture() is the opened file at this size already (nothing taken from the
  // pictures kept).
  bool Shows(QSize targetSize, qreal devicePixelRatio = 1.0) const;
  // The decode of the opened file at this size. Needs a file.
  Job MakeJob(QSize targetSize, qreal devicePixelRatio = 1.0);
  // The decode of the picture file `fileName`, read and checked as Open does, to be kept for
  // when it is opened: what RunJob of it finds wrong is only dropped by Adopt.
  static Job MakeAheadJob(const AnsiString& fileName, QSize targetSize, qreal devicePixelRatio);
  // Runs the decode. control.Cancel raised ends it early as cancelled. With `preview`, a
  // progressive file's first scans are handed to it as a picture as soon as they are in (on
  // the thread the decode runs on).
  static Result RunJob(Job job, JpegScratch* scratch, const JpegControl& control = {},
                       const std::function<void(QImage)>* preview = nullptr);
  // A picture of the first scans of load `generation`: made Picture() while that load is the
  // opened file and its whole picture is not there yet. False when it is not shown.
  bool AdoptPreview(uint64_t generation, QImage preview);
  // What became of a result handed back.
  enum class Adopted {
    Shown,    // of the opened file's load: Picture() now
    Kept,     // of another load, or decoded ahead: kept (Ready shows it when its key is the
              // opened file's at the size asked for)
    Dropped,  // cancelled, failed or not to be kept
  };
  Adopted Adopt(Result result);
  // The keys of the pictures kept, for a thread that looks for files among them.
  std::vector<TPictureKey> KeptKeys() const { return kept_.Keys(); }
  // The identity of the picture file `fileName` as Open would open it; nullopt when it cannot
  // be opened or is no regular file. Any thread.
  static std::optional<TFileIdentity> IdentityOf(const AnsiString& fileName);
  // Whether the picture file `fileName` is progressive, from its first few kilobytes; nullopt
  // when they do not say. Any thread.
  static std::optional<bool> IsProgressiveFile(const AnsiString& fileName);
  // The message code of the failed decode Picture() is of; -1 when it did not fail.
  int FailedCode() const { return failedCode_; }
  // The opened file's generation: one more with each Open.
  uint64_t Generation() const { return generation_; }
  // The name the opened file was opened under.
  const AnsiString& FileName() const { return fileName_; }

  bool HasPicture() const { return !picture_.isNull(); }
  // Format_RGB32, of the last Decode.
  const QImage& Picture() const { return picture_; }

  // Of the picture: the scale the JPEG was decoded at (1, 2, 4 or 8 meaning 1/1 ... 1/8), the
  // warnings the decoder ignored and the Exif orientation it was turned by.
  int ScaleDenominator() const { return shown_.ScaleDenominator; }
  int Warnings() const { return shown_.Warnings; }
  int Orientation() const { return shown_.Orientation; }

  // The decodes run so far (handed back to Adopt, cancelled ones not counted), pictures taken
  // from those kept not counted.
  int Decodes() const { return decodes_; }
  // The pictures kept for revisits, and the bytes of their pixels.
  size_t KeptPictures() const { return kept_.Count(); }
  size_t KeptBytes() const { return kept_.Bytes(); }

  using FileIdentity = TFileIdentity;
  using Decoded = TDecodedPicture;
  // A file's bytes. A job is lent the opened file's buffer and hands it back with its result
  // (Adopt); a buffer lent to a job that has not come back is never read into again.
  struct FileBuffer {
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Capacity = 0;
    size_t Size = 0;
    int Lent = 0;  // jobs it is lent to that have not come back; the window's thread's own
  };

 private:
  static void ReadFile(const AnsiString& fileName, FileBuffer* into, FileIdentity* identity,
                       bool* identified);
  // The image's pixels; raises EPictureError when the header or a bound refuses the file.
  static uint64_t CheckFile(const FileBuffer& file, JpegCheck check);
  bool OpenBeginning(const AnsiString& fileName);
  static bool ReadRest(Job* job, const JpegControl& control);
  QImage TakeImage(QSize size);
  void Keep(const Decoded& decoded);
  void Recycle(QImage image);
  // A buffer lent to a job is back.
  static void GiveBack(const std::shared_ptr<FileBuffer>& lent);

  std::shared_ptr<FileBuffer> file_;      // the opened file, or its beginning (rest_)
  std::shared_ptr<FileDescriptor> rest_;  // where the decode reads the rest of a large file
  size_t fileSize_ = 0;                   // the opened file's, as it was opened
  std::shared_ptr<FileBuffer> incoming_;  // read into by Open, swapped with file_ when it passes
  JpegCheck openCheck_;
  AnsiString fileName_;
  uint64_t pixels_ = 0;  // of the opened file's image
  FileIdentity identity_;
  bool identified_ = false;  // the file stayed the same while it was read: it may be kept
  uint64_t generation_ = 0;  // of the opened file, one more with each Open; 0 before the first

  QImage picture_;                // shown
  Decoded shown_;                 // what picture_ is of (its Picture left null)
  uint64_t shownGeneration_ = 0;  // the file picture_ was decoded from
  int failedCode_ = -1;           // the failed decode's message code; -1 after a success
  QImage spare_;                  // a picture nobody holds, decoded into next
  TKeptPictures kept_;
  std::unique_ptr<JpegScratch> scratch_;
  int decodes_ = 0;
};

struct TPictureLoader::Job {
  std::shared_ptr<const FileBuffer> File;  // null for a job ahead, which reads FileName itself
  std::shared_ptr<FileBuffer> Lent;        // the loader's buffer File was, handed back with Result
  std::shared_ptr<FileDescriptor> Rest;    // set when File is the beginning of FileSize bytes
  size_t FileSize = 0;
  AnsiString FileName;
  FileIdentity Identity;
  bool Identified = false;
  uint64_t Generation = 0;  // of the opened file; 0 for a job ahead
  uint64_t Pixels = 0;      // of the image, as its header declares; 0 for a job ahead
  QSize Size;
  qreal Ratio = 1.0;
  QImage Into;  // decoded into when it has the size
};

struct TPictureLoader::Result {
  Decoded Picture;                   // Picture.Picture null when nothing was decoded
  std::shared_ptr<FileBuffer> Lent;  // the job's, back to the loader
  uint64_t Generation = 0;
  bool Identified = false;
  bool Ok = false;
  bool Ran =
      false;  // a decode ran to its end or to a failure (not refused before it, nor cancelled)
  bool Cancelled = false;
  int MessageCode = 0;
  std::chrono::steady_clock::duration Took{};  // of a decode that ran, on the thread it ran on
  bool Progressive = false;                    // the file's frame
};

// The picture control, in three parts besides the loader: the worker (toolkit/picture_worker.h,
// a thread and its queues), the pictures kept (toolkit/kept_pictures.h, one key for "the same
// picture") and the planner (toolkit/decode_planner.h: what to decode when, from the loads and
// decode times it is told of). What tests and benchmarks look at or switch is in
// toolkit/picture_seam.h, which the program does not link.
class TImage : public TControl {
 public:
  // Freed memory is given back to the system once the control has been idle this long.
  static constexpr int kTrimDelayMs = 500;

  TImage(TForm* owner, std::string name, TBounds bounds);
  // Ends the decode that runs, and waits for its thread to end.
  ~TImage() override;

  // Loads the picture file `fileName` (Windows-1250 bytes: opened under its UTF-8 name, or
  // under the raw bytes where no such file exists), chosen by its extension without regard
  // to case, and has it drawn: decoded when it is painted (TPictureLoader::Open). On failure
  // it raises EPictureError and keeps the previous picture. Until the new picture (or its
  // first scans) is drawn the control goes on showing the one before, for at most
  // TDecodePlanner::kOtherPictureAtMost; then it shows nothing (the form's face colour) until
  // it is. Loads faster than pictures decode are a run (TDecodePlanner).
  void LoadFromFile(const AnsiString& fileName);

  // Decodes ahead the picture files the program expects to load next, nearest first (the
  // photos of the next entries in the direction of travel), to be drawn at once should one be
  // loaded: once the loaded picture is shown, on the worker, into the pictures kept; the first
  // of them not kept, or in a run the one the run will have reached. Every look at these files
  // (their status, their kind, their bytes) is made on the worker. A file that cannot be read
  // or decoded is left alone: nothing is shown or said until it is loaded. Replaces the files
  // given before.
  void Prefetch(std::vector<AnsiString> upcoming);
  void Prefetch(const AnsiString& fileName) { Prefetch(std::vector<AnsiString>{fileName}); }

  bool HasPicture() const { return loader_.HasFile(); }

  void SetTransparent(bool transparent);
  bool Transparent() const;

 private:
  friend class PictureView;
  friend class TPictureSeam;
  // The size the control draws at, in device pixels, and its device pixel ratio.
  QSize DeviceSize() const;
  qreal Ratio() const;
  // Makes sure the opened picture is (or is being) decoded at the control's size.
  void Request();
  // On the window's thread: takes what the worker handed back.
  void TakeHanded();
  // A result the worker handed back.
  void Deliver(TPictureLoader::Result result);
  // The opened file's picture is drawn now (whole or its first scans).
  void Shown();
  // Shows the error box for a decode of the loaded picture that failed, once for each load.
  void ReportFailure();
  void StartAhead();
  // Ends a run of loads: the file loaded last is decoded.
  void EndRun();
  void ScheduleTrim();
  bool Idle() const;
  void WaitUntilIdle();

  // The picture controls there are. Window's thread only.
  static std::vector<TImage*>& LiveImages();
  static bool decodeInTheLoad_;  // for the controls made from now on (TPictureSeam)

  const bool decodeOnLoad_;
  TPictureLoader loader_;
  TDecodePlanner planner_;
  bool transparent_ = false;
  bool plain_ = false;                 // nothing drawn: the picture shown was of another load
  uint64_t reportedGeneration_ = 0;    // the load whose failed decode the box was shown for
  std::vector<AnsiString> upcoming_;   // the files to decode ahead of, nearest first
  bool aheadPending_ = false;          // a decode ahead is to start once the loaded picture is in
  bool aheadRunning_ = false;          // a decode ahead was handed to the worker, not back yet
  std::unique_ptr<QObject> receiver_;  // what the error box is queued to
  std::unique_ptr<QTimer> trim_;       // gives freed memory back once the control is idle
  std::unique_ptr<QTimer> request_;    // asks for the decode of the file loaded
  std::unique_ptr<QTimer> runEnd_;     // ends a run: no load for a little over its pace
  std::unique_ptr<QTimer> other_;      // the picture before has been shown long enough
  std::unique_ptr<TPictureWorker> worker_;
};
