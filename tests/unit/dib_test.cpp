// CDib: BMP files read and written back byte for byte, pixels counted from the
// top, the colour count and pixel size rules, and every malformed header
// refused with the message the user would see, never read past.
#include "cfgutil/skin/dib.h"
#include "tests/unit/dib_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

namespace {

using orv::test::bmp24;
using orv::test::bmpFile;
using orv::test::Bytes;
using orv::test::InfoHeader;
using orv::test::rowStride;
using Result = CDib::ReadResult;

// Every pixel different: the position is in the colour.
std::uint32_t pattern(int x, int y) {
    // The sum must fit in 24 bits, because bmp24 stores just the low three bytes and the tests
    // compare the whole value; for 346 x 440 it stays within 0xF10250. The 0x40 keeps it from
    // being 0, the value colours are preset to, so a pixel never stored is noticed. pattern(2, 1)
    // is 0x200000 + 0x100 + 0x40 + 3 = 0x200143.
    return static_cast<std::uint32_t>(0x100000 * (x % 16) + 0x000100 * (y % 256) + 0x40 + x + y);
}

Bytes written(const CDib& dib) {
    std::ostringstream out;
    EXPECT_TRUE(dib.Write(out));
    const std::string text = out.str();
    return Bytes(text.begin(), text.end());
}

// 24-bit files of odd and even widths, so that rows are padded by 0 to 3 bytes.
struct Size {
    const char* name;
    int width;
    int height;
};

// Rows are rounded up to 4 bytes: width 1 takes 3 bytes plus 1 of padding, width 2 takes 6 plus 2,
// width 3 takes 9 plus 3, and width 4 fills 12 exactly. The largest image has rows of 1038 bytes
// plus 2.
const Size kSizes[] = {
    {"OnePixel", 1, 1}, {"PadThree", 1, 4}, {"PadTwo", 2, 3},        {"PadOne", 3, 2},
    {"NoPad", 4, 3},    {"OddWide", 17, 5}, {"FaceSized", 346, 440},
};

class Dib24RoundTrip : public testing::TestWithParam<Size> {};

// Reads from bytes, writes, then reads that output through a stream and writes again, so both
// forms of Read and Write have to agree on the same bytes.
TEST_P(Dib24RoundTrip, ReadsEveryPixelAndWritesTheSameFile) {
    const Size& size = GetParam();
    const Bytes file = bmp24(size.width, size.height, pattern);
    CDib dib;
    ASSERT_EQ(dib.Read(file), Result::Ok);
    EXPECT_EQ(dib.GetDimensions(), std::make_pair(size.width, size.height));
    EXPECT_EQ(dib.BitCount(), 24);
    EXPECT_EQ(dib.ColourCount(), 0);
    EXPECT_TRUE(dib.Palette().empty());
    EXPECT_EQ(dib.ImageSize(), rowStride(size.width, 24) * static_cast<std::size_t>(size.height));
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            DibColour colour = 0;
            ASSERT_TRUE(dib.GetPixel(x, y, colour)) << x << "," << y;
            ASSERT_EQ(colour, pattern(x, y)) << x << "," << y;
        }
    const Bytes again = written(dib);
    EXPECT_EQ(again, file);

    std::istringstream in(std::string(again.begin(), again.end()));
    CDib reread;
    ASSERT_EQ(reread.Read(in), Result::Ok);
    EXPECT_EQ(written(reread), file);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Dib24RoundTrip, testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DibRoundTrip, EightBitFileKeepsItsColourTable) {
    // 5 x 2 pixels of 1 byte, rows padded to 8 bytes, a table of three colours.
    InfoHeader h;
    h.width = 5;
    h.height = 2;
    h.bitCount = 8;
    h.coloursUsed = 3;
    const std::vector<std::uint32_t> table = {0x102030, 0xA0B0C0, 0xFF0080};
    // The 0xEE bytes are the padding of the first stored row; they must come back from Write as
    // they were, not zeroed.
    const Bytes bits = {0, 1, 2, 1, 0, 0xEE, 0xEE, 0xEE, 2, 2, 1, 1, 0, 0, 0, 0};
    const Bytes file = bmpFile(h, table, bits);
    CDib dib;
    ASSERT_EQ(dib.Read(file), Result::Ok);
    EXPECT_EQ(dib.GetDimensions(), std::make_pair(5, 2));
    EXPECT_EQ(dib.BitCount(), 8);
    EXPECT_EQ(dib.ColourCount(), 3);
    EXPECT_EQ(dib.Palette(), table);
    EXPECT_EQ(dib.ImageSize(), 16u);
    DibColour colour = 0;
    EXPECT_FALSE(dib.GetPixel(0, 0, colour)) << "only 24-bit images are read";
    EXPECT_EQ(written(dib), file);
}

