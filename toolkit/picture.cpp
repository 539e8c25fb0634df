#include "toolkit/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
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

}  // namespace

TPictureLoader::TPictureLoader() : scratch_(std::make_unique<JpegScratch>()) {}
TPictureLoader::~TPictureLoader() = default;

// Reads the whole file into file_[0 .. fileSize_). Raises EPictureError when it cannot be
// opened or read, is not a regular file (a FIFO, a device, a socket: refused before any
// read, as a file that cannot be opened) or is larger than kMaxFileBytes.
void TPictureLoader::ReadFile(const AnsiString& fileName) {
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

  // Read up to one byte past the size seen, so that a file that has grown since is noticed.
  // The buffer is kept for the next load and never cleared: only the bytes read are used.
  constexpr size_t kGrowthStep = size_t{64} * 1024;  // more room for a file that grows
  size_t got = 0;
  for (size_t wanted = static_cast<size_t>(status.st_size) + 1;; wanted = got + kGrowthStep) {
    if (wanted > fileCapacity_) {
      std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[wanted]);
      if (grown == nullptr) throw EPictureError("Not enough memory for picture " + fileName);
      if (got > 0) std::memcpy(grown.get(), file_.get(), got);
      file_ = std::move(grown);
      fileCapacity_ = wanted;
    }
    while (got < fileCapacity_) {
      const ssize_t n = RetryInterrupted(
          [&] { return ::read(fd.Get(), file_.get() + got, fileCapacity_ - got); });
      if (n < 0) throw EPictureError(cannotOpen);
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (got > static_cast<size_t>(kMaxFileBytes)) throw EPictureError(tooLarge);
    if (got < fileCapacity_) break;  // the end of the file
  }
  fileSize_ = got;
}

void TPictureLoader::Load(const AnsiString& fileName, QSize targetSize, qreal devicePixelRatio) {
  const std::string extension = ExtensionOf(fileName);
  if (FormatOf(extension) != PictureFormat::Jpeg) {
    throw EPictureError(extension.empty() ? "Picture file " + fileName + " has no extension"
                                          : "Picture format ." + extension +
                                                " is not supported (file " + fileName + ")");
  }
  ReadFile(fileName);

  const QSize size(std::max(1, targetSize.width()), std::max(1, targetSize.height()));
  if (spare_.size() != size || spare_.format() != QImage::Format_RGB32)
    spare_ = QImage(size, QImage::Format_RGB32);
  if (spare_.isNull()) throw EPictureError("Not enough memory for picture " + fileName);
  JpegTarget target;
  target.Pixels = spare_.bits();  // detaches should the spare still be shared
  target.Width = size.width();
  target.Height = size.height();
  target.BytesPerLine = spare_.bytesPerLine();
  JpegOutcome outcome;
  if (!DecodeJpegStretched(file_.get(), fileSize_, target, JpegScaling::CoverTarget, scratch_.get(),
                           &outcome))
    throw EPictureError("JPEG error #" + std::to_string(outcome.MessageCode));
  spare_.setDevicePixelRatio(devicePixelRatio);
  picture_.swap(spare_);
  scaleDenominator_ = outcome.ScaleDenominator;
  warnings_ = outcome.Warnings;
}

namespace {

// Draws the loaded picture 1:1 in device pixels; nothing without one, so that the form's
// face colour shows.
class PictureView : public QWidget {
 public:
  void Show(const TPictureLoader* loader) { loader_ = loader; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (loader_ == nullptr || !loader_->HasPicture()) return;
    QPainter painter(this);
    // Should the device pixel ratio have changed since the load, the picture is stretched
    // to fit; without smooth transformation that is nearest-neighbour as well.
    painter.drawImage(rect(), loader_->Picture());
  }

 private:
  const TPictureLoader* loader_ = nullptr;
};

}  // namespace

TImage::TImage(TForm* owner, std::string name, TBounds bounds)
    : TControl(owner, std::move(name), bounds, -1, new PictureView) {
  static_cast<PictureView*>(Widget())->Show(&loader_);
  SetAccessibleKind(Widget(), TAccessibleKind::Picture);
}

TImage::~TImage() {
  static_cast<PictureView*>(Widget())->Show(nullptr);
}

void TImage::LoadFromFile(const AnsiString& fileName) {
  QWidget* view = Widget();
  const qreal ratio = view->devicePixelRatioF();
  const QSize logical =
      view->size().isEmpty() ? QSize(Bounds().Width, Bounds().Height) : view->size();
  const QSize device(static_cast<int>(std::lround(logical.width() * ratio)),
                     static_cast<int>(std::lround(logical.height() * ratio)));
  loader_.Load(fileName, device, ratio);
  view->update();
}

bool TImage::HasPicture() const {
  return loader_.HasPicture();
}

const QImage& TImage::Picture() const {
  return loader_.Picture();
}

// A JPEG has no transparent pixels, so this changes nothing that is drawn.
void TImage::SetTransparent(bool transparent) {
  transparent_ = transparent;
}

bool TImage::Transparent() const {
  return transparent_;
}
