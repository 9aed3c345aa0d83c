// The WEP key-text rules: what a key box does with each typed character, how
// the text becomes key bytes, and the check made on OK.
#include "cfgutil/profiles/wep_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Covers the three outcomes. The limit is 26 characters, but a selection makes room, since the
// typed digit replaces it. Being hexadecimal is checked regardless of the selection, so 'z' over a
// selection is still ignored. Control codes below 32 get Default even in a full box, while DEL
// does not.
TEST(HexKeyFilter, WhatEachTypedCharacterDoes) {
    const struct {
        const char* name;
        char32_t ch;
        // Characters in the box before this one is typed: 25 lets the 26th in, 26 is full.
        std::size_t length;
        bool selection;
        KeyCharAction action;
    } rows[] = {
        {"a digit in an empty box", U'0', 0, false, KeyCharAction::Insert},
        {"a lower-case letter", U'a', 5, false, KeyCharAction::Insert},
        {"an upper-case letter as the 26th character", U'F', 25, false, KeyCharAction::Insert},
        {"the 27th digit", U'1', 26, false, KeyCharAction::Ignore},
        {"the 27th digit replacing a selection", U'1', 26, true, KeyCharAction::Insert},
        {"G", U'G', 0, false, KeyCharAction::Ignore},
        {"g", U'g', 0, false, KeyCharAction::Ignore},
        {"a letter replacing a selection", U'z', 26, true, KeyCharAction::Ignore},
        {"a space", U' ', 3, false, KeyCharAction::Ignore},
        {"a tilde", U'~', 3, false, KeyCharAction::Ignore},
        {"DEL (127)", U'\x7F', 3, false, KeyCharAction::Ignore},
        {"e with an acute accent", U'\u00E9', 3, false, KeyCharAction::Ignore},
        {"a full-width A", U'\uFF21', 3, false, KeyCharAction::Ignore},
        {"backspace in a full box", U'\b', 26, false, KeyCharAction::Default},
        {"Ctrl+V", U'\x16', 10, false, KeyCharAction::Default},
        {"tab", U'\t', 0, false, KeyCharAction::Default},
        {"code 31", U'\x1F', 0, false, KeyCharAction::Default},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HexKeyCharAction(row.ch, row.length, row.selection), row.action);
    }
    // Goes through the whole ASCII range, so the neighbours of the valid ranges, such as '/', ':',
    // '@', 'G' and '`', are checked without a row each.
    for (char32_t ch = 0; ch < 128; ++ch) {
        const bool hex =
            (ch >= U'0' && ch <= U'9') || (ch >= U'A' && ch <= U'F') || (ch >= U'a' && ch <= U'f');
        EXPECT_EQ(IsHexKeyDigit(ch), hex) << static_cast<int>(ch);
    }
}

// Only 10 and 26 digits are accepted, giving 5 and 13 bytes. In "A1" the first digit is the high
// half: 10 * 16 + 1 = 161, or 0xA1. An even length is not enough, as the twelve-digit row shows.
TEST(KeyText, TwoDigitsMakeOneByteMostSignificantFirst) {
    const struct {
        const char* name;
        const char* text;
        // Empty when the text is refused. One bad character refuses the whole text; no bytes from
        // before it are returned.
        std::optional<Bytes> key;
    } rows[] = {
        {"ten digits", "0102030405", Bytes{0x01, 0x02, 0x03, 0x04, 0x05}},
        {"most significant digit first", "A1B2C3D4E5", Bytes{0xA1, 0xB2, 0xC3, 0xD4, 0xE5}},
        {"lower case", "abcdef0f9a", Bytes{0xAB, 0xCD, 0xEF, 0x0F, 0x9A}},
        {"mixed case", "aBcDeF0F9A", Bytes{0xAB, 0xCD, 0xEF, 0x0F, 0x9A}},
        {"twenty-six digits", "101112131415161718191a1B1C",
         Bytes{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C}},
        {"empty", "", std::nullopt},
        {"nine digits", "010203040", std::nullopt},
        {"twelve digits", "010203040506", std::nullopt},
        {"twenty-seven digits", "101112131415161718191A1B1C1", std::nullopt},
        {"a G among ten", "0102030G05", std::nullopt},
        {"a space among ten", "01020304 5", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KeyTextToBytes(row.text), row.key);
    }
}

// The two boxes are compared as typed text, not as key bytes: "abcdef0123" and "ABCDEF0123" would
// make the same key and are still Invalid. Keep needs both boxes empty; one empty box is a
// mismatch.
TEST(KeyEntry, KeyAndConfirmationOnOk) {
    // Mixed case on purpose, so that a valid entry does not depend on one case. The last digit is
    // changed from E to F in the row that differs by one character.
    const std::string ten = "0a1B2c3D4e";
    // Exactly the longer valid length, so appending one "D" below gives the 27 characters that are
    // too many.
    const std::string twentySix = "000102030405060708090A0B0C";
    const struct {
        const char* name;
        std::string key;
        std::string confirmation;
        KeyEntry entry;
    } rows[] = {
        {"both empty: the stored keys stay", "", "", KeyEntry::Keep},
        {"ten equal characters", ten, ten, KeyEntry::Valid},
        {"twenty-six equal characters", twentySix, twentySix, KeyEntry::Valid},
        {"nine characters", "012345678", "012345678", KeyEntry::Invalid},
        {"twelve characters", "0123456789AB", "0123456789AB", KeyEntry::Invalid},
        {"twenty-seven characters", twentySix + "D", twentySix + "D", KeyEntry::Invalid},
        {"one character differs", ten, "0a1B2c3D4f", KeyEntry::Invalid},
        {"the same digits in another case", "abcdef0123", "ABCDEF0123", KeyEntry::Invalid},
        {"key without confirmation", ten, "", KeyEntry::Invalid},
        {"confirmation without key", "", ten, KeyEntry::Invalid},
        {"ten pasted characters, one not hexadecimal", "012345678G", "012345678G",
         KeyEntry::Invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CheckKeyEntry(row.key, row.confirmation), row.entry);
    }
}

} // namespace
