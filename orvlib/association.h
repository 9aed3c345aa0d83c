// How the virtual adapter joins a network: pure rules over its settings and
// the networks in range, and the link state derived from time stamps, so that
// every process that reads the same registry computes the same link.
#pragma once

#include "orvlib/scenario.h"
#include "orvlib/settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv::vadapter {

// The time from a join request to the association.
inline constexpr std::int64_t kAssociationDelayMs = 300;

// The running adapter's time stamps (milliseconds of the system clock).
struct Runtime {
    std::int64_t startTime = 0;
    std::int64_t joinTime = 0; // 0: no join in progress or in force
    std::uint32_t joinSerial = 0;
    std::int64_t countFrom = 0;
    std::array<std::uint64_t, 12> counterBase{};
};

// The networks the radio hears: none while it is off; only those on the
// channels of its channel plan.
std::vector<Network> networksInRange(const Settings& settings, std::span<const Network> scenario);

struct JoinOutcome {
    enum class Kind { None, Infrastructure, AdHocPeer, AdHocAlone };
    Kind kind = Kind::None;
    int network = -1;       // index into the networks in range, for Infrastructure and AdHocPeer
    bool keyMatches = true; // false: associated with a WEP key the network does not accept
};

// Which network the adapter joins with these settings:
// - infrastructure: the strongest network with exactly the SSID that accepts
//   the station: privacy must match (a WEP network speaks WEP only); shared-key
//   authentication needs a key the network accepts; open authentication
//   associates whatever the key, as open-system WEP does, and only the frames
//   fail to decrypt (unless 802.1X hands out the keys); automatic switching
//   tries shared, then open;
// - "ANY": the same, among the open infrastructure networks, strongest first;
// - ad hoc: a cell with the SSID whose privacy matches is joined (open system);
//   without one the station starts a cell of its own, with no peer.
JoinOutcome decideJoin(const Settings& settings, std::span<const Network> inRange);

enum class LinkState { Checking = 0, Associated = 1, AdHoc = 2, NotAssociated = 3 };

struct Link {
    LinkState state = LinkState::NotAssociated;
    NetworkType type = NetworkType::Infrastructure;
    std::string ssid;   // empty unless associated or in an ad hoc cell
    MacAddress bssid{}; // zero unless associated or in an ad hoc cell
    int channel = 0;
    bool mediaConnected = false; // a peer to exchange frames with
    bool keyMatches = true;
    std::int64_t since = 0; // when this association began; 0 without one
    std::uint32_t joinSerial = 0;
    std::optional<Network> network; // the network joined, when it is one of the scenario's

    bool joined() const { return state == LinkState::Associated || state == LinkState::AdHoc; }
};

// The link at `now`, for an adapter that is plugged in and enabled.
Link evaluateLink(const Settings& settings, const Runtime& runtime,
                  std::span<const Network> scenario, const MacAddress& station, std::int64_t now);

// The BSSID of an ad hoc cell the station started itself: locally
// administered, derived from the station address and the join.
MacAddress ownCellBssid(const MacAddress& station, std::uint32_t joinSerial);

} // namespace orv::vadapter
