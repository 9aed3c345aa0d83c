// The utility's face bitmaps as BMP files in the program: the normal face,
// the face with every button in its hover and in its pressed image, and the
// mask of flat colours. Drawn at build time by assets/face_generator.cpp;
// the utility lists them in its resource table.
#pragma once

#include "platform/win32/resources.h"

// Names "IDB_FACE", "IDB_FACE_FOCUS", "IDB_FACE_DOWN", "IDB_FACE_MASK", in that order.
extern const orv::res::BitmapResource kFaceBitmaps[4];
// The three faces drawn at twice the size (PNG files), for screens at a
// device pixel ratio of 2; in the order of the first three above.
extern const orv::res::BitmapResource kFaceBitmaps2x[3];
