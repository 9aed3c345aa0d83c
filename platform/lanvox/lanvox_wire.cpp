#include "platform/lanvox/lanvox_wire.h"

#include "platform/foundation/byte_io.h"
#include "platform/foundation/machine_root.h"

namespace orv::lanvox {

namespace {

bool knownBuild(std::uint8_t build) {
    return build == static_cast<std::uint8_t>(Build::NT) ||
           build == static_cast<std::uint8_t>(Build::Win9x);
}

} // namespace

std::vector<std::uint8_t> encode(const Message& m) {
    ByteWriter body;
    switch (m.kind) {
    case Kind::Open:
        if (m.name.size() > kMaxNameLength)
            return {};
        body.u8(static_cast<std::uint8_t>(m.build))
            .u16(static_cast<std::uint16_t>(m.name.size()))
            .text(m.name);
        break;
    case Kind::Read:
        if (m.capacity > kMaxData)
            return {};
        body.u32(m.capacity);
        break;
    case Kind::Write:
        if (m.data.size() > kMaxData)
            return {};
        body.bytes(m.data);
        break;
    case Kind::Control:
        if (m.capacity > kMaxData || m.data.size() > kMaxData)
            return {};
        body.u32(m.code).u32(m.capacity).bytes(m.data);
        break;
    case Kind::Cancel:
        break;
    case Kind::Reply:
        if (m.data.size() > kMaxData)
            return {};
        body.u32(m.status).u32(m.information).bytes(m.data);
        break;
    case Kind::Answer:
        if (m.data.size() > kMaxData)
            return {};
        body.u32(m.oid).u32(m.status).bytes(m.data);
        break;
    }
    ByteWriter out;
    out.u32(static_cast<std::uint32_t>(5 + body.size()))
        .u8(static_cast<std::uint8_t>(m.kind))
        .u32(m.id)
        .bytes(body.data());
    return out.take();
}

std::optional<std::size_t> bodySizeFromHeader(std::span<const std::uint8_t, kHeaderSize> header) {
    ByteReader in(header);
    const std::uint32_t size = in.u32();
    if (size < 5 || size > kMaxMessageSize)
        return std::nullopt;
    return size - 5;
}

std::optional<Message> decode(std::span<const std::uint8_t, kHeaderSize> header,
                              std::span<const std::uint8_t> body) {
    const auto bodySize = bodySizeFromHeader(header);
    if (!bodySize || *bodySize != body.size())
        return std::nullopt;
    ByteReader head(header);
    head.u32();
    Message m;
    const std::uint8_t kind = head.u8();
    m.id = head.u32();
    ByteReader in(body);
    switch (kind) {
    case static_cast<std::uint8_t>(Kind::Open): {
        m.kind = Kind::Open;
        const std::uint8_t build = in.u8();
        const std::uint16_t length = in.u16();
        if (in.failed() || !knownBuild(build) || length > kMaxNameLength)
            return std::nullopt;
        const auto name = in.bytes(length);
        m.build = static_cast<Build>(build);
        m.name.assign(name.begin(), name.end());
        break;
    }
    case static_cast<std::uint8_t>(Kind::Read):
        m.kind = Kind::Read;
        m.capacity = in.u32();
        if (m.capacity > kMaxData)
            return std::nullopt;
        break;
    case static_cast<std::uint8_t>(Kind::Write): {
        m.kind = Kind::Write;
        const auto frame = in.rest();
        if (frame.size() > kMaxData)
            return std::nullopt;
        m.data.assign(frame.begin(), frame.end());
        break;
    }
    case static_cast<std::uint8_t>(Kind::Control): {
        m.kind = Kind::Control;
        m.code = in.u32();
        m.capacity = in.u32();
        const auto input = in.rest();
        if (in.failed() || m.capacity > kMaxData || input.size() > kMaxData)
            return std::nullopt;
        m.data.assign(input.begin(), input.end());
        break;
    }
    case static_cast<std::uint8_t>(Kind::Cancel):
        m.kind = Kind::Cancel;
        break;
    case static_cast<std::uint8_t>(Kind::Reply): {
        m.kind = Kind::Reply;
        m.status = in.u32();
        m.information = in.u32();
        const auto data = in.rest();
        if (in.failed() || data.size() > kMaxData)
            return std::nullopt;
        m.data.assign(data.begin(), data.end());
        break;
    }
    case static_cast<std::uint8_t>(Kind::Answer): {
        m.kind = Kind::Answer;
        m.oid = in.u32();
        m.status = in.u32();
        const auto data = in.rest();
        if (in.failed() || data.size() > kMaxData)
            return std::nullopt;
        m.data.assign(data.begin(), data.end());
        break;
    }
    default:
        return std::nullopt;
    }
    if (!in.complete())
        return std::nullopt;
    return m;
}

void StreamDecoder::feed(std::span<const std::uint8_t> bytes) {
    if (m_broken)
        return;
    // Drop what was consumed before growing, so the buffer stays within one
    // message and one read.
    if (m_start > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<Message> StreamDecoder::next() {
    if (m_broken || buffered() < kHeaderSize)
        return std::nullopt;
    const std::span<const std::uint8_t, kHeaderSize> header(m_buffer.data() + m_start, kHeaderSize);
    const auto bodySize = bodySizeFromHeader(header);
    if (!bodySize) {
        m_broken = true;
        return std::nullopt;
    }
    if (buffered() < kHeaderSize + *bodySize)
        return std::nullopt;
    auto message = decode(
        header, std::span<const std::uint8_t>(m_buffer.data() + m_start + kHeaderSize, *bodySize));
    if (!message) {
        m_broken = true;
        return std::nullopt;
    }
    m_start += kHeaderSize + *bodySize;
    return message;
}

std::filesystem::path socketDirectory() {
    return machineRoot() / "lanvox";
}

std::filesystem::path socketPath() {
    return socketDirectory() / "lanvoxd.sock";
}

} // namespace orv::lanvox
