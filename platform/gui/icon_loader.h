// Icons and bitmaps of the resource tables as Qt pictures.
#pragma once

#include "platform/win32/resources.h"

#include <QIcon>
#include <QPixmap>

#include <span>
#include <string_view>

namespace orv {

// An icon with every picture of the resource at its own size; an ICO file
// contributes all of its images. Pictures that cannot be decoded are skipped.
QIcon iconFromResource(const res::IconResource& icon);

// Icon `id` of the current resource source; a null icon when the source lacks it.
QIcon loadIcon(UINT id);

// The size Windows draws a dialog's or a window's icon at (SM_CXICON).
constexpr int kStandardIconSize = 32;

// A picture from file bytes (PNG, BMP, ...); null when they cannot be decoded.
QPixmap pixmapFromBytes(std::span<const unsigned char> bytes);

// Bitmap `name` of the current resource source; a null pixmap when the source lacks it.
QPixmap loadBitmap(std::string_view name);

} // namespace orv
