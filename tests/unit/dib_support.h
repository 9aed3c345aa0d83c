// BMP files built byte by byte for the bitmap tests, independent of CDib.
#pragma once

#include "platform/foundation/byte_io.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace orv::test {

using Bytes = std::vector<std::uint8_t>;

struct InfoHeader {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::uint32_t coloursUsed = 0;
};

inline std::uint32_t rowStride(std::int32_t width, int bitCount) {
    return (static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bitCount) + 31) / 32 * 4;
}

inline Bytes infoHeader(const InfoHeader& h) {
    ByteWriter w;
    w.u32(40)
        .u32(static_cast<std::uint32_t>(h.width))
        .u32(static_cast<std::uint32_t>(h.height))
        .u16(1)
        .u16(h.bitCount)
        .u32(h.compression)
        .u32(h.sizeImage)
        .u32(3780)
        .u32(3780)
        .u32(h.coloursUsed)
        .u32(0);
    return w.take();
}

// File header "BM", size, two reserved words, the offset of the bits.
inline Bytes fileHeader(std::uint32_t fileSize, std::uint32_t bitsOffset) {
    ByteWriter w;
    w.text("BM").u32(fileSize).u16(0).u16(0).u32(bitsOffset);
    return w.take();
}

// A whole file: file header, info header, colour table (0xRRGGBB each), bits.
inline Bytes bmpFile(const InfoHeader& h, const std::vector<std::uint32_t>& table,
                     const Bytes& bits) {
    ByteWriter packed;
    packed.bytes(infoHeader(h));
    for (std::uint32_t colour : table)
        packed.u8(static_cast<std::uint8_t>(colour))
            .u8(static_cast<std::uint8_t>(colour >> 8))
            .u8(static_cast<std::uint8_t>(colour >> 16))
            .u8(0);
    packed.bytes(bits);
    const auto bitsOffset = static_cast<std::uint32_t>(14 + 40 + 4 * table.size());
    Bytes file = fileHeader(static_cast<std::uint32_t>(14 + packed.size()), bitsOffset);
    file.insert(file.end(), packed.data().begin(), packed.data().end());
    return file;
}

// A 24-bit file, rows bottom-up as stored, colours from `colourAt(x, y)` with
// y counted from the top; padding bytes are 0.
inline Bytes bmp24(std::int32_t width, std::int32_t height,
                   const std::function<std::uint32_t(int, int)>& colourAt) {
    const std::uint32_t stride = rowStride(width, 24);
    Bytes bits;
    for (int row = 0; row < height; ++row) {
        const int y = height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t colour = colourAt(x, y);
            bits.push_back(static_cast<std::uint8_t>(colour));
            bits.push_back(static_cast<std::uint8_t>(colour >> 8));
            bits.push_back(static_cast<std::uint8_t>(colour >> 16));
        }
        bits.resize(bits.size() + stride - static_cast<std::uint32_t>(width) * 3, 0);
    }
    InfoHeader h;
    h.width = width;
    h.height = height;
    h.sizeImage = stride * static_cast<std::uint32_t>(height);
    return bmpFile(h, {}, bits);
}

} // namespace orv::test