TEST(DibPixels, RowsCountFromTheTopOfABottomUpImage) {
    // Stored rows: the bottom row (blue, green) first, then the top row (red, white).
    InfoHeader h;
    h.width = 2;
    h.height = 2;
    const Bytes bits = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    CDib dib;
    ASSERT_EQ(dib.Read(bmpFile(h, {}, bits)), Result::Ok);
    struct Expect {
        int x, y;
        DibColour colour;
    };
    for (const Expect& e : {Expect{0, 0, 0xFF0000}, Expect{1, 0, 0xFFFFFF}, Expect{0, 1, 0x0000FF},
                            Expect{1, 1, 0x00FF00}}) {
        DibColour colour = 0;
        ASSERT_TRUE(dib.GetPixel(e.x, e.y, colour));
        EXPECT_EQ(colour, e.colour) << e.x << "," << e.y;
    }
    // The same bytes with a negative height are stored top row first.
    h.height = -2;
    CDib topDown;
    ASSERT_EQ(topDown.Read(bmpFile(h, {}, bits)), Result::Ok);
    // The sign gives just the row order; the height is reported as positive.
    EXPECT_EQ(topDown.GetDimensions(), std::make_pair(2, 2));
    DibColour colour = 0;
    ASSERT_TRUE(topDown.GetPixel(0, 0, colour));
    EXPECT_EQ(colour, 0x0000FFu);
    ASSERT_TRUE(topDown.GetPixel(1, 1, colour));
    EXPECT_EQ(colour, 0xFFFFFFu);
}

TEST(DibPixels, OutOfRangeAndEmptyFail) {
    CDib dib;
    DibColour colour = 0;
    EXPECT_FALSE(dib.GetPixel(0, 0, colour));
    EXPECT_EQ(dib.GetDimensions(), std::make_pair(0, 0));
    ASSERT_EQ(dib.Read(bmp24(3, 2, pattern)), Result::Ok);
    // 3 and 2 are the first positions past the edges. The extreme values would overflow an int if
    // an offset were computed, or the row flipped, before the range check.
    for (const auto& [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{3, 0}, std::pair{0, 2},
                               std::pair{std::numeric_limits<int>::max(), 0},
                               std::pair{0, std::numeric_limits<int>::min()}})
        EXPECT_FALSE(dib.GetPixel(x, y, colour)) << x << "," << y;
    dib.Empty();
    EXPECT_FALSE(dib.GetPixel(0, 0, colour));
    EXPECT_EQ(dib.GetDimensions(), std::make_pair(0, 0));
}

// The colour count: the colours-used field when set, else by bits per pixel.
// The pixel size: the image size field when set, else whole 32-bit words per row
// times the rows.
struct Layout {
    const char* name;
    InfoHeader header;
    int colourCount;
    std::size_t imageSize;
};

// The computed sizes use (width * bits + 31) / 32 words per row: 33 one-bit pixels need 2 words,
// and 8 bytes times 2 rows is 16. With the field set to 60 the rows' own 48 is not used, and the
// run-length case gives 6 where unpacked rows would take 16.
const Layout kLayouts[] = {
    {"OneBitTwoColours", {33, 2, 1, 0, 0, 0}, 2, 16},
    {"FourBitsSixteenColours", {9, 3, 4, 0, 0, 0}, 16, 24},
    {"EightBitsTwoHundredFiftySix", {5, 2, 8, 0, 0, 0}, 256, 16},
    {"SixteenBitsNone", {3, 2, 16, 0, 0, 0}, 0, 16},
    {"TwentyFourBitsNone", {5, 3, 24, 0, 0, 0}, 0, 48},
    {"ThirtyTwoBitsNone", {3, 2, 32, 0, 0, 0}, 0, 24},
    {"ColoursUsedOnEightBits", {5, 2, 8, 0, 0, 7}, 7, 16},
    {"ColoursUsedOnTwentyFourBits", {5, 3, 24, 0, 0, 2}, 2, 48},
    {"ImageSizeFieldWins", {5, 3, 24, 0, 60, 0}, 0, 60},
    {"RunLengthSizeFromField", {5, 2, 8, 1, 6, 0}, 256, 6},
    {"TopDownRowsCountTheSame", {5, -3, 24, 0, 0, 0}, 0, 48},
};

