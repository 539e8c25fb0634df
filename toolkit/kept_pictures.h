// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures a picture control keeps decoded for going back, and the one key that says
// whether two decodes are of the same picture: the same file, drawn at the same size.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QImage>
#include <QSize>
#include <cstddef>
#include <ctime>
#include <optional>
#include <vector>

// A file as far as the pictures kept are concerned: it counts as the same while its device,
// inode, size, modification and change times are.
struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified = {};
  timespec Changed = {};  // the inode's change time, which no program can set back
  static TFileIdentity Of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
  }
  bool operator==(const TFileIdentity& other) const;
};

// A decoded picture's key: its file, and the size it is drawn at in device pixels with their
// ratio to logical ones.
struct TPictureKey {
  TFileIdentity File;
  QSize Size;
  qreal Ratio = 1.0;
  bool operator==(const TPictureKey& other) const {
    return File == other.File && Size == other.Size && Ratio == other.Ratio;
  }
};

// A decoded picture and what it is of.
struct TDecodedPicture {
  TPictureKey Key;
  QImage Picture;
  int ScaleDenominator = 0;
  int Warnings = 0;
  int Orientation = 1;
};

// The last few pictures, least recently used forgotten first, within a count and a number of
// bytes of pixels. Window's thread only; Keys() is what another thread is given of them.
class TKeptPictures {
 public:
  TKeptPictures(size_t count, size_t maxBytes) : count_(count), maxBytes_(maxBytes) {}

  // Keeps `decoded` as the most recent, replacing one of the same key; the pictures forgotten
  // for it are handed to `forgotten` (for their memory to be decoded into again). A picture
  // larger than the bound in bytes, or any with a count of 0, is not kept.
  template <class Forgotten>
  void Keep(const TDecodedPicture& decoded, Forgotten&& forgotten) {
    const size_t bytes = static_cast<size_t>(decoded.Picture.sizeInBytes());
    if (count_ == 0 || bytes > maxBytes_) return;
    Erase(decoded.Key);
    kept_.push_back(decoded);
    bytes_ += bytes;
    while (kept_.size() > count_ || bytes_ > maxBytes_) {
      bytes_ -= static_cast<size_t>(kept_.front().Picture.sizeInBytes());
      QImage image = std::move(kept_.front().Picture);
      kept_.erase(kept_.begin());
      forgotten(std::move(image));
    }
  }
  // The picture of this key, now the most recent; nullopt when none is kept.
  std::optional<TDecodedPicture> Use(const TPictureKey& key);
  bool Has(const TPictureKey& key) const;
  std::vector<TPictureKey> Keys() const;

  size_t Count() const { return kept_.size(); }
  size_t Bytes() const { return bytes_; }

 private:
  void Erase(const TPictureKey& key);

  const size_t count_, maxBytes_;
  std::vector<TDecodedPicture> kept_;  // least recently used first
  size_t bytes_ = 0;
};
