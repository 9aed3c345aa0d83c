#include "cfgutil/skin/dib.h"

#include "platform/foundation/byte_io.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace {

using orv::ByteReader;
using orv::ByteWriter;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
// BITMAPV5HEADER, the largest info header Windows defines.
constexpr std::size_t kMaxInfoHeaderSize = 124;
// Larger sides than any face or icon; beyond them sizes are taken as garbage.
constexpr std::int32_t kMaxSide = 65535;
// A colour table of more entries cannot be meant; it only guards the arithmetic.
constexpr std::uint32_t kMaxColours = 1u << 24;

enum : std::uint32_t {
    kBiRgb = 0,
    kBiRle8 = 1,
    kBiRle4 = 2,
    kBiBitfields = 3,
};

struct InfoLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    int colourCount = 0;
    std::size_t tableBytes = 0; // colour table, and the three masks of bit fields
    std::size_t imageSize = 0;
    std::size_t rowStride = 0;
};

bool uncompressed(std::uint32_t compression) {
    return compression == kBiRgb || compression == kBiBitfields;
}

// The layout that an info header (its first `header.size()` bytes, the size
// it gives itself) describes, before any check against the bytes behind it.
std::optional<InfoLayout> parseInfoHeader(std::span<const std::uint8_t> header) {
    ByteReader reader(header);
    const std::uint32_t headerSize = reader.u32();
    const auto width = static_cast<std::int32_t>(reader.u32());
    const auto height = static_cast<std::int32_t>(reader.u32());
    reader.u16(); // planes
    const std::uint16_t bitCount = reader.u16();
    const std::uint32_t compression = reader.u32();
    const std::uint32_t sizeImage = reader.u32();
    reader.u32(); // horizontal pixels per metre
    reader.u32(); // vertical pixels per metre
    const std::uint32_t coloursUsed = reader.u32();
    if (reader.failed() || headerSize != header.size() || headerSize < kInfoHeaderSize ||
        headerSize > kMaxInfoHeaderSize)
        return std::nullopt;

    if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
        return std::nullopt;
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return std::nullopt;
    }
    const bool compressionFits =
        compression == kBiRgb || (compression == kBiRle8 && bitCount == 8) ||
        (compression == kBiRle4 && bitCount == 4) ||
        (compression == kBiBitfields && (bitCount == 16 || bitCount == 32));
    // Top-down rows exist only for uncompressed images.
    if (!compressionFits || (height < 0 && !uncompressed(compression)))
        return std::nullopt;
    if (coloursUsed > kMaxColours)
        return std::nullopt;

    InfoLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = bitCount;
    layout.compression = compression;
    if (coloursUsed != 0)
        layout.colourCount = static_cast<int>(coloursUsed);
    else if (bitCount <= 8)
        layout.colourCount = 1 << bitCount;
    layout.tableBytes = static_cast<std::size_t>(layout.colourCount) * 4;
    // The masks of bit fields follow a plain 40-byte header; larger headers hold them.
    if (compression == kBiBitfields && headerSize == kInfoHeaderSize)
        layout.tableBytes += 12;

    // Within the side limits these products stay far below 2^40.
    const std::uint64_t rows =
        static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(height)));
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    const std::uint64_t natural = stride * rows;
    layout.rowStride = static_cast<std::size_t>(stride);
    layout.imageSize = sizeImage != 0 ? sizeImage : static_cast<std::size_t>(natural);
    // Uncompressed rows must all lie within the pixel data it claims.
    if (uncompressed(compression) && layout.imageSize < natural)
        return std::nullopt;
    return layout;
}

// Where the bytes of a BMP file come from. Each take either delivers all n
// bytes or fails; nothing is reserved up front from a size read out of the file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Appends the next n bytes to `into` (or drops them when null).
    virtual bool take(std::size_t n, std::vector<std::uint8_t>* into) = 0;
};

