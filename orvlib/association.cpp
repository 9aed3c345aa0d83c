/*
 * Works out which link the station has from its settings, its last join, the scenario's networks
 * and the time. Nothing is stored: evaluateLink computes the link anew on each call. It first
 * settles the cases without a finished join, then narrows the scenario to the networks in range,
 * lets decideJoin choose among them and fills the link from the choice. The chosen index counts
 * within that narrowed list, so both steps must use the same one.
 */
#include "orvlib/association.h"

#include "orvlib/mix.h"

#include <algorithm>
#include <numeric>

namespace orv::vadapter {

namespace {

constexpr const char* kAnyNetwork = "ANY";

bool acceptsKey(const Network& net, const std::vector<std::uint8_t>& key) {
    // Keys match only when length and bytes are equal, and an empty slot matches nothing, even on
    // a network that lists an empty key.
    return !key.empty() && std::find(net.keys.begin(), net.keys.end(), key) != net.keys.end();
}

// Whether the network lets the station in; if so, whether its frames decrypt.
std::optional<bool> admits(const Settings& s, const Network& net) {
    const bool ourPrivacy = s.privacy != PrivacyMode::Off;
    // Works both ways: a station with privacy on is also kept out of an unencrypted network.
    if (net.privacy != ourPrivacy)
        return std::nullopt;
    if (net.privacy && s.privacy != PrivacyMode::Wep)
        return std::nullopt;
    const bool staticKeyMatches = acceptsKey(net, s.transmitKey());
    // On an 802.1X network the authenticator hands out the keys after the
    // association, so frames decrypt whatever static key the station has.
    const bool keyMatches = !net.privacy || net.uses8021x || staticKeyMatches;
    // Uses the static key itself, not keyMatches: shared-key authentication comes before the
    // association, so keys handed out by 802.1X arrive too late to help.
    const bool sharedPasses = net.privacy && net.allowsShared && staticKeyMatches;
    switch (s.authMode) {
    case AuthMode::Open:
        if (!net.allowsOpen)
            return std::nullopt;
        // A wrong key does not prevent an open association. The result is false rather than
        // nullopt: the station is linked, but frames do not decrypt.
        return keyMatches;
    case AuthMode::Shared:
        if (!sharedPasses)
            return std::nullopt;
        return true;
    case AuthMode::AutoSwitch:
        if (sharedPasses)
            return true;
        if (!net.allowsOpen)
            return std::nullopt;
        return keyMatches;
    }
    return std::nullopt;
}

// Indices of the networks that pass the filter, strongest first, ties in
// scenario order.
template <typename Filter>
std::vector<int> strongestFirst(std::span<const Network> networks, Filter&& filter) {
    std::vector<int> order;
    for (std::size_t i = 0; i < networks.size(); ++i) {
        if (filter(networks[i]))
            order.push_back(static_cast<int>(i));
    }
    // Signals 40, 70, 70 give the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return networks[static_cast<std::size_t>(a)].signal >
               networks[static_cast<std::size_t>(b)].signal;
    });
    return order;
}

JoinOutcome joinInfrastructure(const Settings& s, std::span<const Network> inRange) {
    const bool any = s.ssid == kAnyNetwork;
    const auto candidates = strongestFirst(inRange, [&](const Network& net) {
        if (net.type != NetworkType::Infrastructure)
            return false;
        // "ANY" considers only unencrypted networks. With privacy on, admits then refuses each of
        // them, so the join finds nothing.
        return any ? !net.privacy : net.ssid == s.ssid;
    });
    // A refusal moves on to the next weaker candidate, but an admission with the wrong key ends
    // the search.
    for (int index : candidates) {
        if (const auto keyMatches = admits(s, inRange[static_cast<std::size_t>(index)]))
            return {JoinOutcome::Kind::Infrastructure, index, *keyMatches};
    }
    return {};
}

