// Regions from a mask bitmap by colour key, against a per-pixel reference and
// against the run-by-run subtraction that defines them.
#include "cfgutil/skin/mask_region.h"
#include "platform/win32/modules.h"
#include "platform/win32/resources.h"
#include "tests/unit/dib_support.h"

#include <gtest/gtest.h>

#include <QRegion>

#include <string>
#include <vector>

namespace {

using orv::test::bmp24;
using orv::test::Bytes;

constexpr DibColour kKey = 0x500000;
constexpr DibColour kOther = 0xFFFFFF;

// Same set of pixels, whatever rectangles each is kept as.
bool sameRegion(const QRegion& a, const QRegion& b) {
    // The exclusive-or keeps the pixels that lie in exactly one of the two regions, so an empty
    // result means both cover the same pixels. QRegion's == also compares the rectangles and would
    // be too strict here.
    return (a ^ b).isEmpty();
}

// Keeps a bitmap together with the bytes it was read from. The file is declared before the dib, so
// it is filled before the constructor body reads it and is destroyed after the dib.
struct Mask {
    Bytes file;
    CDib dib;
    explicit Mask(Bytes bytes) : file(std::move(bytes)) {
        // An ASSERT returns from its function and cannot stand in a constructor, so a failed read
        // is recorded and the test runs on.
        EXPECT_EQ(dib.Read(file), CDib::ReadResult::Ok);
    }
};

// Every pixel of the colour as its own 1 x 1 rectangle.
QRegion perPixel(const CDib& dib, DibColour colour) {
    const auto [width, height] = dib.GetDimensions();
    QRegion region;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            DibColour pixel = 0;
            EXPECT_TRUE(dib.GetPixel(x, y, pixel));
            if (pixel == colour)
                region += QRect(x, y, 1, 1);
        }
    return region;
}

// The full rectangle with each run of the colour removed, row by row.
QRegion runsRemoved(const CDib& dib, DibColour colour) {
    const auto [width, height] = dib.GetDimensions();
    QRegion region(0, 0, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            DibColour pixel = 0;
            EXPECT_TRUE(dib.GetPixel(x, y, pixel));
            if (pixel != colour)
                continue;
            // Here end becomes one past the last pixel of the run. With keyed pixels 1 and 2 in a
            // row of 5, x is 1, end stops at 3 and QRect(1, y, 2, 1) is removed.
            int end = x + 1;
            while (end < width && dib.GetPixel(end, y, pixel) && pixel == colour)
                ++end;
            region -= QRect(x, y, end - x, 1);
            // The loop's own ++x then steps over end as well. That loses nothing, because end is
            // either the width or a pixel just read and found to have another colour.
            x = end;
        }
    return region;
}

// The run lies in the first of three rows, so a builder that took the rows upside down would place
// it at y = 2. One rectangle is expected, so the two neighbouring pixels must have been joined.
TEST(MaskRegion, TwoByOneRunInRowZero) {
    Mask mask(
        bmp24(5, 3, [](int x, int y) { return y == 0 && (x == 1 || x == 2) ? kKey : kOther; }));
    const auto only = BuildMaskRegion(mask.dib, kKey, MaskMode::Only);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->rectCount(), 1);
    EXPECT_EQ(only->boundingRect(), QRect(1, 0, 2, 1));

    const auto allBut = BuildMaskRegion(mask.dib, kKey, MaskMode::AllBut);
    ASSERT_TRUE(allBut);
    EXPECT_TRUE(sameRegion(*allBut, QRegion(0, 0, 5, 3) - QRect(1, 0, 2, 1)));
    EXPECT_FALSE(allBut->intersects(*only));
}

// The keyed member is a plain function pointer, so the lambdas in the table cannot capture
// anything. The name becomes part of the test's name, so it must be unique and made of letters and
// digits.
struct Shape {
    const char* name;
    int width;
    int height;
    bool (*keyed)(int x, int y);
};

