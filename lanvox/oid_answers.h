// What the packet driver answers to OID requests, from a view of the
// adapter taken when the request arrives.
#pragma once

#include "orvlib/scenario.h"
#include "platform/win32/win_types.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::lanvox {

using vadapter::MacAddress;

struct AdapterView {
    bool present = false;        // plugged in and enabled
    bool mediaConnected = false; // a link with a peer: frames pass
    bool joined = false;         // associated, or in an ad hoc cell: there is a BSSID
    MacAddress station{};
    MacAddress bssid{};
    std::string ssid;
};

struct OidAnswer {
    DWORD error = ERROR_SUCCESS;
    std::vector<std::uint8_t> data;
};

// OID_GEN_MEDIA_CONNECT_STATUS, OID_802_3_CURRENT_ADDRESS, OID_802_11_BSSID
// (ERROR_NOT_READY while not joined, as a miniport that has no BSSID fails
// the query), OID_802_11_SSID and OID_GEN_CURRENT_PACKET_FILTER; any other
// OID fails with ERROR_NOT_SUPPORTED.
OidAnswer answerQuery(std::uint32_t oid, const AdapterView& view, std::uint32_t packetFilter);

// OID_ORV_ASSOCIATION_START: 1 and the milliseconds since the driver sent
// the association's EAPOL-Start, or 0 and 0 when it did not.
OidAnswer associationStartAnswer(std::optional<std::chrono::milliseconds> sentAgo);

// OID_GEN_CURRENT_PACKET_FILTER only (4 bytes at least, supported bits only;
// a supported bit beyond ndis::kLentPacketTypes: ERROR_ACCESS_DENIED); the
// others are read-only or unknown: ERROR_NOT_SUPPORTED.
DWORD applySet(std::uint32_t oid, std::span<const std::uint8_t> data, std::uint32_t& packetFilter);

} // namespace orv::lanvox