class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool take(std::size_t n, std::vector<std::uint8_t>* into) override {
        if (n > m_bytes.size() - m_pos)
            return false;
        if (into)
            into->insert(into->end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos),
                         m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
        m_pos += n;
        return true;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

class StreamSource final : public ByteSource {
public:
    explicit StreamSource(std::istream& in) : m_in(in) {}
    // Reads in chunks, so a false size in a header fails at the end of the
    // stream instead of allocating what it claims.
    bool take(std::size_t n, std::vector<std::uint8_t>* into) override {
        constexpr std::size_t kChunk = 64 * 1024;
        while (n > 0) {
            const std::size_t want = std::min(n, kChunk);
            const auto count = static_cast<std::streamsize>(want);
            if (into) {
                const std::size_t at = into->size();
                into->resize(at + want);
                m_in.read(reinterpret_cast<char*>(into->data() + at), count);
            } else {
                m_in.ignore(count);
            }
            if (m_in.gcount() != count)
                return false;
            n -= want;
        }
        return true;
    }

private:
    std::istream& m_in;
};

std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at) {
    ByteReader reader(bytes.subspan(at));
    return reader.u32();
}

// Reads a BMP file into the packed form: info header, colour table, bits,
// with any gap before the bits dropped.
CDib::ReadResult readPacked(ByteSource& source, std::vector<std::uint8_t>& packed) {
    std::vector<std::uint8_t> fileHeader;
    if (!source.take(kFileHeaderSize, &fileHeader))
        return CDib::ReadResult::FileHeaderShort;
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return CDib::ReadResult::NotBitmap;
    // The file size field is not trusted (writers get it wrong); the reads below decide.
    const std::uint32_t bitsOffset = u32At(fileHeader, 10);

    if (!source.take(4, &packed))
        return CDib::ReadResult::ReadFailed;
    const std::uint32_t headerSize = u32At(packed, 0);
    if (headerSize < kInfoHeaderSize || headerSize > kMaxInfoHeaderSize ||
        !source.take(headerSize - 4, &packed))
        return CDib::ReadResult::ReadFailed;
    const auto layout = parseInfoHeader(packed);
    if (!layout)
        return CDib::ReadResult::ReadFailed;
    const std::uint64_t beforeBits = kFileHeaderSize + headerSize + layout->tableBytes;
    if (bitsOffset < beforeBits)
        return CDib::ReadResult::ReadFailed;
    if (!source.take(layout->tableBytes, &packed) ||
        !source.take(static_cast<std::size_t>(bitsOffset - beforeBits), nullptr) ||
        !source.take(layout->imageSize, &packed))
        return CDib::ReadResult::ReadFailed;
    return CDib::ReadResult::Ok;
}

} // namespace

CDib::CDib() {
    Empty();
}

CDib::~CDib() {
    Empty();
}

void CDib::Empty() {
    m_packed = {};
    std::vector<std::uint8_t>().swap(m_owned);
    m_ownership = Ownership::None;
    m_width = 0;
    m_height = 0;
    m_bitCount = 0;
    m_compression = 0;
    m_headerSize = 0;
    m_colourTableOffset = 0;
    m_colourCount = 0;
    m_bitsOffset = 0;
    m_imageSize = 0;
    m_rowStride = 0;
    std::vector<DibColour>().swap(m_palette);
}

bool CDib::Attach(std::span<const std::uint8_t> packed, Ownership ownership) {
    // Copied before Empty(), which may free what `packed` points into.
    std::vector<std::uint8_t> copy;
    if (ownership == Ownership::Allocated)
        copy.assign(packed.begin(), packed.end());
    Empty();
    m_ownership = ownership;
    if (ownership == Ownership::Allocated) {
        m_owned = std::move(copy);
        packed = m_owned;
    }
    if (!TakeLayout(packed)) {
        Empty();
        return false;
    }
    return true;
}

