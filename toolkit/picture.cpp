#include "toolkit/picture.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "data/file_descriptor.h"
#include "data/interrupted_call.h"
#include "toolkit/accessibility.h"
#include "toolkit/ansi_text.h"
#include "toolkit/jpeg_decoder.h"

namespace {

enum class PictureFormat { Jpeg, Unknown };

// The text after the last '.' of the file's own name (not of a folder), lower-cased.
std::string ExtensionOf(const AnsiString& fileName) {
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return {};
  std::string extension = fileName.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

PictureFormat FormatOf(const std::string& extension) {
  if (extension == "jpg" || extension == "jpeg") return PictureFormat::Jpeg;
  return PictureFormat::Unknown;
}

// Opens for reading the file `fileName` names: its UTF-8 spelling first, then the raw
// bytes where no file has the UTF-8 name. -1 when neither opens. Non-blocking, so that
// neither a FIFO without a writer nor a device can hold the window in open() (nor become
// the program's terminal); the caller refuses whatever is not a regular file before it
// reads, and for a regular file O_NONBLOCK changes nothing.
int OpenPictureFile(const AnsiString& fileName) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const std::string utf8 = AnsiToUtf8(fileName);
  int fd = RetryInterrupted([&] { return ::open(utf8.c_str(), kFlags); });
  if (fd < 0 && errno == ENOENT && utf8 != fileName)
    fd = RetryInterrupted([&] { return ::open(fileName.c_str(), kFlags); });
  return fd;
}

// Mid-grey, where a failed decode wrote no rows: what libjpeg shows for data that is missing.
constexpr QRgb kUndecoded = 0xFF808080;

// Gives the heap's free memory back to the system. glibc keeps freed memory for the next
// allocation, and after a decode that is the decoder's working memory (36 MB of coefficients
// for a 12 MP progressive photo): without this, the largest decode so far stays resident.
void GiveFreedMemoryBack() {
  ::malloc_trim(0);
}

}  // namespace

bool TPictureLoader::FileIdentity::operator==(const FileIdentity& other) const {
  return Device == other.Device && Inode == other.Inode && Size == other.Size &&
         Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec &&
         Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
}

TPictureLoader::TPictureLoader(size_t keptPictures)
    : keptPictures_(keptPictures), scratch_(std::make_unique<JpegScratch>()) {}
TPictureLoader::~TPictureLoader() = default;

// Reads the whole file into `into`. Raises EPictureError when it cannot be opened or read, is
// not a regular file (a FIFO, a device, a socket: refused before any read, as a file that
// cannot be opened) or is larger than kMaxFileBytes. `identity` is the file's as it was
// opened; `identified` false when it changed while it was read.
void TPictureLoader::ReadFile(const AnsiString& fileName, FileBuffer* into, FileIdentity* identity,
                              bool* identified) {
  const std::string cannotOpen = "Cannot open file " + fileName;
  // A NUL would cut the name short and open some other file.
  if (fileName.empty() || fileName.find('\0') != AnsiString::npos) throw EPictureError(cannotOpen);
  FileDescriptor fd(OpenPictureFile(fileName));
  if (fd.Get() < 0) throw EPictureError(cannotOpen);
  struct stat status;
  if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) throw EPictureError(cannotOpen);
  const std::string tooLarge =
      "Picture file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB: " + fileName;
  if (status.st_size > kMaxFileBytes) throw EPictureError(tooLarge);
  *identity = FileIdentity::Of(status);

  // Read up to one byte past the size seen, so that a file that has grown since is noticed.
  // The buffer is kept for the next load and never cleared: only the bytes read are used.
  constexpr size_t kGrowthStep = size_t{64} * 1024;  // more room for a file that grows
  size_t got = 0;
  for (size_t wanted = static_cast<size_t>(status.st_size) + 1;; wanted = got + kGrowthStep) {
    if (wanted > into->Capacity) {
      std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[wanted]);
      if (grown == nullptr) throw EPictureError("Not enough memory for picture " + fileName);
      if (got > 0) std::memcpy(grown.get(), into->Bytes.get(), got);
      into->Bytes = std::move(grown);
      into->Capacity = wanted;
    }
    while (got < into->Capacity) {
      const ssize_t n = RetryInterrupted(
          [&] { return ::read(fd.Get(), into->Bytes.get() + got, into->Capacity - got); });
      if (n < 0) throw EPictureError(cannotOpen);
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (got > static_cast<size_t>(kMaxFileBytes)) throw EPictureError(tooLarge);
    if (got < into->Capacity) break;  // the end of the file
  }
  into->Size = got;
  struct stat after;
  *identified = ::fstat(fd.Get(), &after) == 0 && got == static_cast<size_t>(status.st_size) &&
                FileIdentity::Of(after) == *identity;
}

