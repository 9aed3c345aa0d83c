#include "cfgutil/profiles/wireless_profile.h"

#include "platform/foundation/byte_io.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace {

// 33 SSID bytes + 3 filler + 2 flags + 2 key index + 4 * 2 key lengths = 48.
constexpr std::size_t kKeysOffset = 48;

} // namespace

std::string_view WirelessProfile::Ssid() const {
    // The bound ends the scan after 32 bytes when no terminator is found. The view points into
    // this object, so it must not outlive it.
    const std::size_t length = strnlen(ssid, kProfileSsidMax);
    return {ssid, length};
}

void WirelessProfile::SetSsid(std::string_view text) {
    const std::size_t length = std::min(text.size(), kProfileSsidMax);
    // Zeroing all 33 bytes first supplies the terminator, as at most 32 are copied; `text` must
    // therefore not view this same field.
    std::memset(ssid, 0, sizeof ssid);
    std::memcpy(ssid, text.data(), length);
}

bool WirelessProfile::SetKeyInAllSlots(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kProfileKeySlot)
        return false;
    for (int slot = 0; slot < kProfileKeyCount; ++slot) {
        // No byte of an older, longer key stays behind the new one.
        std::fill(std::begin(key[slot]), std::end(key[slot]), std::uint8_t{0});
        std::copy(bytes.begin(), bytes.end(), key[slot]);
        keyLength[slot] = static_cast<std::uint16_t>(bytes.size());
    }
    return true;
}

void WirelessProfile::WipeKeys() {
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(keyLength, sizeof keyLength);
}

std::array<std::uint8_t, kWirelessProfileSize> EncodeProfile(const WirelessProfile& profile) {
    orv::ByteWriter head;
    head.bytes({reinterpret_cast<const std::uint8_t*>(profile.ssid), sizeof profile.ssid});
    head.bytes(profile.filler);
    head.u16(profile.flags);
    head.u16(profile.defaultKeyIndex);
    for (std::uint16_t length : profile.keyLength)
        head.u16(length);
    static_assert(kKeysOffset + sizeof profile.key == kWirelessProfileSize);

    std::array<std::uint8_t, kWirelessProfileSize> record{};
    std::copy_n(head.data().begin(), kKeysOffset, record.begin());
    // The keys go straight into the record, so that no growing buffer leaves
    // copies of them behind.
    auto* at = record.begin() + kKeysOffset;
    for (const auto& slot : profile.key)
        at = std::copy(std::begin(slot), std::end(slot), at);
    return record;
}

WirelessProfile DecodeProfile(std::span<const std::uint8_t, kWirelessProfileSize> bytes) {
    // The span's fixed size covers every read below: 48 bytes up to the keys, then 4 * 16 key
    // bytes.
    orv::ByteReader in(bytes);
    WirelessProfile profile;
    const auto ssid = in.bytes(sizeof profile.ssid);
    std::copy(ssid.begin(), ssid.end(), reinterpret_cast<std::uint8_t*>(profile.ssid));
    profile.ssid[kProfileSsidMax] = '\0'; // at most 32 characters, whatever was stored
    const auto filler = in.bytes(sizeof profile.filler);
    std::copy(filler.begin(), filler.end(), profile.filler);
    profile.flags = in.u16();
    profile.defaultKeyIndex = in.u16();
    for (std::uint16_t& length : profile.keyLength)
        length = in.u16();
    for (auto& slot : profile.key) {
        const auto stored = in.bytes(kProfileKeySlot);
        std::copy(stored.begin(), stored.end(), slot);
    }
    return profile;
}
