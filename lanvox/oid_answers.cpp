/*
 * Builds the status and payload of OID requests from its arguments alone. A failed query carries
 * an error and no data. Nothing is kept here between calls: the filter applySet stores belongs to
 * the caller, which passes it back to answerQuery and to passesFilter for received frames.
 */
#include "lanvox/oid_answers.h"

#include "lanvox/ndis.h"
#include "platform/foundation/byte_io.h"
#include "platform/lanvox/device_io.h"

#include <algorithm>

namespace orv::lanvox {

OidAnswer answerQuery(std::uint32_t oid, const AdapterView& view, std::uint32_t packetFilter) {
    ByteWriter out;
    switch (oid) {
    case ndis::OID_GEN_MEDIA_CONNECT_STATUS:
        out.u32(view.mediaConnected ? ndis::NdisMediaStateConnected
                                    : ndis::NdisMediaStateDisconnected);
        break;
    case ndis::OID_802_3_CURRENT_ADDRESS:
        out.bytes(view.station);
        break;
    case ndis::OID_802_11_BSSID:
        if (!view.joined)
            return {ERROR_NOT_READY, {}};
        out.bytes(view.bssid);
        break;
    case ndis::OID_802_11_SSID: {
        // The length field gives the cut length: a 40-byte name yields 32, a 5-byte one yields 5,
        // its bytes, then zeros up to kSsidRecordSize.
        const std::size_t length = std::min<std::size_t>(view.ssid.size(), 32);
        out.u32(static_cast<std::uint32_t>(length))
            .text(std::string_view(view.ssid).substr(0, length));
        while (out.size() < ndis::kSsidRecordSize)
            out.u8(0);
        break;
    }
    case ndis::OID_GEN_CURRENT_PACKET_FILTER:
        out.u32(packetFilter);
        break;
    default:
        return {ERROR_NOT_SUPPORTED, {}};
    }
    return {ERROR_SUCCESS, out.take()};
}

OidAnswer associationStartAnswer(std::optional<std::chrono::milliseconds> sentAgo) {
    ByteWriter out;
    // Clamped so that the cast below cannot wrap: an age of 0x100000005 ms would otherwise be told
    // as 5.
    const auto ms = sentAgo ? std::clamp<std::chrono::milliseconds::rep>(sentAgo->count(), 0,
                                                                          0xFFFFFFFF)
                            : 0;
    out.u32(sentAgo ? 1 : 0).u32(static_cast<std::uint32_t>(ms));
    return {ERROR_SUCCESS, out.take()};
}

DWORD applySet(std::uint32_t oid, std::span<const std::uint8_t> data, std::uint32_t& packetFilter) {
    if (oid != ndis::OID_GEN_CURRENT_PACKET_FILTER)
        return ERROR_NOT_SUPPORTED;
    ByteReader in(data);
    const std::uint32_t filter = in.u32();
    if (in.failed())
        return ERROR_INVALID_PARAMETER;
    // Unknown bits are refused before unlent ones, so a filter with both gets ERROR_NOT_SUPPORTED;
    // either refusal leaves the caller's filter unchanged.
    if ((filter & ~ndis::kSupportedPacketTypes) != 0)
        return ERROR_NOT_SUPPORTED;
    if ((filter & ~ndis::kLentPacketTypes) != 0)
        return ERROR_ACCESS_DENIED;
    packetFilter = filter;
    return ERROR_SUCCESS;
}

} // namespace orv::lanvox