void TPictureLoader::Open(const AnsiString& fileName) {
  const std::string extension = ExtensionOf(fileName);
  if (FormatOf(extension) != PictureFormat::Jpeg) {
    throw EPictureError(extension.empty() ? "Picture file " + fileName + " has no extension"
                                          : "Picture format ." + extension +
                                                " is not supported (file " + fileName + ")");
  }
  FileIdentity identity;
  bool identified = false;
  ReadFile(fileName, &incoming_, &identity, &identified);
  JpegOutcome outcome;
  if (!CheckJpegHeader(incoming_.Bytes.get(), incoming_.Size, &outcome))
    throw EPictureError("JPEG error #" + std::to_string(outcome.MessageCode));
  std::swap(file_, incoming_);
  identity_ = identity;
  identified_ = identified;
  ++generation_;
  // The previous file's bytes are no longer needed: an unusually large buffer goes back.
  if (incoming_.Capacity > kKeptFileBufferBytes) {
    incoming_ = FileBuffer{};
    GiveFreedMemoryBack();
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
  const size_t bytes = static_cast<size_t>(decoded.Picture.sizeInBytes());
  if (keptPictures_ == 0 || bytes > kMaxKeptBytes) return;
  kept_.push_back(decoded);
  keptBytes_ += bytes;
  while (kept_.size() > keptPictures_ || keptBytes_ > kMaxKeptBytes) {
    keptBytes_ -= static_cast<size_t>(kept_.front().Picture.sizeInBytes());
    QImage forgotten = std::move(kept_.front().Picture);
    kept_.erase(kept_.begin());
    Recycle(std::move(forgotten));
  }
}

bool TPictureLoader::Decode(QSize targetSize, qreal devicePixelRatio) {
  if (!HasFile()) return false;
  const QSize size(std::max(1, targetSize.width()), std::max(1, targetSize.height()));
  if (shownGeneration_ == generation_ && shown_.Size == size && shown_.Ratio == devicePixelRatio)
    return failedCode_ < 0;  // what was decoded, or what failed, for this file and size

  if (identified_) {
    for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
      if (!(kept->File == identity_) || kept->Size != size || kept->Ratio != devicePixelRatio)
        continue;
      Decoded found = std::move(*kept);
      kept_.erase(kept);
      QImage previous = std::move(picture_);
      picture_ = found.Picture;
      kept_.push_back(std::move(found));  // now the most recent
      Recycle(std::move(previous));
      shown_ = kept_.back();
      shown_.Picture = QImage();
      shownGeneration_ = generation_;
      failedCode_ = -1;
      return true;
    }
  }

  QImage image = TakeImage(size);
  JpegOutcome outcome;
  bool ok = false;
  if (!image.isNull()) {
    const JpegTarget target{image.bits(), image.width(), image.height(), image.bytesPerLine()};
    ok = DecodeJpegStretched(file_.Bytes.get(), file_.Size, target, JpegScaling::CoverTarget,
                             scratch_.get(), &outcome);
    ++decodes_;
    for (int y = ok ? image.height() : outcome.RowsFilled; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      std::fill(row, row + image.width(), kUndecoded);
    }
    image.setDevicePixelRatio(devicePixelRatio);
    GiveFreedMemoryBack();
  }
  QImage previous = std::move(picture_);
  picture_ = std::move(image);
  shown_ =
      Decoded{identity_, size, devicePixelRatio, {}, outcome.ScaleDenominator, outcome.Warnings};
  shownGeneration_ = generation_;
  failedCode_ = ok ? -1 : outcome.MessageCode;
  if (ok && identified_) {
    Decoded kept = shown_;
    kept.Picture = picture_;
    Keep(kept);
  }
  Recycle(std::move(previous));
  return ok;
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

// Draws the opened picture 1:1 in device pixels, decoding it first when it has not been
// decoded at this size; nothing without one, so that the form's face colour shows.
class PictureView : public QWidget {
 public:
  void Show(TPictureLoader* loader) { loader_ = loader; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (loader_ == nullptr || !loader_->HasFile()) return;
    const qreal ratio = devicePixelRatioF();
    // A failed decode leaves what it decoded, which is drawn as it is (and not decoded again).
    loader_->Decode(DeviceSize(size(), ratio), ratio);
    if (!loader_->HasPicture()) return;
    QPainter painter(this);
    painter.drawImage(rect(), loader_->Picture());
  }

 private:
  TPictureLoader* loader_ = nullptr;
};

bool DecodeOnLoad() {
  const char* value = std::getenv("RASTLINY_DECODE_ON_LOAD");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

TImage::TImage(TForm* owner, std::string name, TBounds bounds)
    : TControl(owner, std::move(name), bounds, -1, new PictureView),
      decodeOnLoad_(DecodeOnLoad()),
      loader_(decodeOnLoad_ ? 0 : TPictureLoader::kDefaultKeptPictures) {
  static_cast<PictureView*>(Widget())->Show(&loader_);
  SetAccessibleKind(Widget(), TAccessibleKind::Picture);
}

TImage::~TImage() {
  static_cast<PictureView*>(Widget())->Show(nullptr);
}

void TImage::LoadFromFile(const AnsiString& fileName) {
  loader_.Open(fileName);
  if (decodeOnLoad_) Picture();
  Widget()->update();
}

const QImage& TImage::Picture() {
  if (loader_.HasFile()) {
    const QWidget* view = Widget();
    const QSize logical =
        view->size().isEmpty() ? QSize(Bounds().Width, Bounds().Height) : view->size();
    loader_.Decode(DeviceSize(logical, view->devicePixelRatioF()), view->devicePixelRatioF());
  }
  return loader_.Picture();
}

// A JPEG has no transparent pixels, so this changes nothing that is drawn.
void TImage::SetTransparent(bool transparent) {
  transparent_ = transparent;
}

bool TImage::Transparent() const {
  return transparent_;
}