bool CDib::TakeLayout(std::span<const std::uint8_t> packed) {
    if (packed.size() < 4)
        return false;
    const std::uint32_t headerSize = u32At(packed, 0);
    if (headerSize < kInfoHeaderSize || headerSize > kMaxInfoHeaderSize ||
        headerSize > packed.size())
        return false;
    const auto layout = parseInfoHeader(packed.first(headerSize));
    if (!layout)
        return false;
    const std::size_t behindHeader = packed.size() - headerSize;
    if (layout->tableBytes > behindHeader || layout->imageSize > behindHeader - layout->tableBytes)
        return false;

    m_packed = packed;
    m_width = layout->width;
    m_height = layout->height;
    m_bitCount = layout->bitCount;
    m_compression = layout->compression;
    m_headerSize = headerSize;
    m_colourTableOffset = headerSize;
    m_colourCount = layout->colourCount;
    m_bitsOffset = headerSize + layout->tableBytes;
    m_imageSize = layout->imageSize;
    m_rowStride = layout->rowStride;

    // Table entries are B, G, R and a reserved byte.
    m_palette.reserve(static_cast<std::size_t>(m_colourCount));
    ByteReader table(
        packed.subspan(m_colourTableOffset, static_cast<std::size_t>(m_colourCount) * 4));
    for (int i = 0; i < m_colourCount; ++i) {
        const DibColour blue = table.u8();
        const DibColour green = table.u8();
        const DibColour red = table.u8();
        table.u8();
        m_palette.push_back(red << 16 | green << 8 | blue);
    }
    return true;
}

std::pair<int, int> CDib::GetDimensions() const {
    if (m_packed.empty())
        return {0, 0};
    return {m_width, std::abs(m_height)};
}

int CDib::BitCount() const {
    return m_bitCount;
}

bool CDib::GetPixel(int x, int y, DibColour& colour) const {
    if (m_packed.empty() || m_bitCount != 24 || m_compression != kBiRgb)
        return false;
    const auto [width, height] = GetDimensions();
    if (x < 0 || x >= width || y < 0 || y >= height)
        return false;
    const auto row = static_cast<std::size_t>(m_height > 0 ? height - 1 - y : y);
    // Every row lies within the pixel data: TakeLayout checked stride x height.
    const std::size_t at = m_bitsOffset + row * m_rowStride + static_cast<std::size_t>(x) * 3;
    const auto pixel = m_packed.subspan(at, 3);
    colour = DibColour{pixel[2]} << 16 | DibColour{pixel[1]} << 8 | DibColour{pixel[0]};
    return true;
}

CDib::ReadResult CDib::Read(std::span<const std::uint8_t> file) {
    Empty();
    SpanSource source(file);
    std::vector<std::uint8_t> packed;
    const ReadResult result = readPacked(source, packed);
    if (result != ReadResult::Ok)
        return result;
    return AdoptOwned(std::move(packed)) ? ReadResult::Ok : ReadResult::ReadFailed;
}

CDib::ReadResult CDib::Read(std::istream& in) {
    Empty();
    StreamSource source(in);
    std::vector<std::uint8_t> packed;
    const ReadResult result = readPacked(source, packed);
    if (result != ReadResult::Ok)
        return result;
    return AdoptOwned(std::move(packed)) ? ReadResult::Ok : ReadResult::ReadFailed;
}

bool CDib::AdoptOwned(std::vector<std::uint8_t>&& packed) {
    Empty();
    m_owned = std::move(packed);
    m_ownership = Ownership::Allocated;
    if (!TakeLayout(m_owned)) {
        Empty();
        return false;
    }
    return true;
}

bool CDib::Write(std::ostream& out) const {
    if (m_packed.empty())
        return false;
    const std::size_t packedSize = m_bitsOffset + m_imageSize;
    const std::uint64_t fileSize = kFileHeaderSize + packedSize;
    if (fileSize > std::numeric_limits<std::uint32_t>::max())
        return false;
    ByteWriter header;
    header.text("BM")
        .u32(static_cast<std::uint32_t>(fileSize))
        .u16(0)
        .u16(0)
        .u32(static_cast<std::uint32_t>(kFileHeaderSize + m_bitsOffset));
    const auto& head = header.data();
    out.write(reinterpret_cast<const char*>(head.data()),
              static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(m_packed.data()),
              static_cast<std::streamsize>(packedSize));
    return static_cast<bool>(out);
}

const char* CDib::ReadMessage(ReadResult result) {
    switch (result) {
    case ReadResult::Ok:
        return nullptr;
    case ReadResult::FileHeaderShort:
        return "read error 1";
    case ReadResult::NotBitmap:
        return "Invalid bitmap file";
    case ReadResult::ReadFailed:
        return "Read error 1";
    }
    return nullptr;
}