class DibLayout : public testing::TestWithParam<Layout> {};

TEST_P(DibLayout, ColourCountAndPixelSize) {
    const Layout& layout = GetParam();
    // Attach takes the image without the 14-byte file header: info header, colour table, bits. For
    // seven colours used on 8 bits that is 40 + 28 + 16 = 84 bytes. The filler 0x5A serves for
    // both table and bits, as the sizes alone are under test.
    Bytes packed = orv::test::infoHeader(layout.header);
    packed.resize(
        packed.size() + 4 * static_cast<std::size_t>(layout.colourCount) + layout.imageSize, 0x5A);
    CDib dib;
    ASSERT_TRUE(dib.Attach(packed));
    EXPECT_EQ(dib.ColourCount(), layout.colourCount);
    EXPECT_EQ(dib.Palette().size(), static_cast<std::size_t>(layout.colourCount));
    EXPECT_EQ(dib.ImageSize(), layout.imageSize);

    // One byte fewer and the bits run past the end.
    packed.pop_back();
    EXPECT_FALSE(dib.Attach(packed));
    // The image attached before must not survive the failed call.
    EXPECT_EQ(dib.GetDimensions(), std::make_pair(0, 0));
}

INSTANTIATE_TEST_SUITE_P(Rules, DibLayout, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DibAttach, TakesTheCallersBytesInPlaceUnlessAllocated) {
    const Bytes file = bmp24(2, 1, [](int x, int) { return x ? 0x010203u : 0x040506u; });
    Bytes packed(file.begin() + 14, file.end());
    CDib inPlace;
    CDib copy;
    // With Ownership::None the image refers to the vector's own storage, so the vector has to
    // outlive its use and must not reallocate meanwhile. Ownership::Allocated gives the image
    // bytes of its own.
    ASSERT_TRUE(inPlace.Attach(packed, CDib::Ownership::None));
    ASSERT_TRUE(copy.Attach(packed, CDib::Ownership::Allocated));
    // With no colour table the bits begin right after the 40-byte header, and 0x040506 is stored
    // as 06 05 04, so this write makes it 0x0405AA for the image in place.
    packed[40] = 0xAA; // blue of the first pixel
    DibColour colour = 0;
    ASSERT_TRUE(inPlace.GetPixel(0, 0, colour));
    EXPECT_EQ(colour, 0x0405AAu);
    ASSERT_TRUE(copy.GetPixel(0, 0, colour));
    EXPECT_EQ(colour, 0x040506u);
}

// Every prefix of a valid file: no file header below 14 bytes, a failed read after.
struct Valid {
    const char* name;
    Bytes file;
};

class DibTruncated : public testing::TestWithParam<Valid> {};

TEST_P(DibTruncated, EveryShorterLengthIsRefused) {
    const Bytes& file = GetParam().file;
    {
        // Proves the whole file valid first, so a refusal below can come only from the missing
        // bytes.
        CDib whole;
        ASSERT_EQ(whole.Read(file), Result::Ok);
    }
    for (std::size_t length = 0; length < file.size(); ++length) {
        // Lengths 0 and 1 lack even the complete type, yet they give FileHeaderShort, not
        // NotBitmap: the length is judged first.
        const Result expected = length < 14 ? Result::FileHeaderShort : Result::ReadFailed;
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        CDib fromBytes;
        // Loaded with a good image beforehand, so the check on the dimensions shows that a failed
        // Read drops the old image.
        ASSERT_TRUE(fromBytes.Read(bmp24(1, 1, pattern)) == Result::Ok);
        ASSERT_EQ(fromBytes.Read(prefix), expected) << "length " << length;
        EXPECT_EQ(fromBytes.GetDimensions(), std::make_pair(0, 0));
        std::istringstream in(std::string(prefix.begin(), prefix.end()));
        CDib fromStream;
        ASSERT_EQ(fromStream.Read(in), expected) << "stream of length " << length;
    }
}

