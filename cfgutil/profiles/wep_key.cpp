#include "cfgutil/profiles/wep_key.h"

#include <openssl/crypto.h>

namespace {

constexpr char32_t kFirstPrintable = 32;

// The value of a hexadecimal digit of either case, or -1.
int HexValue(char32_t ch) {
    if (ch >= U'0' && ch <= U'9')
        return static_cast<int>(ch - U'0');
    // The letters are tested in their upper-case form.
    if (ch >= U'a' && ch <= U'f')
        ch = ch - U'a' + U'A';
    if (ch >= U'A' && ch <= U'F')
        return static_cast<int>(ch - U'A') + 10;
    return -1;
}

bool IsKeyTextLength(std::size_t length) {
    return length == 10 || length == 26;
}

} // namespace

bool IsHexKeyDigit(char32_t ch) {
    return HexValue(ch) >= 0;
}

KeyCharAction HexKeyCharAction(char32_t ch, std::size_t textLength, bool replacesSelection) {
    if (ch < kFirstPrintable)
        return KeyCharAction::Default;
    if (!IsHexKeyDigit(ch))
        return KeyCharAction::Ignore;
    if (textLength < kHexKeyTextLimit || replacesSelection)
        return KeyCharAction::Insert;
    return KeyCharAction::Ignore;
}

std::optional<std::vector<std::uint8_t>> KeyTextToBytes(std::string_view text) {
    if (!IsKeyTextLength(text.size()))
        return std::nullopt;
    std::vector<std::uint8_t> key;
    key.reserve(text.size() / 2); // no reallocation leaves key bytes behind
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(static_cast<unsigned char>(text[i]));
        const int low = HexValue(static_cast<unsigned char>(text[i + 1]));
        if (high < 0 || low < 0) {
            OPENSSL_cleanse(key.data(), key.size());
            return std::nullopt;
        }
        key.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return key;
}

KeyEntry CheckKeyEntry(std::string_view key, std::string_view confirmation) {
    if (key.size() != confirmation.size() || key != confirmation)
        return KeyEntry::Invalid;
    if (key.empty())
        return KeyEntry::Keep;
    if (!IsKeyTextLength(key.size()))
        return KeyEntry::Invalid;
    // The key boxes filter what is typed, but a paste (a control character)
    // passes the filter: text that is not hexadecimal makes no key.
    for (char c : key) {
        if (!IsHexKeyDigit(static_cast<unsigned char>(c)))
            return KeyEntry::Invalid;
    }
    return KeyEntry::Valid;
}
