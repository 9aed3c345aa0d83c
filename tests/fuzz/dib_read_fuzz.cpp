// BMP files of any content through CDib: reading from bytes and from a
// stream must agree, and whatever reads must give its pixels, write, and read
// back to the same bitmap. Each input is read as a file as it is, and again
// behind a made-up start of a file header ("BM", size, reserved words), so
// that the fuzzer need not find the type to reach the info header; and it is
// attached as a packed bitmap.
#include "cfgutil/skin/dib.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// Corners, middle and a coarse grid: at most 8 x 8 points plus a few outside.
void samplePixels(const CDib& dib) {
    const auto [width, height] = dib.GetDimensions();
    check(width > 0 && height > 0);
    const bool readable = dib.BitCount() == 24;
    const int stepX = std::max(1, width / 8);
    const int stepY = std::max(1, height / 8);
    DibColour colour = 0;
    for (int y = 0; y < height; y += stepY)
        for (int x = 0; x < width; x += stepX)
            dib.GetPixel(x, y, colour);
    const bool corner = dib.GetPixel(width - 1, height - 1, colour);
    check(!corner || readable);
    check(!dib.GetPixel(width, 0, colour));
    check(!dib.GetPixel(0, height, colour));
    check(!dib.GetPixel(-1, 0, colour));
}

std::string written(const CDib& dib) {
    std::ostringstream out;
    check(dib.Write(out));
    return out.str();
}

} // namespace

static void readFile(std::span<const std::uint8_t> bytes) {
    CDib dib;
    const CDib::ReadResult result = dib.Read(bytes);
    std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    CDib fromStream;
    check(fromStream.Read(in) == result);
    if (result != CDib::ReadResult::Ok) {
        check(dib.GetDimensions() == std::make_pair(0, 0));
        return;
    }
    samplePixels(dib);
    const std::string file = written(dib);
    check(file == written(fromStream));
    CDib again;
    check(again.Read(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())) ==
          CDib::ReadResult::Ok);
    check(again.GetDimensions() == dib.GetDimensions());
    check(again.Palette() == dib.Palette());
    check(written(again) == file);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    readFile(bytes);

    std::vector<std::uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
    file.insert(file.end(), bytes.begin(), bytes.end());
    readFile(file);

    CDib packed;
    if (packed.Attach(bytes))
        samplePixels(packed);
    return 0;
}
