/*
 * Judges Ethernet frames by header bytes alone: destination at offset 0, source at 6, EtherType at
 * 12, high byte first. The server queues a received frame only if both isEapolFrame and
 * passesFilter accept it. mayBeSentBy gates what a handle sends.
 */
#include "lanvox/packet_filter.h"

#include "lanvox/ndis.h"

#include <algorithm>

namespace orv::lanvox {

bool isEapolFrame(std::span<const std::uint8_t> frame) {
    return frame.size() >= kEthernetHeaderSize && frame[12] == (kEapolType >> 8) &&
           frame[13] == (kEapolType & 0xFF);
}

bool mayBeSentBy(const MacAddress& station, std::span<const std::uint8_t> frame) {
    // isEapolFrame must come first: it proves the header is there before the source address is
    // read.
    return isEapolFrame(frame) && std::equal(station.begin(), station.end(), frame.begin() + 6);
}

bool passesFilter(std::uint32_t filter, const MacAddress& station,
                  std::span<const std::uint8_t> frame) {
    if (frame.size() < kEthernetHeaderSize)
        return false;
    if (filter & ndis::NDIS_PACKET_TYPE_PROMISCUOUS)
        return true;
    const auto destination = frame.first(6);
    // Broadcast has the group bit set too, so it is tested before multicast; otherwise MULTICAST
    // alone would let it through.
    if (std::all_of(destination.begin(), destination.end(),
                    [](std::uint8_t b) { return b == 0xFF; }))
        return (filter & ndis::NDIS_PACKET_TYPE_BROADCAST) != 0;
    if (destination[0] & 0x01)
        return (filter &
                (ndis::NDIS_PACKET_TYPE_MULTICAST | ndis::NDIS_PACKET_TYPE_ALL_MULTICAST)) != 0;
    return (filter & ndis::NDIS_PACKET_TYPE_DIRECTED) != 0 &&
           std::equal(destination.begin(), destination.end(), station.begin());
}

std::vector<std::uint8_t> eapolStartFrame(const MacAddress& station) {
    return eapol::startFrame(kPaeGroupAddress, station);
}

} // namespace orv::lanvox
