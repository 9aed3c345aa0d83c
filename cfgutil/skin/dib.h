// CDib: a device-independent bitmap in memory (a packed BITMAPINFOHEADER,
// its colour table and its bits) and its BMP file form. Every size and offset
// in a header is checked against the bytes that hold it before anything is
// read; a header that disagrees with its file is a read error.
//
// Rows may be stored bottom-up (positive height, the usual form) or top-down
// (negative height, uncompressed images only); GetPixel counts rows from the
// top either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <utility>
#include <vector>

// A colour as the integer R * 65536 + G * 256 + B.
using DibColour = std::uint32_t;

class CDib {
public:
    // How the header memory is held.
    enum class Ownership {
        None,      // the caller keeps the bytes alive (a resource)
        Allocated, // the object holds its own copy
    };

    CDib();
    ~CDib();
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Frees what the object owns and zeroes every field.
    void Empty();

    // Takes a packed bitmap (BITMAPINFOHEADER, colour table, bits) in place.
    // False, leaving the object empty, when the header is not a 40-byte (or
    // larger) info header or its sizes run past `packed`.
    bool Attach(std::span<const std::uint8_t> packed, Ownership ownership = Ownership::None);

    // (width, height), or (0, 0) when empty.
    std::pair<int, int> GetDimensions() const;

    // The colour at column x, row y counted from the top; false when empty,
    // out of range, or not a 24-bit image.
    bool GetPixel(int x, int y, DibColour& colour) const;

    int ColourCount() const { return m_colourCount; }
    std::size_t ImageSize() const { return m_imageSize; }
    int BitCount() const;
    // The palette built from the colour table (empty without one), 0xRRGGBB each.
    const std::vector<DibColour>& Palette() const { return m_palette; }

    // BMP files. Reading refuses anything it cannot read whole and leaves the
    // object empty; the result tells which message the user would see.
    enum class ReadResult {
        Ok,
        FileHeaderShort, // "read error 1": no 14-byte file header
        NotBitmap,       // "Invalid bitmap file": the type is not "BM"
        ReadFailed,      // "Read error 1": a later read failed or the header is inconsistent
    };
    ReadResult Read(std::istream& in);
    ReadResult Read(std::span<const std::uint8_t> file);
    // False when the stream fails ("write error") or the object is empty.
    bool Write(std::ostream& out) const;

    // The message box text for a read result (null for Ok).
    static const char* ReadMessage(ReadResult result);
    static constexpr const char* kWriteMessage = "write error";

private:
    // Takes the layout of `packed` (already held as m_ownership says); false
    // when a size or offset runs past it.
    bool TakeLayout(std::span<const std::uint8_t> packed);
    // Keeps `packed` as the object's own bytes; false (and empty) when its layout fails.
    bool AdoptOwned(std::vector<std::uint8_t>&& packed);

    std::span<const std::uint8_t> m_packed; // header, colour table, bits
    std::vector<std::uint8_t> m_owned;      // the bytes when Allocated
    Ownership m_ownership = Ownership::None;
    int m_width = 0;
    int m_height = 0; // as stored: positive for bottom-up rows
    int m_bitCount = 0;
    std::uint32_t m_compression = 0;
    std::size_t m_headerSize = 0;
    std::size_t m_colourTableOffset = 0;
    int m_colourCount = 0;
    std::size_t m_bitsOffset = 0;
    std::size_t m_imageSize = 0;
    std::size_t m_rowStride = 0;
    std::vector<DibColour> m_palette;
};
