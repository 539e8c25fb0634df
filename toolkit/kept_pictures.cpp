// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/kept_pictures.h"

#include <algorithm>

// Two identities match only when every field does, both nanosecond parts included, so a file
// rewritten within the same second at the same size still counts as another file.
bool TFileIdentity::operator==(const TFileIdentity& other) const {
  return Device == other.Device && Inode == other.Inode && Size == other.Size &&
         Modified.tv_sec == other.Modified.tv_sec && Modified.tv_nsec == other.Modified.tv_nsec &&
         Changed.tv_sec == other.Changed.tv_sec && Changed.tv_nsec == other.Changed.tv_nsec;
}

std::optional<TDecodedPicture> TKeptPictures::Use(const TPictureKey& key) {
  const auto found =
      std::find_if(kept_.begin(), kept_.end(), [&](const auto& kept) { return kept.Key == key; });
  if (found == kept_.end()) return std::nullopt;
  TDecodedPicture used = std::move(*found);
  kept_.erase(found);
  // Putting it back at the end makes it the most recent; bytes_ is left as it was, since the same
  // picture is still kept.
  kept_.push_back(used);
  return used;
}

bool TKeptPictures::Has(const TPictureKey& key) const {
  return std::any_of(kept_.begin(), kept_.end(), [&](const auto& kept) { return kept.Key == key; });
}

std::vector<TPictureKey> TKeptPictures::Keys() const {
  std::vector<TPictureKey> keys;
  keys.reserve(kept_.size());
  for (const auto& kept : kept_) keys.push_back(kept.Key);
  return keys;
}

void TKeptPictures::Erase(const TPictureKey& key) {
  const auto same =
      std::find_if(kept_.begin(), kept_.end(), [&](const auto& kept) { return kept.Key == key; });
  if (same == kept_.end()) return;
  // Taking off the old picture's bytes is what lets Keep erase one of the same key first and then
  // add the new one's bytes without counting both.
  bytes_ -= static_cast<size_t>(same->Picture.sizeInBytes());
  kept_.erase(same);
}
