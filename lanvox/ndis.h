// The NDIS identifiers and values the packet driver answers with.
#pragma once

#include <cstdint>

namespace orv::lanvox::ndis {

inline constexpr std::uint32_t OID_GEN_CURRENT_PACKET_FILTER = 0x0001010E;
inline constexpr std::uint32_t OID_GEN_MEDIA_CONNECT_STATUS = 0x00010114;
inline constexpr std::uint32_t OID_802_3_CURRENT_ADDRESS = 0x01010102;
inline constexpr std::uint32_t OID_802_11_BSSID = 0x0D010101;
inline constexpr std::uint32_t OID_802_11_SSID = 0x0D010102;
// The packet driver's own (a custom OID: high byte 0xFF), asked by a
// supplicant about to send the EAPOL-Start of the adapter's association:
// whether the driver sent it at the association, and how long ago
// (kAssociationStartRecordSize bytes). Asking leaves the Start to the asker
// when the driver has not sent it.
inline constexpr std::uint32_t OID_ORV_ASSOCIATION_START = 0xFF010001;
inline constexpr std::size_t kAssociationStartRecordSize = 8;

// NDIS_MEDIA_STATE
inline constexpr std::uint32_t NdisMediaStateConnected = 0;
inline constexpr std::uint32_t NdisMediaStateDisconnected = 1;

// Packet filter bits
inline constexpr std::uint32_t NDIS_PACKET_TYPE_DIRECTED = 0x00000001;
inline constexpr std::uint32_t NDIS_PACKET_TYPE_MULTICAST = 0x00000002;
inline constexpr std::uint32_t NDIS_PACKET_TYPE_ALL_MULTICAST = 0x00000004;
inline constexpr std::uint32_t NDIS_PACKET_TYPE_BROADCAST = 0x00000008;
inline constexpr std::uint32_t NDIS_PACKET_TYPE_PROMISCUOUS = 0x00000020;
inline constexpr std::uint32_t NDIS_PACKET_TYPE_ALL_LOCAL = 0x00000080;

// The bits an 802.3 miniport accepts; a set with any other bit fails.
inline constexpr std::uint32_t kSupportedPacketTypes =
    NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_ALL_MULTICAST |
    NDIS_PACKET_TYPE_BROADCAST | NDIS_PACKET_TYPE_PROMISCUOUS | NDIS_PACKET_TYPE_ALL_LOCAL;

// The bits a client may set: what the station is sent, its groups and
// broadcasts. PROMISCUOUS, ALL_MULTICAST and ALL_LOCAL would lend more than
// the station's own traffic: a set with them is refused (access denied).
inline constexpr std::uint32_t kLentPacketTypes =
    NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_BROADCAST;

// What a newly opened handle receives until its user sets a filter: frames
// for the station, its multicast groups and broadcasts, as a protocol
// binding usually asks for.
inline constexpr std::uint32_t kDefaultPacketFilter =
    NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_BROADCAST;

// NDIS_802_11_SSID: a 4-byte length and 32 bytes of SSID.
inline constexpr std::size_t kSsidRecordSize = 36;

} // namespace orv::lanvox::ndis