JoinOutcome joinAdHoc(const Settings& s, std::span<const Network> inRange) {
    // Without this, the fallback below would start a cell actually named "ANY".
    if (s.ssid == kAnyNetwork)
        return {};
    const auto cells = strongestFirst(inRange, [&](const Network& net) {
        return net.type == NetworkType::AdHoc && net.ssid == s.ssid;
    });
    const bool ourPrivacy = s.privacy != PrivacyMode::Off;
    for (int index : cells) {
        const Network& cell = inRange[static_cast<std::size_t>(index)];
        if (cell.privacy != ourPrivacy || (cell.privacy && s.privacy != PrivacyMode::Wep))
            continue;
        const bool keyMatches = !cell.privacy || acceptsKey(cell, s.transmitKey());
        return {JoinOutcome::Kind::AdHocPeer, index, keyMatches};
    }
    // No cell fits, so the station starts its own. The index -1 refers to no network and must not
    // be used to look one up.
    return {JoinOutcome::Kind::AdHocAlone, -1, true};
}

} // namespace

std::vector<Network> networksInRange(const Settings& settings, std::span<const Network> scenario) {
    std::vector<Network> heard;
    if (settings.radioOff)
        return heard;
    const auto channels = channelsOfPlan(settings.channelPlan);
    for (const Network& net : scenario) {
        // Kept networks stay in scenario order, which later breaks ties in signal.
        if (std::find(channels.begin(), channels.end(), net.channel) != channels.end())
            heard.push_back(net);
    }
    return heard;
}

JoinOutcome decideJoin(const Settings& settings, std::span<const Network> inRange) {
    if (settings.ssid.empty() || settings.radioOff)
        return {};
    return settings.networkType == NetworkType::AdHoc ? joinAdHoc(settings, inRange)
                                                      : joinInfrastructure(settings, inRange);
}

MacAddress ownCellBssid(const MacAddress& station, std::uint32_t joinSerial) {
    // Takes no clock reading, only the join serial and station address, so repeated evaluations of
    // one join can agree on the BSSID.
    const std::uint64_t bits = mix(seedOf(joinSerial, station) ^ 0x1B55u);
    MacAddress bssid{};
    for (std::size_t i = 0; i < bssid.size(); ++i)
        bssid[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    // Clears the multicast bit and sets the locally administered one: 0xFF becomes 0xFE, and 0x01
    // becomes 0x02.
    bssid[0] = static_cast<std::uint8_t>((bssid[0] & 0xFC) | 0x02); // local, individual
    return bssid;
}

Link evaluateLink(const Settings& settings, const Runtime& runtime,
                  std::span<const Network> scenario, const MacAddress& station, std::int64_t now) {
    Link link;
    link.type = settings.networkType;
    link.channel = settings.channel;
    link.joinSerial = runtime.joinSerial;
    // A join time of 0 means no join is under way. The link then carries only the configured type
    // and channel and the join serial.
    if (runtime.joinTime == 0 || settings.ssid.empty() || settings.radioOff)
        return link;
    if (now < runtime.joinTime + kAssociationDelayMs) {
        link.state = LinkState::Checking;
        return link;
    }
    const auto inRange = networksInRange(settings, scenario);
    const JoinOutcome outcome = decideJoin(settings, inRange);
    // Counted from the end of the delay, not from now, so the start time stays put from call to
    // call.
    link.since = runtime.joinTime + kAssociationDelayMs;
    link.keyMatches = outcome.keyMatches;
    switch (outcome.kind) {
    case JoinOutcome::Kind::None:
        link.since = 0;
        return link;
    case JoinOutcome::Kind::Infrastructure:
    case JoinOutcome::Kind::AdHocPeer: {
        const Network& net = inRange[static_cast<std::size_t>(outcome.network)];
        link.state = outcome.kind == JoinOutcome::Kind::Infrastructure ? LinkState::Associated
                                                                       : LinkState::AdHoc;
        link.type = net.type;
        link.ssid = net.ssid;
        link.bssid = net.bssid;
        link.channel = net.channel;
        link.mediaConnected = true;
        // Stored as a copy, since inRange ends with this call.
        link.network = net;
        return link;
    }
    case JoinOutcome::Kind::AdHocAlone:
        link.state = LinkState::AdHoc;
        link.type = NetworkType::AdHoc;
        link.ssid = settings.ssid;
        // There is no peer yet, so mediaConnected and network are left unset, and the channel
        // remains the configured one.
        link.bssid = ownCellBssid(station, runtime.joinSerial);
        return link;
    }
    return link;
}

} // namespace orv::vadapter