// The shapes cover no run, one run and several runs in a row, runs at the edges, and equal rows
// that can share a band until a different row interrupts them.
const Shape kShapes[] = {
    {"NoPixelOfTheColour", 7, 5, [](int, int) { return false; }},
    {"EveryPixel", 7, 5, [](int, int) { return true; }},
    {"Checkerboard", 9, 6, [](int x, int y) { return (x + y) % 2 == 0; }},
    {"Diagonal", 8, 8, [](int x, int y) { return x == y; }},
    {"Ring", 12, 10,
     [](int x, int y) {
         // The centre of a 12 x 10 grid lies between pixels, at (5.5, 4.5), so the coordinates are
         // doubled to stay whole. This makes d four times the squared distance: (5, 1) gives 1 +
         // 49 = 50 and is keyed, (5, 0) gives 82 and (5, 4) gives 2, and neither is.
         const int dx = 2 * x - 11, dy = 2 * y - 9;
         const int d = dx * dx + dy * dy;
         return d >= 25 && d <= 81;
     }},
    {"TwoRunsPerRow", 10, 4, [](int x, int) { return x < 3 || (x > 5 && x < 9); }},
    {"RunsTouchingBothEdges", 6, 3, [](int x, int y) { return x == 0 || x == 5 || y == 1; }},
    {"RepeatedAndChangingRows", 6, 7,
     [](int x, int y) { return y < 3 ? x < 2 : (y == 3 ? x > 3 : x < 2); }},
    {"RoundedCorners", 20, 16,
     [](int x, int y) {
         // The outside of a rectangle with rounded corners, like the face's.
         const int r = 5;
         // Clamping x to 5..14 and y to 5..10 finds the nearest point of the inner rectangle.
         // Pixel (1, 1) is measured from (5, 5), and 16 + 16 > 25 makes it keyed; (0, 5) gives
         // exactly 25 and is not.
         const int cx = x < r ? r : (x > 19 - r ? 19 - r : x);
         const int cy = y < r ? r : (y > 15 - r ? 15 - r : y);
         return (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r;
     }},
    {"Scattered", 23, 17, [](int x, int y) { return (x * 7 + y * 13 + x * y) % 5 < 2; }},
};

class MaskRegionShape : public testing::TestWithParam<Shape> {};

// The pixel sets are compared first and the exact rectangles afterwards, so a failure shows
// whether the builder chose wrong pixels or only divided the right ones differently.
TEST_P(MaskRegionShape, MatchesThePerPixelAndRunByRunReferences) {
    const Shape& shape = GetParam();
    Mask mask(bmp24(shape.width, shape.height,
                    [&](int x, int y) { return shape.keyed(x, y) ? kKey : kOther; }));
    const QRegion full(0, 0, shape.width, shape.height);
    const QRegion keyed = perPixel(mask.dib, kKey);
    const QRegion defined = runsRemoved(mask.dib, kKey);

    const auto only = BuildMaskRegion(mask.dib, kKey, MaskMode::Only);
    const auto allBut = BuildMaskRegion(mask.dib, kKey, MaskMode::AllBut);
    ASSERT_TRUE(only);
    ASSERT_TRUE(allBut);
    EXPECT_TRUE(sameRegion(*only, keyed));
    EXPECT_TRUE(sameRegion(*only, full - defined));
    EXPECT_TRUE(sameRegion(*allBut, full - keyed));
    EXPECT_TRUE(sameRegion(*allBut, defined));
    // Kept in the same bands as the subtraction leaves them, so == holds too.
    EXPECT_EQ(*allBut, defined);
    EXPECT_EQ(*only, full - defined);
    // This asks the shape itself instead of the bitmap, so a mistake in reading pixels that the
    // builder and both references share would still show.
    for (int y = 0; y < shape.height; ++y)
        for (int x = 0; x < shape.width; ++x)
            ASSERT_EQ(only->contains(QPoint(x, y)), shape.keyed(x, y)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Shapes, MaskRegionShape, testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MaskRegion, NoRegionFromAnEmptyOrUnreadableMask) {
    CDib empty;
    EXPECT_FALSE(BuildMaskRegion(empty, kKey, MaskMode::Only));
    EXPECT_FALSE(BuildMaskRegion(empty, kKey, MaskMode::AllBut));

    // An 8-bit mask: its pixels cannot be read.
    orv::test::InfoHeader h;
    h.width = 4;
    h.height = 1;
    h.bitCount = 8;
    h.coloursUsed = 1;
    CDib eightBit;
    // Reading succeeds, so the refusal comes from the builder. All four pixels use the palette's
    // one entry, the key colour, so a missing region cannot be mistaken for a mask without
    // matches.
    ASSERT_EQ(eightBit.Read(orv::test::bmpFile(h, {kKey}, {0, 0, 0, 0})), CDib::ReadResult::Ok);
    EXPECT_FALSE(BuildMaskRegion(eightBit, kKey, MaskMode::Only));
}

// The program's own table, with the mask under test as "IDB_FACE_MASK" and,
// as a decoy, a face of the key colour only.
class ProgramMask : public testing::Test {
protected:
    // Both settings are global, and the table points into this fixture, so they must be cleared
    // before its members are destroyed.
    void TearDown() override {
        AfxSetResourceHandle(nullptr);
        orv::res::setProgramTable(nullptr);
    }

    // The bytes must be stored first, because the table entries point at m_file's data and at
    // m_size. Changing m_file by another way would leave those pointers and the size out of date.
    void useMask(const Bytes& file) {
        m_file = file;
        m_size = m_file.size();
        m_bitmaps[0] = {"IDB_FACE", {m_decoy.data(), &m_decoySize}};
        m_bitmaps[1] = {"IDB_FACE_MASK", {m_file.data(), &m_size}};
        m_table.layout = orv::res::kTableLayout;
        m_table.bitmaps = m_bitmaps;
        orv::res::setProgramTable(&m_table);
    }

    void useTableWithout() {
        m_table.layout = orv::res::kTableLayout;
        m_table.bitmaps = {};
        orv::res::setProgramTable(&m_table);
    }

private:
    // The size is initialised from the decoy, so the order of these two members matters. Sizes are
    // members because the entries hold their addresses. Taking the decoy by mistake would give a
    // full 6 x 4 region.
    const Bytes m_decoy = bmp24(6, 4, [](int, int) { return kKey; });
    const std::size_t m_decoySize = m_decoy.size();
    Bytes m_file;
    std::size_t m_size = 0;
    orv::res::BitmapResource m_bitmaps[2] = {};
    orv::res::ResourceTable m_table = {};
};

Bytes keyedBlock() {
    return bmp24(6, 4,
                 [](int x, int y) { return x >= 2 && x <= 4 && y >= 1 && y <= 2 ? kKey : kOther; });
}

TEST_F(ProgramMask, BuildsFromTheProgramsBitmap) {
    useMask(keyedBlock());
    const auto only = BuildMaskRegion(kKey, MaskMode::Only);
    ASSERT_TRUE(only);
    EXPECT_TRUE(sameRegion(*only, QRegion(2, 1, 3, 2)));
    const auto allBut = BuildMaskRegion(kKey, MaskMode::AllBut);
    ASSERT_TRUE(allBut);
    EXPECT_TRUE(sameRegion(*allBut, QRegion(0, 0, 6, 4) - QRegion(2, 1, 3, 2)));
}

TEST_F(ProgramMask, TheProgramsMaskEvenWithASatelliteAsSource) {
    useMask(keyedBlock());
    HMODULE satellite = LoadLibraryA("TestLang.dll");
    ASSERT_NE(satellite, nullptr);
    ASSERT_TRUE(AfxSetResourceHandle(satellite));
    ASSERT_EQ(orv::res::findBitmap("IDB_FACE_MASK"), nullptr) << "the satellite has no mask";
    const auto only = BuildMaskRegion(kKey, MaskMode::Only);
    // The resource source is reset before the satellite is freed, and before the assertion that
    // may end the test.
    AfxSetResourceHandle(nullptr);
    FreeLibrary(satellite);
    ASSERT_TRUE(only);
    EXPECT_TRUE(sameRegion(*only, QRegion(2, 1, 3, 2)));
}

TEST_F(ProgramMask, NoRegionWithoutAUsableBitmap) {
    EXPECT_FALSE(BuildMaskRegion(kKey, MaskMode::Only)) << "no program table";
    useTableWithout();
    EXPECT_FALSE(BuildMaskRegion(kKey, MaskMode::Only)) << "no IDB_FACE_MASK";

    const Bytes good = bmp24(3, 2, [](int, int) { return kKey; });
    struct Broken {
        const char* name;
        Bytes file;
    };
    Bytes foreign = good;
    foreign[0] = 'X';
    Bytes truncatedBits = good;
    truncatedBits.pop_back();
    // The file header is 14 bytes long, so the cuts at 13 and 14 fall just before and just at its
    // end. The last row lacks a single byte.
    const Broken broken[] = {
        {"Empty", {}},
        {"ShorterThanTheFileHeader", Bytes(good.begin(), good.begin() + 13)},
        {"FileHeaderOnly", Bytes(good.begin(), good.begin() + 14)},
        {"ForeignType", foreign},
        {"BitsCutShort", truncatedBits},
    };
    for (const Broken& b : broken) {
        useMask(b.file);
        EXPECT_FALSE(BuildMaskRegion(kKey, MaskMode::Only)) << b.name;
    }
    // A good file in the same table succeeds, so the refusals above came from the bytes and not
    // from the setup.
    useMask(good);
    EXPECT_TRUE(BuildMaskRegion(kKey, MaskMode::Only));
}

} // namespace
