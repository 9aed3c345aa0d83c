// The embedded face bitmaps: four 24-bit 346 x 440 BMP files; the mask holds
// each face area in its flat colour exactly at its place, black outside the
// window and white for the drag area; the three faces differ only inside the
// buttons, and the masks' regions come out as the areas.
#include "cfgutil/skin/face_bitmaps.h"
#include "cfgutil/skin/mask_region.h"

#include <gtest/gtest.h>

#include <QRegion>

#include <set>
#include <string>
#include <string_view>

namespace {

constexpr int kWidth = 346;
constexpr int kHeight = 440;

struct Area {
    const char* name;
    DibColour colour;
    int left, right, top, bottom; // inclusive
    bool button;                  // drawn in hover and pressed images
};

const Area kAreas[] = {
    {"CloseMark", 0x500000, 330, 341, 7, 18, true},
    {"MinimiseMark", 0xA00000, 318, 328, 10, 20, true},
    {"Config", 0x001E00, 7, 61, 58, 95, true},
    {"AdvancedConfig", 0x003C00, 7, 61, 98, 135, true},
    {"Status", 0x005A00, 7, 61, 138, 175, true},
    {"Statistics", 0x007800, 7, 61, 178, 215, true},
    {"About", 0x009600, 7, 61, 218, 255, true},
    {"Exit", 0x00B400, 7, 61, 258, 295, true},
    {"SeventhArea", 0x00D200, 7, 61, 298, 335, false},
    {"Grip", 0xF00000, 64, 68, 150, 220, false},
};

bool inAnyArea(int x, int y) {
    for (const Area& a : kAreas)
        if (x >= a.left && x <= a.right && y >= a.top && y <= a.bottom)
            return true;
    return false;
}

std::span<const std::uint8_t> bytesOf(std::string_view name) {
    for (const auto& bitmap : kFaceBitmaps)
        if (name == bitmap.name)
            return bitmap.image.bytes();
    ADD_FAILURE() << "no bitmap " << name;
    return {};
}

void load(CDib& dib, std::string_view name) {
    ASSERT_EQ(dib.Read(bytesOf(name)), CDib::ReadResult::Ok) << name;
}

DibColour pixel(const CDib& dib, int x, int y) {
    DibColour colour = 0;
    EXPECT_TRUE(dib.GetPixel(x, y, colour)) << x << "," << y;
    return colour;
}

TEST(FaceBitmaps, FourTwentyFourBitFacesOfOneSize) {
    const char* const names[] = {"IDB_FACE", "IDB_FACE_FOCUS", "IDB_FACE_DOWN", "IDB_FACE_MASK"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(kFaceBitmaps[i].name, names[i]);
        CDib dib;
        load(dib, names[i]);
        EXPECT_EQ(dib.GetDimensions(), std::make_pair(kWidth, kHeight)) << names[i];
        EXPECT_EQ(dib.BitCount(), 24) << names[i];
        EXPECT_EQ(dib.ColourCount(), 0) << names[i];
        // A packed file: the bits follow the 40-byte header, rows of 1040 bytes.
        EXPECT_EQ(kFaceBitmaps[i].image.bytes().size(), 14u + 40u + 1040u * kHeight) << names[i];
    }
}

class MaskArea : public testing::TestWithParam<Area> {};

TEST_P(MaskArea, HoldsItsColourExactlyAtItsPlace) {
    const Area& a = GetParam();
    CDib mask;
    load(mask, "IDB_FACE_MASK");
    const int midX = (a.left + a.right) / 2;
    const int midY = (a.top + a.bottom) / 2;
    for (const auto& [x, y] :
         {std::pair{a.left, a.top}, std::pair{a.right, a.top}, std::pair{a.left, a.bottom},
          std::pair{a.right, a.bottom}, std::pair{midX, midY}})
        EXPECT_EQ(pixel(mask, x, y), a.colour) << x << "," << y;
    // One pixel beyond each edge is something else.
    for (const auto& [x, y] : {std::pair{a.left - 1, midY}, std::pair{a.right + 1, midY},
                               std::pair{midX, a.top - 1}, std::pair{midX, a.bottom + 1}})
        EXPECT_NE(pixel(mask, x, y), a.colour) << x << "," << y;

    // Its region is its rectangle.
    const auto region = BuildMaskRegion(mask, a.colour, MaskMode::Only);
    ASSERT_TRUE(region);
    const QRect place(QPoint(a.left, a.top), QPoint(a.right, a.bottom));
    EXPECT_TRUE((*region ^ QRegion(place)).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Areas, MaskArea, testing::ValuesIn(kAreas),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FaceMask, BlackOutsideWhiteForDraggingAndFlatEverywhere) {
    CDib mask;
    load(mask, "IDB_FACE_MASK");
    // The corners are cut off; the middle of each edge belongs to the window.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kWidth - 1, 0}, std::pair{0, kHeight - 1},
                               std::pair{kWidth - 1, kHeight - 1}})
        EXPECT_EQ(pixel(mask, x, y), 0x000000u) << x << "," << y;
    // Drag area: the page area, profile box, graph slots, captions and edges.
    for (const auto& [x, y] :
         {std::pair{71, 37}, std::pair{337, 335}, std::pair{200, 180}, std::pair{195, 6},
          std::pair{312, 27}, std::pair{135, 349}, std::pair{323, 401}, std::pair{100, 360},
          std::pair{34, 28}, std::pair{34, 400}, std::pair{kWidth / 2, 0},
          std::pair{kWidth / 2, kHeight - 1}, std::pair{0, kHeight / 2},
          std::pair{kWidth - 1, kHeight / 2}})
        EXPECT_EQ(pixel(mask, x, y), 0xFFFFFFu) << x << "," << y;

