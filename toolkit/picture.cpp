// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/picture.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>

#include "base/file_calls.h"
#include "base/file_descriptor.h"
#include "toolkit/accessibility.h"
#include "toolkit/ansi_text.h"
#include "toolkit/jpeg_decoder.h"
#include "toolkit/message_box.h"
#include "toolkit/photo_files.h"
#include "toolkit/picture_worker.h"

namespace {

// Opens for reading the file `fileName` names: its UTF-8 spelling first, then the raw
// bytes where no file has the UTF-8 name. -1 when neither opens. Non-blocking, so that
// neither a FIFO without a writer nor a device can hold the window in open() (nor become
// the program's terminal); the caller refuses whatever is not a regular file before it
// reads, and for a regular file O_NONBLOCK changes nothing.
int OpenPictureFile(const AnsiString& fileName) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const std::string utf8 = AnsiToUtf8(fileName);
  int fd = sys::RobustOpen(utf8, kFlags);
  if (fd < 0 && errno == ENOENT && utf8 != fileName) fd = sys::RobustOpen(fileName, kFlags);
  return fd;
}

// Mid-grey, where a failed decode wrote no rows: what libjpeg shows for data that is missing.
constexpr QRgb kUndecoded = 0xFF808080;

// Gives the heap's free memory back to the system. glibc keeps freed memory for the next
// allocation, and after a decode that is the decoder's working memory (36 MB of coefficients
// for a 12 MP progressive photo): without this, the largest decode so far stays resident. Done
// once the control is idle, not after each decode, so that a decode does not fault in again
// the memory the one before gave away.
void GiveFreedMemoryBack() {
  ::malloc_trim(0);
}

// How each Exif orientation (1 to 8) maps a pixel of the shown picture back to the stored
// one: with the sides swapped (5 to 8: the stored picture's columns are the shown one's rows),
// then mirrored across, down, or both.
struct ExifTurn {
  bool transposed, mirroredAcross, mirroredDown;
};
constexpr ExifTurn kExifTurns[9] = {
    {false, false, false},  // not used
    {false, false, false}, {false, true, false}, {false, true, true}, {false, false, true},
    {true, false, false},  {true, false, true},  {true, true, true},  {true, true, false},
};

// The picture `stored` turned as Exif orientation `orientation` says, into an image of
// `size` (stored is size, or size transposed for orientations 5 to 8).
QImage Oriented(const QImage& stored, int orientation, QSize size) {
  QImage out(size, QImage::Format_RGB32);
  if (out.isNull()) return out;
  const ExifTurn turn = kExifTurns[orientation >= 1 && orientation <= 8 ? orientation : 1];
  const int w = size.width(), h = size.height();
  const int across = turn.transposed ? h : w, down = turn.transposed ? w : h;  // stored's size
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int u = turn.transposed ? y : x, v = turn.transposed ? x : y;
      const int sx = turn.mirroredAcross ? across - 1 - u : u;
      const int sy = turn.mirroredDown ? down - 1 - v : v;
      row[x] = reinterpret_cast<const QRgb*>(stored.constScanLine(sy))[sx];
    }
  }
  return out;
}

}  // namespace

TPictureLoader::TPictureLoader(size_t keptPictures, JpegCheck openCheck)
    : incoming_(std::make_shared<FileBuffer>()),
      openCheck_(openCheck),
      kept_(keptPictures, kMaxKeptBytes),
      scratch_(std::make_unique<JpegScratch>()) {}
TPictureLoader::~TPictureLoader() = default;

