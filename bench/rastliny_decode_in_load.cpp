// SPDX-License-Identifier: GPL-3.0-or-later
// The program with its photos decoded in the load, in the list's handler, and none kept for
// going back: what bench/key_to_paint.sh measures the program as built against.
#include "main_window/program.h"
#include "toolkit/picture_seam.h"

int main(int argc, char** argv) {
  TPictureSeam::DecodeInTheLoad(true);
  return RunProgram(argc, argv);
}
