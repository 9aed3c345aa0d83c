#include "cfgutil/skin/mask_region.h"

#include "platform/win32/resources.h"

#include <QRect>

#include <span>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kFileHeaderSize = 14;

// One row's runs as [left, right) column pairs.
using Runs = std::vector<std::pair<int, int>>;

} // namespace

// Removing each run of the colour from the full rectangle leaves exactly the
// runs of every other colour, so AllBut collects those and Only the colour's
// own. Rows with the same runs as the row above extend its band, which gives
// the region the banded form QRegion keeps itself, built in one step instead
// of one subtraction per run.
std::optional<QRegion> BuildMaskRegion(const CDib& mask, DibColour colour, MaskMode mode) {
    const auto [width, height] = mask.GetDimensions();
    // An empty mask would make every window shape empty: no region instead.
    if (width == 0 || height == 0)
        return std::nullopt;
    const bool wantColour = mode == MaskMode::Only;

    std::vector<QRect> rects;
    Runs bandRuns;             // the runs of the band that the row above belongs to
    std::size_t bandStart = 0; // its first rectangle in rects
    Runs runs;
    for (int y = 0; y < height; ++y) {
        runs.clear();
        int x = 0;
        while (x < width) {
            DibColour pixel = 0;
            if (!mask.GetPixel(x, y, pixel))
                return std::nullopt;
            if ((pixel == colour) != wantColour) {
                ++x;
                continue;
            }
            const int left = x;
            for (++x; x < width; ++x) {
                if (!mask.GetPixel(x, y, pixel))
                    return std::nullopt;
                if ((pixel == colour) != wantColour)
                    break;
            }
            runs.emplace_back(left, x);
        }
        if (!runs.empty() && runs == bandRuns) {
            for (std::size_t i = bandStart; i < rects.size(); ++i)
                rects[i].setBottom(y);
            continue;
        }
        bandStart = rects.size();
        bandRuns = runs;
        for (const auto& [left, right] : runs)
            rects.emplace_back(left, y, right - left, 1);
    }

    QRegion region;
    if (!rects.empty())
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

std::optional<QRegion> BuildMaskRegion(DibColour colour, MaskMode mode) {
    const orv::res::ResourceTable* table = orv::res::programTable();
    if (!table)
        return std::nullopt;
    const orv::res::BitmapResource* bitmap = orv::res::findBitmap(*table, "IDB_FACE_MASK");
    if (!bitmap)
        return std::nullopt;
    const std::span<const unsigned char> file = bitmap->image.bytes();
    if (file.size() < kFileHeaderSize || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    CDib mask;
    if (!mask.Attach(file.subspan(kFileHeaderSize), CDib::Ownership::None))
        return std::nullopt;
    return BuildMaskRegion(mask, colour, mode);
}
