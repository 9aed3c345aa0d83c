// Window regions from a mask bitmap by colour key: the face's shape, its drag
// area and each button's area come from one bitmap of flat colours.
#pragma once

#include "cfgutil/skin/dib.h"

#include <QRegion>

#include <optional>

enum class MaskMode {
    AllBut, // every pixel but those of the colour
    Only,   // only the pixels of the colour
};

// The region of `mask` by `colour` and `mode`; nothing when the mask is empty
// or a pixel cannot be read (it is not a 24-bit image).
std::optional<QRegion> BuildMaskRegion(const CDib& mask, DibColour colour, MaskMode mode);

// The same over bitmap "IDB_FACE_MASK" of the program's own resources,
// whatever resource source is in use; nothing when the program lacks it.
std::optional<QRegion> BuildMaskRegion(DibColour colour, MaskMode mode);
