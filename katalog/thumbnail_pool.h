// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnails of a whole catalogue, made on several threads and handed over in the list's
// order on the calling thread, in bounded memory: only a few photos ahead of the one handed
// over are worked on, and their decodes together take no more than a budget (a decode larger
// than the budget runs alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "katalog/thumbnail.h"

struct ThumbnailJobs {
  std::vector<AnsiString> Files;  // each plant's photo; empty for a plant without one
  ThumbnailBox Box;
  bool Encode = true;  // false: only what the decoder finds, no thumbnail (the photo report)
  int Threads = 1;
  uint64_t MemoryBudget = uint64_t{64} * 1024 * 1024;
};

// The decode memory a catalogue's threads may take together: what keeps the whole command
// within 100 MB of resident memory beside its own few MB.
inline constexpr uint64_t kThumbnailMemoryBudget = uint64_t{72} * 1024 * 1024;

// Calls deliver(i, thumbnail) for i = 0, 1, ... Files.size() - 1 in turn, on this thread,
// as each is ready; a plant without a photo gets an empty Thumbnail. Threads are made here and
// joined before it returns; an exception thrown by deliver ends the workers and is passed on.
void MakeThumbnails(const ThumbnailJobs& jobs,
                    const std::function<void(size_t, Thumbnail&&)>& deliver);