// Reads the whole file into `into`. Raises EPictureError when it cannot be opened or read, is
// not a regular file (a FIFO, a device, a socket: refused before any read, as a file that
// cannot be opened) or is larger than kMaxFileBytes. `identity` is the file's as it was
// opened; `identified` false when it changed while it was read.
namespace {

std::string TooLarge(const AnsiString& fileName) {
  return "Picture file is larger than " + std::to_string(TPictureLoader::kMaxFileBytes >> 20) +
         " MiB: " + fileName;
}

// Opens the picture file for reading, refusing what ReadFile refuses before it reads: the
// descriptor, and the file's status in `status`.
int OpenRegularFile(const AnsiString& fileName, struct stat* status) {
  const std::string cannotOpen = "Cannot open file " + fileName;
  // A NUL would cut the name short and open some other file.
  if (fileName.empty() || fileName.find('\0') != AnsiString::npos) throw EPictureError(cannotOpen);
  FileDescriptor fd(OpenPictureFile(fileName), sys::CallClose);
  if (fd.Get() < 0) throw EPictureError(cannotOpen);
  if (sys::Calls.Fstat(fd.Get(), status) != 0 || !S_ISREG(status->st_mode))
    throw EPictureError(cannotOpen);
  if (status->st_size > TPictureLoader::kMaxFileBytes) throw EPictureError(TooLarge(fileName));
  return fd.Release();
}

// Gives `buffer` room for `capacity` bytes, keeping its first `kept`.
void GrowTo(TPictureLoader::FileBuffer* buffer, size_t kept, size_t capacity,
            const AnsiString& fileName) {
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
  if (grown == nullptr) throw EPictureError("Not enough memory for picture " + fileName);
  if (kept > 0) std::memcpy(grown.get(), buffer->Bytes.get(), kept);
  buffer->Bytes = std::move(grown);
  buffer->Capacity = capacity;
}

// Reads on from byte `got` of `buffer` until it is full or the file ends: how far it got. A
// read that fails refuses the file as one that cannot be opened.
size_t ReadOn(int fd, TPictureLoader::FileBuffer* buffer, size_t got, const AnsiString& fileName) {
  while (got < buffer->Capacity) {
    const ssize_t n = sys::RobustRead(fd, buffer->Bytes.get() + got, buffer->Capacity - got);
    if (n < 0) throw EPictureError("Cannot open file " + fileName);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace

void TPictureLoader::ReadFile(const AnsiString& fileName, FileBuffer* into, FileIdentity* identity,
                              bool* identified) {
  struct stat status;
  FileDescriptor fd(OpenRegularFile(fileName, &status), sys::CallClose);
  *identity = FileIdentity::Of(status);

  // Read up to one byte past the size seen, so that a file that has grown since is noticed.
  // The buffer is kept for the next load and never cleared: only the bytes read are used.
  constexpr size_t kGrowthStep = size_t{64} * 1024;  // more room for a file that grows
  size_t got = 0;
  for (size_t wanted = static_cast<size_t>(status.st_size) + 1;; wanted = got + kGrowthStep) {
    if (wanted > into->Capacity) GrowTo(into, got, wanted, fileName);
    got = ReadOn(fd.Get(), into, got, fileName);
    if (got > static_cast<size_t>(kMaxFileBytes)) throw EPictureError(TooLarge(fileName));
    if (got < into->Capacity) break;  // the end of the file
  }
  into->Size = got;
  struct stat after;
  *identified = sys::Calls.Fstat(fd.Get(), &after) == 0 &&
                got == static_cast<size_t>(status.st_size) && FileIdentity::Of(after) == *identity;
}

// Refuses a file that Decode could not show: by its extension, its header and the decoder's
// bounds.
uint64_t TPictureLoader::CheckFile(const FileBuffer& file, JpegCheck check) {
  JpegOutcome outcome;
  if (!CheckJpegHeader(file.Bytes.get(), file.Size, &outcome, check))
    throw EPictureError("JPEG error #" + std::to_string(outcome.MessageCode));
  return static_cast<uint64_t>(outcome.ImageWidth) * static_cast<uint64_t>(outcome.ImageHeight);
}

namespace {

void CheckExtension(const AnsiString& fileName) {
  const std::string extension = FileExtension(fileName);
  if (!IsPhotoExtension(extension)) {
    throw EPictureError(extension.empty() ? "Picture file " + fileName + " has no extension"
                                          : "Picture format ." + extension +
                                                " is not supported (file " + fileName + ")");
  }
}

}  // namespace

// Opens a file larger than kBeginningBytes by reading its beginning only, as much as its header
// takes; the decode reads the rest through the descriptor kept (RunJob).
bool TPictureLoader::OpenBeginning(const AnsiString& fileName) {
  struct stat status;
  auto fd = std::make_shared<FileDescriptor>(OpenRegularFile(fileName, &status), sys::CallClose);
  const size_t fileSize = static_cast<size_t>(status.st_size);
  if (fileSize < kBeginningBytes) return false;  // read whole, as ever
  auto beginning = std::make_shared<FileBuffer>();
  size_t got = 0;
  for (size_t wanted = kBeginningBytes;; wanted = std::min(fileSize, 2 * wanted)) {
    GrowTo(beginning.get(), got, wanted, fileName);
    got = ReadOn(fd->Get(), beginning.get(), got, fileName);
    beginning->Size = got;
    JpegOutcome outcome;
    if (CheckJpegHeader(beginning->Bytes.get(), got, &outcome, JpegCheck::HeaderOnly, fileSize)) {
      pixels_ =
          static_cast<uint64_t>(outcome.ImageWidth) * static_cast<uint64_t>(outcome.ImageHeight);
      break;
    }
    if (got < wanted || got >= fileSize)  // the whole file, or all there is of it
      throw EPictureError("JPEG error #" + std::to_string(outcome.MessageCode));
  }
  file_ = std::move(beginning);
  rest_ = std::move(fd);
  fileSize_ = fileSize;
  fileName_ = fileName;
  identity_ = FileIdentity::Of(status);
  identified_ = true;  // until the decode reads it whole and finds otherwise
  ++generation_;
  return true;
}

void TPictureLoader::Open(const AnsiString& fileName) {
  CheckExtension(fileName);
  if (openCheck_ == JpegCheck::HeaderOnly && OpenBeginning(fileName)) return;
  FileIdentity identity;
  bool identified = false;
  // A buffer lent to a decode that has not come back is left to it.
  if (incoming_ == nullptr || incoming_->Lent > 0) incoming_ = std::make_shared<FileBuffer>();
  ReadFile(fileName, incoming_.get(), &identity, &identified);
  const uint64_t pixels = CheckFile(*incoming_, openCheck_);
  std::swap(file_, incoming_);
  rest_.reset();
  fileSize_ = file_->Size;
  pixels_ = pixels;
  fileName_ = fileName;
  identity_ = identity;
  identified_ = identified;
  ++generation_;
  // The previous file's bytes are no longer needed: an unusually large buffer goes back, and
  // one lent to a decode is its own.
  if (incoming_ != nullptr && (incoming_->Lent > 0 || incoming_->Capacity > kKeptFileBufferBytes)) {
    const bool large = incoming_->Capacity > kKeptFileBufferBytes;
    incoming_ = std::make_shared<FileBuffer>();
    if (large) GiveFreedMemoryBack();
  }
}

// An image of `size` to decode into: the spare one when it fits and nobody else holds it.
QImage TPictureLoader::TakeImage(QSize size) {
  QImage image;
  if (spare_.size() == size && spare_.format() == QImage::Format_RGB32 && spare_.isDetached())
    image.swap(spare_);
  spare_ = QImage();
  if (image.isNull()) image = QImage(size, QImage::Format_RGB32);
  return image;
}

// Keeps an image that was shown or kept and is now neither, to be decoded into next.
void TPictureLoader::Recycle(QImage image) {
  if (!image.isNull() && image.isDetached()) spare_.swap(image);
}

// Keeps `decoded` as the most recent of the pictures kept, forgetting the least recent ones
// beyond the bound.
void TPictureLoader::Keep(const Decoded& decoded) {
  kept_.Keep(decoded, [this](QImage forgotten) { Recycle(std::move(forgotten)); });
}

void TPictureLoader::GiveBack(const std::shared_ptr<FileBuffer>& lent) {
  if (lent != nullptr && lent->Lent > 0) --lent->Lent;
}

namespace {

QSize AtLeastOnePixel(QSize size) {
  return QSize(std::max(1, size.width()), std::max(1, size.height()));
}

}  // namespace

bool TPictureLoader::Shows(QSize targetSize, qreal devicePixelRatio) const {
  return HasFile() && shownGeneration_ == generation_ &&
         shown_.Key.Size == AtLeastOnePixel(targetSize) && shown_.Key.Ratio == devicePixelRatio;
}

bool TPictureLoader::Ready(QSize targetSize, qreal devicePixelRatio) {
  if (!HasFile()) return false;
  const QSize size = AtLeastOnePixel(targetSize);
  if (Shows(size, devicePixelRatio)) return true;  // what was decoded, or what failed
  if (!identified_) return false;
  std::optional<Decoded> found = kept_.Use(TPictureKey{identity_, size, devicePixelRatio});
  if (!found) return false;
  QImage previous = std::move(picture_);
  picture_ = std::move(found->Picture);
  Recycle(std::move(previous));
  shown_ = std::move(*found);
  shown_.Picture = QImage();
  shownGeneration_ = generation_;
  failedCode_ = -1;
  return true;
}

TPictureLoader::Job TPictureLoader::MakeJob(QSize targetSize, qreal devicePixelRatio) {
  Job job;
  job.File = file_;
  job.Lent = file_;
  ++file_->Lent;
  job.Rest = rest_;
  job.FileSize = fileSize_;
  job.FileName = fileName_;
  job.Identity = identity_;
  job.Identified = identified_;
  job.Generation = generation_;
  job.Pixels = pixels_;
  job.Size = AtLeastOnePixel(targetSize);
  job.Ratio = devicePixelRatio;
  job.Into = TakeImage(job.Size);
  return job;
}

TPictureLoader::Job TPictureLoader::MakeAheadJob(const AnsiString& fileName, QSize targetSize,
                                                 qreal devicePixelRatio) {
  Job job;
  job.FileName = fileName;
  job.Size = AtLeastOnePixel(targetSize);
  job.Ratio = devicePixelRatio;
  return job;
}

// The whole file, from its beginning in job->File and the rest read through job->Rest: into
// job->File, with job->Identified false when the file changed since it was opened. False when
// the cancel flag was raised meanwhile; a file that cannot be read further is decoded as far as
// it was read.
bool TPictureLoader::ReadRest(Job* job, const JpegControl& control) {
  constexpr size_t kStep = size_t{4} * 1024 * 1024;  // read between looks at the cancel flag
  auto whole = std::make_shared<FileBuffer>();
  const size_t capacity = job->FileSize + 1;  // one more, to see a file that has grown
  whole->Bytes.reset(new (std::nothrow) uint8_t[capacity]);
  if (whole->Bytes == nullptr) return true;  // decoded from the beginning alone: it fails
  whole->Capacity = capacity;
  size_t got = job->File->Size;
  std::memcpy(whole->Bytes.get(), job->File->Bytes.get(), got);
  const int fd = job->Rest->Get();
  while (got < capacity) {
    if (control.Cancel != nullptr && control.Cancel->load(std::memory_order_relaxed)) return false;
    const size_t wanted = std::min(kStep, capacity - got);
    const ssize_t n =
        sys::RobustPread(fd, whole->Bytes.get() + got, wanted, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  whole->Size = std::min(got, job->FileSize);
  struct stat after;
  job->Identified = job->Identified && got == job->FileSize && sys::Calls.Fstat(fd, &after) == 0 &&
                    FileIdentity::Of(after) == job->Identity;
  job->File = std::move(whole);
  job->Rest.reset();
  return true;
}

TPictureLoader::Result TPictureLoader::RunJob(Job job, JpegScratch* scratch,
                                              const JpegControl& control,
                                              const std::function<void(QImage)>* preview) {
  Result result;
  result.Generation = job.Generation;
  result.Lent = std::move(job.Lent);
  result.Picture.Key.Size = job.Size;
  result.Picture.Key.Ratio = job.Ratio;
  if (job.File == nullptr) {  // ahead: read and check it here, as Open does
    try {
      CheckExtension(job.FileName);
      auto file = std::make_shared<FileBuffer>();
      ReadFile(job.FileName, file.get(), &job.Identity, &job.Identified);
      job.Pixels = CheckFile(*file, JpegCheck::HeaderOnly);  // the decode counts the scans
      job.File = std::move(file);
    } catch (const EPictureError&) {
      return result;
    }
  }
  if (job.Rest != nullptr && !ReadRest(&job, control)) {
    result.Cancelled = true;
    return result;
  }
  result.Picture.Key.File = job.Identity;
  result.Identified = job.Identified;

  result.Progressive = JpegIsProgressive(job.File->Bytes.get(), job.File->Size).value_or(false);
  const int orientation = JpegExifOrientation(job.File->Bytes.get(), job.File->Size);
  const bool across = orientation >= 5;  // stored with its sides swapped
  const QSize stored = across ? job.Size.transposed() : job.Size;
  QImage image = std::move(job.Into);
  if (image.size() != stored || image.format() != QImage::Format_RGB32 || !image.isDetached())
    image = QImage(stored, QImage::Format_RGB32);
  if (image.isNull()) return result;
  JpegOutcome outcome;
  const JpegTarget target{image.bits(), image.width(), image.height(), image.bytesPerLine()};
  // The first scans of a progressive file, shown through `preview` as they are in.
  struct PreviewHook {
    const QImage* image;
    int orientation;
    QSize size;
    qreal ratio;
    const std::function<void(QImage)>* out;
    static void Call(void* user, int rowsFilled) {
      // Called from inside the decoder: nothing may be thrown through it.
      try {
        const auto* hook = static_cast<const PreviewHook*>(user);
        QImage copy = hook->image->copy();
        if (copy.isNull()) return;
        for (int y = std::max(rowsFilled, 0); y < copy.height(); ++y) {
          auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
          std::fill(row, row + copy.width(), kUndecoded);
        }
        if (hook->orientation != 1) copy = Oriented(copy, hook->orientation, hook->size);
        copy.setDevicePixelRatio(hook->ratio);
        (*hook->out)(std::move(copy));
      } catch (...) {
        // no preview, then; the whole picture follows
      }
    }
  };
  const PreviewHook hook{&image, orientation, job.Size, job.Ratio, preview};
  JpegControl withPreview = control;
  if (preview != nullptr) {
    withPreview.Preview = &PreviewHook::Call;
    withPreview.PreviewUser = const_cast<PreviewHook*>(&hook);
  }
  const bool ok = DecodeJpegStretched(job.File->Bytes.get(), job.File->Size, target,
                                      JpegScaling::CoverTarget, scratch, &outcome, withPreview);
  if (!ok && outcome.MessageCode == kJpegCancelled) {
    result.Cancelled = true;
    result.Picture.Picture = std::move(image);  // for the next decode
    return result;
  }
  for (int y = ok ? image.height() : outcome.RowsFilled; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::fill(row, row + image.width(), kUndecoded);
  }
  if (orientation != 1) image = Oriented(image, orientation, job.Size);
  image.setDevicePixelRatio(job.Ratio);
  result.Picture.Picture = std::move(image);
  result.Picture.ScaleDenominator = outcome.ScaleDenominator;
  result.Picture.Warnings = outcome.Warnings;
  result.Picture.Orientation = orientation;
  result.Ok = ok;
  result.Ran = true;
  result.MessageCode = ok ? 0 : outcome.MessageCode;
  return result;
}

TPictureLoader::Adopted TPictureLoader::Adopt(Result result) {
  GiveBack(result.Lent);
  result.Lent.reset();
  if (!result.Ran) {
    Recycle(std::move(result.Picture.Picture));
    return Adopted::Dropped;
  }
  ++decodes_;
  // Of the opened file by its load; a decode ahead is kept, and shown by Ready when it is the
  // opened file's picture at the size it is drawn at.
  if (result.Generation == generation_ && HasFile()) {
    QImage previous = std::move(picture_);
    picture_ = result.Picture.Picture;
    shown_ = result.Picture;
    shown_.Picture = QImage();
    shownGeneration_ = generation_;
    failedCode_ = result.Ok ? -1 : result.MessageCode;
    if (result.Ok && result.Identified) Keep(result.Picture);
    Recycle(std::move(previous));
    return Adopted::Shown;
  }
  if (result.Ok && result.Identified) {
    Keep(result.Picture);
    return Adopted::Kept;
  }
  Recycle(std::move(result.Picture.Picture));
  return Adopted::Dropped;
}

bool TPictureLoader::AdoptPreview(uint64_t generation, QImage preview) {
  if (generation == 0 || generation != generation_ || shownGeneration_ == generation_ ||
      preview.isNull())
    return false;
  QImage previous = std::move(picture_);
  picture_ = std::move(preview);
  Recycle(std::move(previous));
  return true;
}

std::optional<TFileIdentity> TPictureLoader::IdentityOf(const AnsiString& fileName) {
  struct stat status;
  try {
    const FileDescriptor fd(OpenRegularFile(fileName, &status), sys::CallClose);
  } catch (const EPictureError&) {
    return std::nullopt;
  }
  return TFileIdentity::Of(status);
}

std::optional<bool> TPictureLoader::IsProgressiveFile(const AnsiString& fileName) {
  struct stat status;
  int opened = -1;
  try {
    opened = OpenRegularFile(fileName, &status);
  } catch (const EPictureError&) {
    return std::nullopt;
  }
  const FileDescriptor fd(opened, sys::CallClose);
  uint8_t head[16 * 1024];
  const ssize_t got = sys::RobustRead(fd.Get(), head, sizeof head);
  if (got <= 0) return std::nullopt;
  return JpegIsProgressive(head, static_cast<size_t>(got));
}

bool TPictureLoader::Decode(QSize targetSize, qreal devicePixelRatio) {
  if (!HasFile()) return false;
  if (Ready(targetSize, devicePixelRatio)) return failedCode_ < 0;
  Adopt(RunJob(MakeJob(targetSize, devicePixelRatio), scratch_.get()));
  return failedCode_ < 0;
}

void TPictureLoader::Load(const AnsiString& fileName, QSize targetSize, qreal devicePixelRatio) {
  Open(fileName);
  if (!Decode(targetSize, devicePixelRatio))
    throw EPictureError("JPEG error #" + std::to_string(failedCode_));
}

namespace {

// The size in device pixels of a widget `logical` pixels large.
QSize DeviceSize(QSize logical, qreal ratio) {
  return QSize(static_cast<int>(std::lround(logical.width() * ratio)),
               static_cast<int>(std::lround(logical.height() * ratio)));
}

}  // namespace

std::vector<TImage*>& TImage::LiveImages() {
  static std::vector<TImage*> images;
  return images;
}

bool TImage::decodeInTheLoad_ = false;

// Draws the picture 1:1 in device pixels, asking for its decode when it has not been decoded
// at this size; nothing without one, so that the form's face colour shows.
class PictureView : public QWidget {
 public:
  void Show(TImage* image) { image_ = image; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_ == nullptr || !image_->loader_.HasFile()) return;
    image_->Request();
    if (!image_->loader_.HasPicture() || image_->plain_) return;
    QPainter painter(this);
    painter.drawImage(rect(), image_->loader_.Picture());
  }

 private:
  TImage* image_ = nullptr;
};

TImage::TImage(TForm* owner, std::string name, TBounds bounds)
    : TControl(owner, std::move(name), bounds, -1, new PictureView),
      decodeOnLoad_(decodeInTheLoad_),
      // Decoded on the control's thread, a file's scans are counted there, as they start: a
      // file past the scan cap or the block budget is a failure at drawing time. Decoded in
      // the load, they are counted before it, in the load.
      loader_(decodeOnLoad_ ? 0 : TPictureLoader::kDefaultKeptPictures,
              decodeOnLoad_ ? JpegCheck::HeaderAndScans : JpegCheck::HeaderOnly),
      receiver_(std::make_unique<QObject>()),
      trim_(std::make_unique<QTimer>()),
      request_(std::make_unique<QTimer>()),
      runEnd_(std::make_unique<QTimer>()),
      other_(std::make_unique<QTimer>()) {
  static_cast<PictureView*>(Widget())->Show(this);
  SetAccessibleKind(Widget(), TAccessibleKind::Picture);
  trim_->setSingleShot(true);
  trim_->setInterval(kTrimDelayMs);
  request_->setSingleShot(true);
  request_->setInterval(0);
  QObject::connect(request_.get(), &QTimer::timeout, [this] { Request(); });
  runEnd_->setSingleShot(true);
  QObject::connect(runEnd_.get(), &QTimer::timeout, [this] { EndRun(); });
  other_->setSingleShot(true);
  other_->setInterval(TDecodePlanner::kOtherPictureAtMost);
  QObject::connect(other_.get(), &QTimer::timeout, [this] {
    if (loader_.HasPicture() && !plain_) {
      plain_ = true;
      Widget()->update();
    }
  });
  QObject::connect(trim_.get(), &QTimer::timeout, [this] {
    if (worker_ != nullptr && !worker_->Idle()) return;  // again after the next result
    GiveFreedMemoryBack();
  });
  if (!decodeOnLoad_) worker_ = std::make_unique<TPictureWorker>([this] { TakeHanded(); });
  LiveImages().push_back(this);
}

TImage::~TImage() {
  auto& images = LiveImages();
  images.erase(std::remove(images.begin(), images.end(), this), images.end());
  static_cast<PictureView*>(Widget())->Show(nullptr);
  worker_.reset();  // cancels what runs and joins the thread; what it handed back goes with it
  receiver_.reset();
}

QSize TImage::DeviceSize() const {
  const QWidget* view = Widget();
  const QSize logical =
      view->size().isEmpty() ? QSize(Bounds().Width, Bounds().Height) : view->size();
  return ::DeviceSize(logical, view->devicePixelRatioF());
}

qreal TImage::Ratio() const {
  return Widget()->devicePixelRatioF();
}

void TImage::LoadFromFile(const AnsiString& fileName) {
  try {
    loader_.Open(fileName);
  } catch (const EPictureError&) {
    // The picture before stays as it is, with whatever the program shows over it.
    other_->stop();
    throw;
  }
  if (decodeOnLoad_) {
    Request();  // decodes it now
    Widget()->update();
    return;
  }
  const bool ready = loader_.Ready(DeviceSize(), Ratio());
  if (ready)
    Shown();
  else if (!other_->isActive() && !plain_)
    other_->start();  // the picture shown is now of another load
  const TDecodePlanner::LoadPlan plan =
      planner_.Load(TDecodePlanner::Clock::now(), Widget()->isVisible());
  // In a run the picture loaded is decoded only when no other follows it soon; what was being
  // decoded for the loads before it will never be shown.
  if (plan.InRun) {
    worker_->Drop(loader_.Generation());
    runEnd_->start(std::chrono::ceil<std::chrono::milliseconds>(plan.RunEnds));
    StartAhead();
    return;
  }
  runEnd_->stop();
  // Drawn at once when it is kept; otherwise its decode is asked for once the window's thread
  // is back in its loop (so that of files loaded one after another only the last is decoded),
  // and the control is repainted when it is ready, not before.
  if (ready)
    StartAhead();
  else if (Widget()->isVisible())
    request_->start();
  else
    Widget()->update();  // asks for it when it is shown
}

void TImage::Shown() {
  other_->stop();
  plain_ = false;
  Widget()->update();
}

void TImage::EndRun() {
  runEnd_->stop();
  if (!planner_.InRun()) return;
  planner_.EndRun();
  aheadPending_ = !upcoming_.empty();  // the next one again, now that the run stands still
  if (loader_.Ready(DeviceSize(), Ratio())) {
    Shown();
    StartAhead();
  } else {
    Request();
  }
}

void TImage::Prefetch(std::vector<AnsiString> upcoming) {
  if (worker_ == nullptr) return;
  upcoming_ = std::move(upcoming);
  aheadPending_ = !upcoming_.empty();
  StartAhead();
}

// Hands the decode ahead to the worker once the loaded picture is shown, so that it never
// delays that picture (in a run, when the one before it is done). Which file it decodes the
// worker chooses, by the planner's rule.
void TImage::StartAhead() {
  if (!aheadPending_ || upcoming_.empty() || aheadRunning_) return;
  const QSize size = DeviceSize();
  if (!planner_.InRun() && loader_.HasFile() && !loader_.Ready(size, Ratio())) return;
  aheadPending_ = false;
  aheadRunning_ = true;
  TPictureWorker::AheadRequest request;
  request.Upcoming = upcoming_;
  request.Plan = planner_.Ahead();
  request.Kept = loader_.KeptKeys();
  request.Size = QSize(std::max(1, size.width()), std::max(1, size.height()));
  request.Ratio = Ratio();
  worker_->Ahead(std::move(request));
}

void TImage::Request() {
  if (!loader_.HasFile() || planner_.InRun()) return;
  const QSize size = DeviceSize();
  const qreal ratio = Ratio();
  if (worker_ == nullptr) {
    loader_.Decode(size, ratio);
    if (loader_.FailedCode() >= 0) ReportFailure();
    ScheduleTrim();
    return;
  }
  if (loader_.Ready(size, ratio)) {
    if (plain_ || other_->isActive()) Shown();
    StartAhead();
    return;
  }
  if (worker_->Wanted(loader_.Generation(),
                      QSize(std::max(1, size.width()), std::max(1, size.height()))))
    return;
  worker_->Submit(loader_.MakeJob(size, ratio));
}

void TImage::TakeHanded() {
  if (worker_ == nullptr) return;
  for (TPictureWorker::Handed& handed : worker_->Take()) {
    if (handed.Done) {
      Deliver(std::move(*handed.Done));
    } else if (loader_.AdoptPreview(handed.Generation, std::move(handed.Preview))) {
      Shown();
    }
  }
}

void TImage::Deliver(TPictureLoader::Result result) {
  const uint64_t generation = result.Generation;
  const QSize size(std::max(1, DeviceSize().width()), std::max(1, DeviceSize().height()));
  if (result.Ran && result.Ok && result.Picture.Key.Size == size)
    planner_.Timed(result.Progressive, result.Took);
  if (generation == 0) {
    aheadRunning_ = false;
    if (planner_.InRun()) aheadPending_ = true;  // the next one the run will reach
  }
  // A picture decoded ahead of a file shown already changes nothing on the screen.
  const bool shownBefore = loader_.Shows(size, Ratio());
  const TPictureLoader::Adopted adopted = loader_.Adopt(std::move(result));
  if (adopted == TPictureLoader::Adopted::Shown) {
    Shown();
    if (loader_.FailedCode() >= 0) ReportFailure();
  } else if (adopted == TPictureLoader::Adopted::Kept && generation == 0 && !shownBefore &&
             loader_.Ready(size, Ratio())) {
    // Decoded ahead, and of the file opened meanwhile at the size it is drawn at (in a run,
    // reached before its decode was done).
    worker_->Forget(loader_.Generation());
    Shown();
  }
  StartAhead();
  ScheduleTrim();
}

void TImage::ReportFailure() {
  if (reportedGeneration_ == loader_.Generation()) return;
  reportedGeneration_ = loader_.Generation();
  const int code = loader_.FailedCode();
  // Not from inside a paint, nor from a wait: once the window's thread is back in its loop.
  QTimer::singleShot(0, receiver_.get(),
                     [code] { ShowErrorBox("JPEG error #" + std::to_string(code)); });
}

void TImage::ScheduleTrim() {
  trim_->start();
}

bool TImage::Idle() const {
  return !aheadPending_ && !runEnd_->isActive() && (worker_ == nullptr || worker_->Idle());
}

void TImage::WaitUntilIdle() {
  if (!loader_.HasFile() && worker_ == nullptr) return;
  EndRun();
  Request();
  while (worker_ != nullptr && !worker_->Idle()) {
    worker_->WaitForRest(std::chrono::milliseconds(50));
    TakeHanded();
    // A result may have been of an older load: the one loaded is asked for again.
    Request();
  }
}

// A JPEG has no transparent pixels, so this changes nothing that is drawn.
void TImage::SetTransparent(bool transparent) {
  transparent_ = transparent;
}

bool TImage::Transparent() const {
  return transparent_;
}
