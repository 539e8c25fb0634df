// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/picture_seam.h"

#include "toolkit/picture_worker.h"

void TPictureSeam::DecodeInTheLoad(bool inTheLoad) {
  TImage::decodeInTheLoad_ = inTheLoad;
}

bool TPictureSeam::Idle(const TImage* image) {
  return image->Idle();
}

void TPictureSeam::WaitUntilIdle(TImage* image) {
  image->WaitUntilIdle();
}

const QImage& TPictureSeam::Picture(TImage* image) {
  // Waits first so that the loader's picture is the finished decode at the control's size, not an
  // earlier one.
  image->WaitUntilIdle();
  return image->loader_.Picture();
}

const TPictureLoader& TPictureSeam::Loader(const TImage* image) {
  return image->loader_;
}

void TPictureSeam::HoldDecodes(TImage* image, bool held) {
  // A control without a worker has nothing to hold, and the call then does nothing.
  if (image->worker_ != nullptr) image->worker_->Hold(held);
}

bool TPictureSeam::Plain(const TImage* image) {
  return image->plain_;
}

void TPictureSeam::WaitForAll() {
  // A copy of the list taken up front: waiting on each control does not change what this loop
  // walks.
  const std::vector<TImage*> images = TImage::LiveImages();
  for (TImage* image : images) image->WaitUntilIdle();
}

void WaitForPictures() {
  TPictureSeam::WaitForAll();
}
