// A bounded reader and a growing writer of little-endian records: every
// record that crosses a process boundary (wire messages, OID requests) is
// built and taken apart with these, never by casting bytes to a structure.
#pragma once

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
    ByteWriter& bytes(std::span<const std::uint8_t> data) {
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    ByteWriter& text(std::string_view data) {
        m_bytes.insert(m_bytes.end(), data.begin(), data.end());
        return *this;
    }
    // Overwrites four bytes written before (a length known only at the end).
    void patchU32(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            m_bytes.at(at + static_cast<std::size_t>(i)) =
                static_cast<std::uint8_t>(value >> (8 * i));
    }

    std::size_t size() const { return m_bytes.size(); }
    const std::vector<std::uint8_t>& data() const { return m_bytes; }
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace orv