    std::set<DibColour> allowed = {0x000000, 0xFFFFFF};
    for (const Area& a : kAreas)
        allowed.insert(a.colour);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const DibColour colour = pixel(mask, x, y);
            ASSERT_TRUE(allowed.count(colour))
                << std::hex << colour << " at " << std::dec << x << "," << y;
            if (!inAnyArea(x, y)) {
                ASSERT_TRUE(colour == 0x000000 || colour == 0xFFFFFF) << x << "," << y;
            }
        }

    // The window's shape: everything but black, a whole outline with no holes.
    const auto shape = BuildMaskRegion(mask, 0x000000, MaskMode::AllBut);
    ASSERT_TRUE(shape);
    EXPECT_TRUE(shape->contains(QRect(0, 40, kWidth, kHeight - 80)));
    EXPECT_FALSE(shape->contains(QPoint(0, 0)));
}

TEST(FaceImages, TheThreeFacesDifferOnlyInsideTheButtons) {
    CDib normal, focus, down;
    load(normal, "IDB_FACE");
    load(focus, "IDB_FACE_FOCUS");
    load(down, "IDB_FACE_DOWN");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (inAnyArea(x, y))
                continue;
            const DibColour colour = pixel(normal, x, y);
            ASSERT_EQ(pixel(focus, x, y), colour) << x << "," << y;
            ASSERT_EQ(pixel(down, x, y), colour) << x << "," << y;
        }
    // Every button shows a hover and a pressed image of its own.
    for (const Area& a : kAreas) {
        if (!a.button)
            continue;
        int hoverDiffers = 0, downDiffers = 0;
        for (int y = a.top; y <= a.bottom; ++y)
            for (int x = a.left; x <= a.right; ++x) {
                hoverDiffers += pixel(focus, x, y) != pixel(normal, x, y);
                downDiffers += pixel(down, x, y) != pixel(normal, x, y);
            }
        const int pixels = (a.right - a.left + 1) * (a.bottom - a.top + 1);
        EXPECT_GT(hoverDiffers, pixels / 2) << a.name;
        EXPECT_GT(downDiffers, pixels / 2) << a.name;
    }
}

} // namespace
