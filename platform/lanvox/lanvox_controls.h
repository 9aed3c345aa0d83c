// The packet driver's control codes for each build, and the OID request
// record they carry.
//
//   code        NT build         9x build
//   0x80000000  OID set          OID query
//   0x80000004  OID query        OID set
//   0x80000008  reset            OID query for an OID in [0x00010114, 0x01010101)
//   0x8000000C  -                reset
//   0x80000010  -                receive a frame
//   0x80000014  -                send a frame
//   0x8000001C  -                bind to the adapter named by its 5-byte instance name
//   0x80000020  -                unbind
//   0x80000038 .. 0x8000004C     known to both, not provided (ERROR_NOT_SUPPORTED)
//
// Every other code fails with ERROR_INVALID_FUNCTION. The NT build moves
// frames by ReadFile and WriteFile.
#pragma once

#include "platform/lanvox/lanvox_wire.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::lanvox {

enum class Action {
    OidQuery,
    OidSet,
    OidQueryStatistics, // a query limited to the statistics range
    Reset,
    Receive,
    Send,
    Bind,
    Unbind,
    NotProvided,
    Invalid,
};

Action routeControl(Build build, std::uint32_t code);

// The OIDs control 0x80000008 of the 9x build carries: from
// OID_GEN_MEDIA_CONNECT_STATUS up to, not including, the 802.3 OIDs.
bool inStatisticsRange(std::uint32_t oid);

// An OID request as it arrives: Oid (4), Length (4), then Data. The data is
// what the buffer holds of the Length announced.
struct OidRequest {
    std::uint32_t oid = 0;
    std::uint32_t length = 0;
    std::span<const std::uint8_t> data;
};

// Nothing when the buffer cannot hold the two fixed fields.
std::optional<OidRequest> parseOidRequest(std::span<const std::uint8_t> buffer);

// The 9x bind control's input: the adapter's instance name ("0003"), at most
// four characters and a NUL within the buffer. Nothing when it breaks that.
std::optional<std::string> parseInstanceName(std::span<const std::uint8_t> buffer);

// The answer record: Oid, Length = the answer's size, the answer.
std::vector<std::uint8_t> oidAnswerRecord(std::uint32_t oid, std::span<const std::uint8_t> answer);

// How many answer bytes fit: within the Length the caller announced, the
// data the input held and the output room after the fixed fields.
std::size_t oidAnswerRoom(const OidRequest& request, std::size_t outputCapacity);

} // namespace orv::lanvox