// Rows of 3 bytes are padded to 4 and two colours take 8 bytes, so the file is 14 + 40 + 8 + 8 =
// 70 bytes. Lengths 54 to 61 cut into the table, 62 to 69 into the bits.
Bytes eightBitFile() {
    InfoHeader h;
    h.width = 3;
    h.height = 2;
    h.bitCount = 8;
    h.coloursUsed = 2;
    return bmpFile(h, {0x000000, 0xFFFFFF}, {0, 1, 0, 0, 1, 0, 1, 0});
}

INSTANTIATE_TEST_SUITE_P(Files, DibTruncated,
                         testing::Values(Valid{"TwentyFourBits", bmp24(3, 2, pattern)},
                                         Valid{"EightBits", eightBitFile()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Malformed files: each a valid 3 x 2 24-bit file (rows of 12 bytes, 24 bytes
// of bits at offset 54, 78 bytes in all) with one field changed.
struct Malformed {
    const char* name;
    std::size_t offset; // of the 32-bit (or 16-bit) field in the file
    // Stored low byte first, so 0x4142 puts 0x42 and then 0x41 into the file.
    std::uint32_t value;
    int width; // 2 or 4 bytes
    Result expected;
};

// Read as a signed width this is -1; as a colour count it is the largest 32-bit value.
constexpr std::uint32_t kMinusOne = 0xFFFFFFFF;

// Several values sit just past a limit. Rows of 12 bytes hold 4 pixels as well as 3, so the wider
// case uses 5, which needs 16 * 2 = 32 bytes of the 24. A bits offset of 55 leaves 23 bytes.
// 0x40000001 colours times 4 wraps to 4 in 32 bits and could pass for a table of one entry.
// 0x80000000 as a height has no positive counterpart in 32 bits. An image size of 4 is refused,
// although the field otherwise wins, because the uncompressed rows need 24.
const Malformed kMalformed[] = {
    {"ForeignType", 0, 0x4142, 2, Result::NotBitmap},
    {"IconType", 0, 0x4349, 2, Result::NotBitmap},
    {"BitsOffsetPastTheEnd", 10, 0xFFFFFFF0, 4, Result::ReadFailed},
    {"BitsOffsetOneByteLate", 10, 14 + 40 + 1, 4, Result::ReadFailed},
    {"BitsOffsetInsideTheHeader", 10, 14 + 20, 4, Result::ReadFailed},
    {"BitsOffsetZero", 10, 0, 4, Result::ReadFailed},
    {"CoreHeader", 14, 12, 4, Result::ReadFailed},
    {"HeaderSizeZero", 14, 0, 4, Result::ReadFailed},
    {"HeaderSizeHuge", 14, 0x7FFFFFFF, 4, Result::ReadFailed},
    {"HeaderSizePastTheEnd", 14, 100, 4, Result::ReadFailed},
    {"WidthZero", 18, 0, 4, Result::ReadFailed},
    {"WidthNegative", 18, kMinusOne, 4, Result::ReadFailed},
    {"WidthHuge", 18, 0x7FFFFFFF, 4, Result::ReadFailed},
    {"WidthWiderThanTheBits", 18, 5, 4, Result::ReadFailed},
    {"HeightZero", 22, 0, 4, Result::ReadFailed},
    {"HeightMostNegative", 22, 0x80000000, 4, Result::ReadFailed},
    {"HeightHuge", 22, 0x7FFFFFFF, 4, Result::ReadFailed},
    {"HeightTallerThanTheBits", 22, 3, 4, Result::ReadFailed},
    {"BitCountZero", 28, 0, 2, Result::ReadFailed},
    {"BitCountSeven", 28, 7, 2, Result::ReadFailed},
    {"BitCountHuge", 28, 0xFFFF, 2, Result::ReadFailed},
    {"CompressionUnknown", 30, 9, 4, Result::ReadFailed},
    {"RunLengthOnTwentyFourBits", 30, 1, 4, Result::ReadFailed},
    {"ImageSizePastTheEnd", 34, 0xFFFFFFFF, 4, Result::ReadFailed},
    {"ImageSizeOneMoreThanTheFile", 34, 25, 4, Result::ReadFailed},
    {"ImageSizeShorterThanTheRows", 34, 4, 4, Result::ReadFailed},
    {"ColoursUsedHuge", 46, kMinusOne, 4, Result::ReadFailed},
    {"ColoursUsedPastTheEnd", 46, 1000, 4, Result::ReadFailed},
    {"ColoursUsedOverflowing", 46, 0x40000001, 4, Result::ReadFailed},
    // Tolerated: only the reads decide, not the file size field.
    {"FileSizeFieldWrong", 2, 7, 4, Result::Ok},
    {"TopDownRows", 22, static_cast<std::uint32_t>(-2), 4, Result::Ok},
};

class DibMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(DibMalformed, GivesItsResult) {
    const Malformed& m = GetParam();
    Bytes file = bmp24(3, 2, pattern);
    for (int i = 0; i < m.width; ++i)
        file.at(m.offset + static_cast<std::size_t>(i)) =
            static_cast<std::uint8_t>(m.value >> 8 * i);
    CDib dib;
    EXPECT_EQ(dib.Read(file), m.expected);
    // The stream form of Read has to give the same result as the form that takes bytes.
    std::istringstream in(std::string(file.begin(), file.end()));
    CDib fromStream;
    EXPECT_EQ(fromStream.Read(in), m.expected);
    if (m.expected != Result::Ok) {
        EXPECT_EQ(dib.GetDimensions(), std::make_pair(0, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, DibMalformed, testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DibRead, SkipsAGapBeforeTheBits) {
    // The bits lie 6 bytes behind the colour table, as the offset says.
    Bytes file = bmp24(3, 2, pattern);
    file.insert(file.begin() + 54, {1, 2, 3, 4, 5, 6});
    // Changing the low byte of the 32-bit offset is enough, as 60 fits in it and the other three
    // are 0. The file size field keeps the old 78, which Read tolerates.
    file[10] = 54 + 6;
    CDib dib;
    ASSERT_EQ(dib.Read(file), Result::Ok);
    DibColour colour = 0;
    ASSERT_TRUE(dib.GetPixel(2, 1, colour));
    EXPECT_EQ(colour, pattern(2, 1));
    // Written back without the gap.
    EXPECT_EQ(written(dib), bmp24(3, 2, pattern));
}

TEST(DibRead, StopsAtTheEndOfTheBitmapInAStream) {
    const Bytes file = bmp24(3, 2, pattern);
    // The length of the bitmap comes from its headers, 78 bytes here, so Read must not run on to
    // the end of the stream; what follows stays for the next reader.
    std::istringstream in(std::string(file.begin(), file.end()) + "after");
    CDib dib;
    ASSERT_EQ(dib.Read(in), Result::Ok);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "after");
}

TEST(DibWrite, FailsWhenEmptyOrTheStreamFails) {
    CDib dib;
    std::ostringstream out;
    EXPECT_FALSE(dib.Write(out));
    // An empty image must fail before anything is written, not leave part of a header behind.
    EXPECT_TRUE(out.str().empty());
    ASSERT_EQ(dib.Read(bmp24(2, 2, pattern)), Result::Ok);
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(dib.Write(broken));
}

TEST(DibMessages, OnePerReadResult) {
    // Ok has no text, so a caller must test for null before showing the message.
    EXPECT_EQ(CDib::ReadMessage(Result::Ok), nullptr);
    // Differs from the ReadFailed text only in the case of its first letter; EXPECT_STREQ tells
    // the two apart.
    EXPECT_STREQ(CDib::ReadMessage(Result::FileHeaderShort), "read error 1");
    EXPECT_STREQ(CDib::ReadMessage(Result::NotBitmap), "Invalid bitmap file");
    EXPECT_STREQ(CDib::ReadMessage(Result::ReadFailed), "Read error 1");
    EXPECT_STREQ(CDib::kWriteMessage, "write error");
}

} // namespace
