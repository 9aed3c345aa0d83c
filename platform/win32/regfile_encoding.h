// The character encodings of .reg files and of the registry's text. The
// registry keeps text in UTF-8. A "Windows Registry Editor Version 5.00" file
// is UTF-16LE (or UTF-8), and its hex(1)/hex(2)/hex(7) data is UTF-16LE, as
// Windows stores strings. A REGEDIT4 file, text and hex(1)/hex(2)/hex(7) data
// alike, is 8-bit text in the ANSI code page; this suite always takes that to
// be Windows-1252, western Windows' code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::reg::encoding {

// Windows-1252 to UTF-8, as Windows converts it: the five bytes the code page
// leaves unassigned (81, 8D, 8F, 90, 9D) become the C1 controls of the same
// number, so that every byte converts and converts back.
std::string cp1252ToUtf8(std::span<const std::uint8_t> bytes);

// UTF-8 to Windows-1252. A character the code page lacks, or a byte that is
// not UTF-8, becomes "?", as regedit writes such a character (the code page's
// default character); `lossy` is set when that happened.
std::vector<std::uint8_t> utf8ToCp1252(std::string_view text, bool& lossy);

// Whether UTF-8 text converts to Windows-1252 without loss.
bool fitsCp1252(std::string_view text);

// Where UTF-16LE bytes fail to decode: the byte offset of the fault and what it is.
struct Utf16Fault {
    std::size_t offset = 0;
    std::string what;
};

// UTF-16LE to UTF-8, appended to `out`. False, with the fault, for an odd
// number of bytes or a surrogate without its partner; `out` then holds what
// came before the fault.
bool utf16leToUtf8(std::span<const std::uint8_t> bytes, std::string& out, Utf16Fault& fault);

// UTF-8 to UTF-16LE. A byte that is not UTF-8 becomes U+FFFD, as Windows'
// conversion writes it; `lossy` is set when that happened.
std::vector<std::uint8_t> utf8ToUtf16le(std::string_view text, bool& lossy);

// The offset of the first byte that does not start valid UTF-8 (an overlong
// form, a surrogate or a code point past U+10FFFF included), or npos.
std::size_t firstInvalidUtf8(std::string_view text);

// The text with each byte that is not UTF-8 replaced by U+FFFD; `replaced` is
// set when one was.
std::string validUtf8(std::string_view text, bool& replaced);

// The number of characters of UTF-8 text (code points; a stray byte counts one).
std::size_t characterCount(std::string_view text);

} // namespace orv::reg::encoding
