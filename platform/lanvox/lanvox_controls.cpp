#include "platform/lanvox/lanvox_controls.h"

#include "platform/foundation/byte_io.h"

#include <algorithm>

namespace orv::lanvox {

namespace {

constexpr std::size_t kOidHeaderSize = 8;

} // namespace

Action routeControl(Build build, std::uint32_t code) {
    if (code >= 0x80000038 && code <= 0x8000004C && code % 4 == 0)
        return Action::NotProvided;
    switch (build) {
    case Build::NT:
        switch (code) {
        case 0x80000000:
            return Action::OidSet;
        case 0x80000004:
            return Action::OidQuery;
        case 0x80000008:
            return Action::Reset;
        default:
            return Action::Invalid;
        }
    case Build::Win9x:
        switch (code) {
        case 0x80000000:
            return Action::OidQuery;
        case 0x80000004:
            return Action::OidSet;
        case 0x80000008:
            return Action::OidQueryStatistics;
        case 0x8000000C:
            return Action::Reset;
        case 0x80000010:
            return Action::Receive;
        case 0x80000014:
            return Action::Send;
        case 0x8000001C:
            return Action::Bind;
        case 0x80000020:
            return Action::Unbind;
        default:
            return Action::Invalid;
        }
    }
    return Action::Invalid;
}

bool inStatisticsRange(std::uint32_t oid) {
    return oid >= 0x00010114 && oid < 0x01010101;
}

std::optional<OidRequest> parseOidRequest(std::span<const std::uint8_t> buffer) {
    ByteReader in(buffer);
    OidRequest request;
    request.oid = in.u32();
    request.length = in.u32();
    if (in.failed())
        return std::nullopt;
    request.data = in.bytes(std::min<std::size_t>(request.length, in.remaining()));
    return request;
}

std::optional<std::string> parseInstanceName(std::span<const std::uint8_t> buffer) {
    const auto end = std::find(buffer.begin(), buffer.end(), std::uint8_t{0});
    if (end == buffer.end() || end - buffer.begin() > 4)
        return std::nullopt;
    return std::string(buffer.begin(), end);
}

std::vector<std::uint8_t> oidAnswerRecord(std::uint32_t oid, std::span<const std::uint8_t> answer) {
    ByteWriter out;
    out.u32(oid).u32(static_cast<std::uint32_t>(answer.size())).bytes(answer);
    return out.take();
}

std::size_t oidAnswerRoom(const OidRequest& request, std::size_t outputCapacity) {
    const std::size_t outputRoom =
        outputCapacity > kOidHeaderSize ? outputCapacity - kOidHeaderSize : 0;
    return std::min({static_cast<std::size_t>(request.length), request.data.size(), outputRoom});
}

} // namespace orv::lanvox
