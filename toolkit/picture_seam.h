// SPDX-License-Identifier: GPL-3.0-or-later
// What tests and benchmarks look at and switch in a picture control, and the program never
// does: in a library of its own (rastliny_picture_seam) that only they link.
#pragma once

#include <QImage>

#include "toolkit/picture.h"

class TPictureSeam {
 public:
  // How the controls made from now on decode: on their own thread (the default), or in the
  // load itself, keeping no picture for revisits, which is the way the benchmarks compare with.
  static void DecodeInTheLoad(bool inTheLoad);
  // Whether nothing is being decoded for the control, ahead or not, and nothing decoded waits
  // to be handed to it.
  static bool Idle(const TImage* image);
  // Waits until the loaded picture is decoded at the control's size and shown (when it is
  // visible, or would be drawn) and the control is idle; handles what the decode hands back,
  // the error box included. Not while decodes are held.
  static void WaitUntilIdle(TImage* image);
  // What is drawn when the control shows a picture: the picture stretched to its size in
  // device pixels, after WaitUntilIdle.
  static const QImage& Picture(TImage* image);
  // The loader, for its counts (Decodes(), KeptPictures(), ...).
  static const TPictureLoader& Loader(const TImage* image);
  // While held, the control's worker starts no decode: a test holds a picture back so that
  // what the control shows meanwhile can be seen.
  static void HoldDecodes(TImage* image, bool held);
  // Whether the control draws nothing: the picture it has is of another load than the one
  // opened, and was shown as long as it may be.
  static bool Plain(const TImage* image);
  // WaitUntilIdle on every picture control there is.
  static void WaitForAll();
};

// Waits until every picture control is idle (TPictureSeam::WaitUntilIdle on each).
void WaitForPictures();
