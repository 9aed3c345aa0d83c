// WEP key text as users type it: 10 or 26 hexadecimal characters, two per
// byte, most significant digit first, making a 5- or 13-byte key. Shared by
// the utility's properties dialog and the applet's connect dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

constexpr std::size_t kHexKeyTextLimit = 26;

// What a key box does with one typed character.
enum class KeyCharAction {
    Insert,  // a hexadecimal digit that fits (or replaces a selection)
    Ignore,  // any other printable character, or a digit past the limit
    Default, // a control character (below 32): the edit's own handling
};
// `textLength` is the box's current length; `replacesSelection` whether a
// selection will be replaced by the character.
KeyCharAction HexKeyCharAction(char32_t ch, std::size_t textLength, bool replacesSelection);

bool IsHexKeyDigit(char32_t ch);

// The key bytes of a 10- or 26-character hexadecimal text (either case);
// nothing for any other length or a non-hexadecimal character.
std::optional<std::vector<std::uint8_t>> KeyTextToBytes(std::string_view text);

// The check the dialogs make on OK: key and confirmation must be equal and
// 0, 10 or 26 characters long; a pasted text that is not hexadecimal is
// invalid too.
enum class KeyEntry { Keep /* both empty */, Valid, Invalid };
KeyEntry CheckKeyEntry(std::string_view key, std::string_view confirmation);

// The message both dialogs show for an invalid key entry.
constexpr const char* kKeyLengthMessage =
    "The network password needs to be 40bits or 104bits depending on your network "
    "configuration.\nThis can be entered as 10 or 26 hexadecimal characters.";
constexpr const char* kWirelessConfigCaption = "Wireless configuration";
