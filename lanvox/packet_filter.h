// Which received frames a handle gets, and the frame that tells a wired
// authenticator that the station has associated.
#pragma once

#include "orvlib/scenario.h"
#include "platform/foundation/eapol_frame.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orv::lanvox {

using vadapter::MacAddress;

inline constexpr MacAddress kPaeGroupAddress = eapol::kPaeGroupAddress;
inline constexpr std::size_t kEthernetHeaderSize = eapol::kEthernetHeaderSize;
inline constexpr std::uint16_t kEapolType = eapol::kEtherType;

// The service lends 802.1X, not the wire: an EAPOL frame (EtherType 0x888E,
// untagged) is all a client receives, and all it may send, from the station's
// own address only.
bool isEapolFrame(std::span<const std::uint8_t> frame);
bool mayBeSentBy(const MacAddress& station, std::span<const std::uint8_t> frame);

// By the frame's destination: the station's own address needs DIRECTED, the
// broadcast address BROADCAST, any other group address MULTICAST or
// ALL_MULTICAST (no multicast list is kept: every group counts as joined);
// PROMISCUOUS passes everything. A frame too short for its header never passes.
bool passesFilter(std::uint32_t filter, const MacAddress& station,
                  std::span<const std::uint8_t> frame);

// EAPOL-Start (IEEE 802.1X-2001, version 1) from the station to the PAE
// group address: 18 bytes.
std::vector<std::uint8_t> eapolStartFrame(const MacAddress& station);

} // namespace orv::lanvox
