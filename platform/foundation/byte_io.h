// A bounded reader and two writers (one growing, one over a fixed buffer) of
// byte records: every record that crosses a process boundary (wire messages,
// OID requests, EAPOL, EAP and TLS frames) is built and taken apart with
// these, never by casting bytes to a structure or indexing raw offsets.
// Plain getters and puts are little-endian (the host records); the ones named
// ...be are big-endian, the network order of EAPOL, EAP and TLS.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Reads from a span it never leaves. Every getter first checks that enough
// bytes remain; once a read has failed, the reader stays failed.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool need(std::size_t n) {
        if (m_failed || m_bytes.size() - m_pos < n)
            m_failed = true;
        return !m_failed;
    }
    std::uint8_t u8() { return need(1) ? m_bytes[m_pos++] : 0; }
    std::uint16_t u16() {
        if (!need(2))
            return 0;
        const auto value = static_cast<std::uint16_t>(m_bytes[m_pos] | m_bytes[m_pos + 1] << 8);
        m_pos += 2;
        return value;
    }
    std::uint32_t u32() {
        if (!need(4))
            return 0;
        std::uint32_t value = 0;
        for (std::size_t i = 4; i-- > 0;)
            value = value << 8 | m_bytes[m_pos + i];
        m_pos += 4;
        return value;
    }
    std::uint16_t u16be() { return static_cast<std::uint16_t>(bigEndian(2)); }
    std::uint32_t u24be() { return bigEndian(3); }
    std::uint32_t u32be() { return bigEndian(4); }
    // Passes over n bytes; fails as bytes(n) does.
    bool skip(std::size_t n) {
        if (!need(n))
            return false;
        m_pos += n;
        return true;
    }
    // The next n bytes; empty (and failed) when fewer remain.
    std::span<const std::uint8_t> bytes(std::size_t n) {
        if (!need(n))
            return {};
        const auto part = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return part;
    }
    // Everything not read yet.
    std::span<const std::uint8_t> rest() {
        if (m_failed)
            return {};
        const auto part = m_bytes.subspan(m_pos);
        m_pos = m_bytes.size();
        return part;
    }

    std::size_t remaining() const { return m_failed ? 0 : m_bytes.size() - m_pos; }
    bool failed() const { return m_failed; }
    // All read, nothing left over, nothing failed.
    bool complete() const { return !m_failed && m_pos == m_bytes.size(); }

private:
    // The first byte is the most significant; one read, in a defined order.
    std::uint32_t bigEndian(std::size_t n) {
        if (!need(n))
            return 0;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < n; ++i)
            value = value << 8 | m_bytes[m_pos + i];
        m_pos += n;
        return value;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// Appends to a byte vector that grows as needed.
class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t value) {
        m_bytes.push_back(value);
        return *this;
    }
    ByteWriter& u16(std::uint16_t value) {
        m_bytes.push_back(static_cast<std::uint8_t>(value));
        m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        return *this;
    }
    ByteWriter& u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    ByteWriter& u16be(std::uint16_t value) { return bigEndian(value, 2); }
    ByteWriter& u24be(std::uint32_t value) { return bigEndian(value, 3); }
    ByteWriter& u32be(std::uint32_t value) { return bigEndian(value, 4); }
    ByteWriter& bytes(std::span<const std::uint8_t> data) {
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    ByteWriter& text(std::string_view data) {
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    std::size_t size() const { return m_bytes.size(); }
    const std::vector<std::uint8_t>& data() const { return m_bytes; }
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    ByteWriter& bigEndian(std::uint32_t value, int n) {
        for (int i = n; i-- > 0;)
            m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }

    std::vector<std::uint8_t> m_bytes;
};

// Writes into a fixed buffer it never leaves. A put that does not fit writes
// nothing, and the writer stays failed from then on, as the reader does.
class FixedByteWriter {
public:
    explicit FixedByteWriter(std::span<std::uint8_t> out) : m_out(out) {}

    // Room for n more bytes; false (and failed) when there is none.
    bool room(std::size_t n) {
        if (m_failed || m_out.size() - m_pos < n)
            m_failed = true;
        return !m_failed;
    }
    FixedByteWriter& u8(std::uint8_t value) {
        if (room(1))
            m_out[m_pos++] = value;
        return *this;
    }
    FixedByteWriter& u16be(std::uint16_t value) { return bigEndian(value, 2); }
    FixedByteWriter& u24be(std::uint32_t value) { return bigEndian(value, 3); }
    FixedByteWriter& u32be(std::uint32_t value) { return bigEndian(value, 4); }
    FixedByteWriter& bytes(std::span<const std::uint8_t> data) {
        if (room(data.size()) && !data.empty()) {
            std::copy(data.begin(), data.end(), m_out.begin() + static_cast<std::ptrdiff_t>(m_pos));
            m_pos += data.size();
        }
        return *this;
    }
    FixedByteWriter& text(std::string_view data) {
        return bytes({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    }

    // The bytes written so far.
    std::size_t size() const { return m_pos; }
    std::span<std::uint8_t> written() const { return m_out.first(m_pos); }
    bool failed() const { return m_failed; }
    // Every byte of the buffer written, nothing failed.
    bool complete() const { return !m_failed && m_pos == m_out.size(); }

private:
    FixedByteWriter& bigEndian(std::uint32_t value, int n) {
        if (room(static_cast<std::size_t>(n)))
            for (int i = n; i-- > 0;)
                m_out[m_pos++] = static_cast<std::uint8_t>(value >> (8 * i));
        return *this;
    }

    std::span<std::uint8_t> m_out;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

} // namespace orv
