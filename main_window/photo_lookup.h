// SPDX-License-Identifier: GPL-3.0-or-later
// Where a plant's photo is: the file in the photo folder named after the plant's Slovak name.
// File names of photos are compared without regard to case, as on the system the catalogues
// come from: a photo saved as "RUŽA ŠÍPOVÁ.JPG" is the photo of "Ruža šípová", and so is one
// whose name spells its letters decomposed (a letter, then its combining mark) in UTF-8.
#pragma once

#include "base/ansi_text_literal.h"  // AnsiString

// The photo of the plant named `name` (Windows-1250) in `folder`, as "<folder>/<file>" in the
// form the picture opens: "<name>.jpg" as spelled; else the same but for the case of its
// letters or their composition, the first such name in byte order; else "<name>.jpeg" the
// same two ways. Empty when there is none of them. A name found on disk in composed UTF-8 is
// given in Windows-1250 (the picture opens it under its UTF-8 spelling); any other in its
// bytes on disk.
AnsiString FindPhotoFile(const AnsiString& folder, const AnsiString& name);
