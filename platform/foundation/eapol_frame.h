// The EAPOL frame of IEEE 802.1X-2001 on Ethernet, as both ends of the packet
// service know it: the supplicant sends EAPOL-Start to the current BSSID, the
// service sends one to the PAE group address when the station associates.
#pragma once

#include "platform/foundation/byte_io.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orv::eapol {

inline constexpr std::uint16_t kEtherType = 0x888E; // the port access entity's EtherType
inline constexpr std::size_t kEthernetHeaderSize = 14;
inline constexpr std::size_t kHeaderSize = 4; // version, type, body length
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::uint8_t kTypeStart = 1;
inline constexpr std::array<std::uint8_t, 6> kPaeGroupAddress{0x01, 0x80, 0xC2,
                                                              0x00, 0x00, 0x03};

// EAPOL-Start, version 1, without a body, from `source` to `destination`: 18 bytes.
inline std::vector<std::uint8_t> startFrame(std::span<const std::uint8_t, 6> destination,
                                            std::span<const std::uint8_t, 6> source) {
    ByteWriter frame;
    frame.bytes(destination).bytes(source).u16be(kEtherType);
    frame.u8(kVersion).u8(kTypeStart).u16be(0);
    return frame.take();
}

} // namespace orv::eapol
