#include "platform/win32/regfile_encoding.h"

#include <array>

namespace orv::reg::encoding {

namespace {

// Windows-1252's bytes 80 to 9F; the rest of the code page is Latin-1.
constexpr std::array<char32_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kReplacement = 0xFFFD;

char32_t cp1252Character(std::uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char32_t(byte);
}

// The Windows-1252 byte of a character, or -1 when the code page lacks it.
int cp1252Byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (std::size_t i = 0; i < kCp1252High.size(); ++i)
        if (kCp1252High[i] == c)
            return static_cast<int>(0x80 + i);
    return -1;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendUtf16le(std::vector<std::uint8_t>& out, char32_t c) {
    auto unit = [&out](char32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    if (c < 0x10000) {
        unit(c);
    } else {
        c -= 0x10000;
        unit(0xD800 | (c >> 10));
        unit(0xDC00 | (c & 0x3FF));
    }
}

// Decodes one UTF-8 character at `at`: its length, or 0 when the bytes there
// are not UTF-8 (a stray continuation, a cut sequence, an overlong form, a
// surrogate, a code point past U+10FFFF).
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t length;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// Calls `each` with every character of UTF-8 text, a byte that is not UTF-8
// as U+FFFD with `valid` false.
template <typename Each> void forEachCharacter(std::string_view text, Each each) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(text, at, c);
        each(length ? c : kReplacement, length != 0);
        at += length ? length : 1;
    }
}

} // namespace

std::string cp1252ToUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t byte : bytes)
        appendUtf8(out, cp1252Character(byte));
    return out;
}

std::vector<std::uint8_t> utf8ToCp1252(std::string_view text, bool& lossy) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    forEachCharacter(text, [&](char32_t c, bool valid) {
        const int byte = valid ? cp1252Byte(c) : -1;
        if (byte < 0)
            lossy = true;
        out.push_back(static_cast<std::uint8_t>(byte < 0 ? '?' : byte));
    });
    return out;
}

bool fitsCp1252(std::string_view text) {
    bool lossy = false;
    forEachCharacter(text, [&](char32_t c, bool valid) {
        if (!valid || cp1252Byte(c) < 0)
            lossy = true;
    });
    return !lossy;
}

bool utf16leToUtf8(std::span<const std::uint8_t> bytes, std::string& out, Utf16Fault& fault) {
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) { return char32_t(bytes[2 * i] | bytes[2 * i + 1] << 8); };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t first = unit(i);
        if (first >= 0xDC00 && first <= 0xDFFF) {
            fault = {2 * i, "a low surrogate without its high one"};
            return false;
        }
        if (first >= 0xD800 && first <= 0xDBFF) {
            const char32_t second = i + 1 < units ? unit(i + 1) : 0;
            if (second < 0xDC00 || second > 0xDFFF) {
                fault = {2 * i, "a high surrogate without its low one"};
                return false;
            }
            appendUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
            ++i;
            continue;
        }
        appendUtf8(out, first);
    }
    if (bytes.size() % 2 != 0) {
        fault = {bytes.size() - 1, "an odd number of bytes"};
        return false;
    }
    return true;
}

std::vector<std::uint8_t> utf8ToUtf16le(std::string_view text, bool& lossy) {
    std::vector<std::uint8_t> out;
    out.reserve(2 * text.size());
    forEachCharacter(text, [&](char32_t c, bool valid) {
        if (!valid)
            lossy = true;
        appendUtf16le(out, c);
    });
    return out;
}

std::size_t firstInvalidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(text, at, c);
        if (length == 0)
            return at;
        at += length;
    }
    return std::string_view::npos;
}

std::string validUtf8(std::string_view text, bool& replaced) {
    if (firstInvalidUtf8(text) == std::string_view::npos)
        return std::string(text);
    replaced = true;
    std::string out;
    forEachCharacter(text, [&](char32_t c, bool) { appendUtf8(out, c); });
    return out;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    forEachCharacter(text, [&](char32_t, bool) { ++count; });
    return count;
}

} // namespace orv::reg::encoding
