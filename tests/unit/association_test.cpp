// The virtual adapter's association rules, as a table over settings and the
// networks in range, and the link they give over time.
#include "orvlib/association.h"
#include "orvlib/link_metrics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace orv::vadapter;

// Feeds settings, a join time and a fixed list of networks to evaluateLink and compares the Link
// that comes back, then hands such links to countersAt to check the traffic counts built on them.
// The small builders take a Network or Settings by value and return the changed copy, so they nest
// inside a table row. Time is a plain argument in milliseconds, which lets the tests step through
// a join without waiting. Runtime carries what lies behind a single call: when the join began, its
// serial number and the counts kept from before.
const std::vector<std::uint8_t> kRightKey{1, 2, 3, 4, 5};
const std::vector<std::uint8_t> kWrongKey{9, 9, 9, 9, 9};
const MacAddress kStation{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// Type, privacy and the authentication flags stay at Network's defaults; wep and adHoc change them
// afterwards. The id lands in the last BSSID byte, where the table reads it back.
Network network(std::string ssid, std::uint8_t id, int channel, int signal) {
    Network net;
    net.ssid = std::move(ssid);
    net.bssid = {0x02, 0x4F, 0x56, 0x00, 0x00, id};
    net.channel = channel;
    net.signal = signal;
    return net;
}

// Open and shared authentication are separate flags because a network that accepts just one of
// them refuses settings that would join a network accepting both. The network holds kRightKey, so
// settings with kWrongKey give a mismatch.
Network wep(Network net, bool open, bool shared) {
    net.privacy = true;
    net.allowsOpen = open;
    net.allowsShared = shared;
    net.keys = {kRightKey};
    return net;
}

Network adHoc(Network net) {
    net.type = NetworkType::AdHoc;
    return net;
}

// The sky of the table: the id in each BSSID's last byte names the network.
std::vector<Network> sky() {
    // The signals are picked so that a wrong rule gives a different id. The weaker "Open" is
    // listed first, so taking the first name match would give 1 instead of 2. For ANY, "Cell" at
    // 99 and "Loud" at 95 both beat "Strong" at 90, but one is ad hoc and the other encrypted,
    // which leaves 5.
    return {
        network("Open", 1, 1, 60),
        network("Open", 2, 6, 80), // the same network, heard stronger
        wep(network("Wep", 3, 6, 70), true, true),
        wep(network("WepShared", 4, 11, 50), false, true),
        network("Strong", 5, 11, 90),
        wep(network("Loud", 6, 1, 95), true, true), // louder, but not open
        adHoc(network("Cell", 7, 10, 99)),
        adHoc(wep(network("CellWep", 8, 3, 40), true, false)),
        network("Far", 9, 13, 75), // outside the FCC channels
        [] {
            Network corp = wep(network("Corp", 10, 11, 65), true, false);
            // With no key left to compare against, the Corp row can use kWrongKey and still expect
            // keyMatches to be true.
            corp.keys.clear();
            corp.uses8021x = true;
            return corp;
        }(),
    };
}

Settings infrastructure(std::string ssid) {
    Settings s;
    s.ssid = std::move(ssid);
    return s;
}

// Fills slot 0 and leaves defaultKeyId as it was, so a row that wants another slot must change
// both the slot and the id.
Settings withWep(Settings s, AuthMode auth, const std::vector<std::uint8_t>& key) {
    s.privacy = PrivacyMode::Wep;
    s.authMode = auth;
    s.wepKeys[0] = key;
    return s;
}

Settings adHocMode(Settings s) {
    s.networkType = NetworkType::AdHoc;
    return s;
}

// Ids in sky() start at 1, so neither 0 nor -1 can be mistaken for a network.
constexpr int kNone = 0;
constexpr int kOwnCell = -1;

struct Row {
    const char* name;
    Settings settings;
    LinkState state;
    int joined; // the id of the network joined, kOwnCell or kNone
    bool mediaConnected;
    // False in the rows that associate with a WEP key the network does not share. Rows that end
    // without a network expect true, so false means a link whose frames cannot be decrypted, not a
    // refused join.
    bool keyMatches;
};

// Works on its own copy and returns it, so a one-off change can be written inside the row's
// initializer.
Settings with(Settings s, const std::function<void(Settings&)>& change) {
    change(s);
    return s;
}

// The rows share one Runtime and one moment, so the settings alone explain a different result. The
// joined value then selects which of three sets of link fields is compared.
TEST(AssociationRules, Table) {
    const Row rows[] = {
        {"open network, strongest access point", infrastructure("Open"), LinkState::Associated, 2,
         true, true},
        {"SSID compares exactly", infrastructure("open"), LinkState::NotAssociated, kNone, false,
         true},
        {"WEP right key, shared", withWep(infrastructure("Wep"), AuthMode::Shared, kRightKey),
         LinkState::Associated, 3, true, true},
        {"WEP right key, open", withWep(infrastructure("Wep"), AuthMode::Open, kRightKey),
         LinkState::Associated, 3, true, true},
        {"WEP wrong key, shared", withWep(infrastructure("Wep"), AuthMode::Shared, kWrongKey),
         LinkState::NotAssociated, kNone, false, true},
        {"WEP wrong key, open associates",
         withWep(infrastructure("Wep"), AuthMode::Open, kWrongKey), LinkState::Associated, 3, true,
         false},
        {"WEP wrong key, auto switch falls back to open",
         withWep(infrastructure("Wep"), AuthMode::AutoSwitch, kWrongKey), LinkState::Associated, 3,
         true, false},
        {"shared-only network, wrong key, auto switch",
         withWep(infrastructure("WepShared"), AuthMode::AutoSwitch, kWrongKey),
         LinkState::NotAssociated, kNone, false, true},
        {"shared-only network, right key, auto switch",
         withWep(infrastructure("WepShared"), AuthMode::AutoSwitch, kRightKey),
         LinkState::Associated, 4, true, true},
        {"shared-only network refuses open",
         withWep(infrastructure("WepShared"), AuthMode::Open, kRightKey), LinkState::NotAssociated,
         kNone, false, true},
        {"key in another slot than the default one",
         with(withWep(infrastructure("Wep"), AuthMode::Shared, kWrongKey),
              [](Settings& s) {
                  // Slot 0 keeps the wrong key from withWep, so this shared-key join succeeds
                  // through slot 2.
                  s.wepKeys[2] = kRightKey;
                  s.defaultKeyId = 2;
              }),
         LinkState::Associated, 3, true, true},
        {"privacy off, WEP network", infrastructure("Wep"), LinkState::NotAssociated, kNone, false,
         true},
        {"privacy on, open network", withWep(infrastructure("Open"), AuthMode::Open, kRightKey),
         LinkState::NotAssociated, kNone, false, true},
        {"TKIP does not speak WEP",
         with(withWep(infrastructure("Wep"), AuthMode::Open, kRightKey),
              [](Settings& s) { s.privacy = PrivacyMode::Tkip; }),
         LinkState::NotAssociated, kNone, false, true},
        {"802.1X hands out the keys", withWep(infrastructure("Corp"), AuthMode::Open, kWrongKey),
         LinkState::Associated, 10, true, true},
        {"ANY joins the strongest open access point", infrastructure("ANY"), LinkState::Associated,
         5, true, true},
        {"ANY with privacy on", withWep(infrastructure("ANY"), AuthMode::Open, kRightKey),
         LinkState::NotAssociated, kNone, false, true},
        {"ANY in ad hoc mode", adHocMode(infrastructure("ANY")), LinkState::NotAssociated, kNone,
         false, true},
        {"ad hoc cell with a peer", adHocMode(infrastructure("Cell")), LinkState::AdHoc, 7, true,
         true},
        {"ad hoc WEP cell, right key",
         adHocMode(withWep(infrastructure("CellWep"), AuthMode::Open, kRightKey)), LinkState::AdHoc,
         8, true, true},
        {"ad hoc, privacy mismatch: a cell of our own", adHocMode(infrastructure("CellWep")),
         LinkState::AdHoc, kOwnCell, false, true},
        {"ad hoc, no peer: state 2 without a link", adHocMode(infrastructure("Lonely")),
         LinkState::AdHoc, kOwnCell, false, true},
        {"infrastructure mode does not join a cell", infrastructure("Cell"),
         LinkState::NotAssociated, kNone, false, true},
        {"outside the channel plan", infrastructure("Far"), LinkState::NotAssociated, kNone, false,
         true},
        {"inside the ETSI channels",
         with(infrastructure("Far"), [](Settings& s) { s.channelPlan = 2; }), LinkState::Associated,
         9, true, true},
        {"radio off", with(infrastructure("Open"), [](Settings& s) { s.radioOff = true; }),
         LinkState::NotAssociated, kNone, false, true},
        {"no SSID", infrastructure(""), LinkState::NotAssociated, kNone, false, true},
    };
    const auto networks = sky();
    Runtime runtime;
    // Must not be 0, which stands for no join at all.
    runtime.joinTime = 1'000'000;
    runtime.joinSerial = 7;
    // The first moment at which the join counts as finished, which is why a joined link's since
    // equals now further down.
    const std::int64_t now = runtime.joinTime + kAssociationDelayMs;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Link link = evaluateLink(row.settings, runtime, networks, kStation, now);
        EXPECT_EQ(link.state, row.state);
        EXPECT_EQ(link.mediaConnected, row.mediaConnected);
        EXPECT_EQ(link.keyMatches, row.keyMatches);
        if (row.joined == kNone) {
            // A row without a link must come back empty as well as in the right state, with no
            // address, name or start time left in it.
            EXPECT_EQ(link.bssid, MacAddress{});
            EXPECT_EQ(link.ssid, "");
            EXPECT_EQ(link.since, 0);
        } else if (row.joined == kOwnCell) {
            // A cell of our own has no entry in the networks list, so its address comes from the
            // station and the join serial, and its name and channel from the settings.
            EXPECT_EQ(link.bssid, ownCellBssid(kStation, runtime.joinSerial));
            EXPECT_EQ(link.ssid, row.settings.ssid);
            EXPECT_EQ(link.channel, row.settings.channel);
            EXPECT_EQ(link.type, NetworkType::AdHoc);
        } else {
            EXPECT_EQ(link.bssid[5], row.joined);
            // An ASSERT rather than an EXPECT, because the next lines dereference network. A
            // failure here ends the whole test, including the rows still to come.
            ASSERT_TRUE(link.network);
            EXPECT_EQ(link.ssid, link.network->ssid);
            EXPECT_EQ(link.channel, link.network->channel);
            EXPECT_EQ(link.type, link.network->type);
            EXPECT_EQ(link.since, now);
        }
    }
}

TEST(AssociationRules, TheJoinTakesAShortDelay) {
    const auto networks = sky();
    Runtime runtime;
    runtime.joinTime = 5'000;
    const Settings settings = infrastructure("Open");
    // The two middle rows pin the boundary: one millisecond before the delay is over the state is
    // still Checking, and at exactly the delay it is Associated.
    const struct {
        std::int64_t at;
        LinkState state;
    } times[] = {
        {5'000, LinkState::Checking},
        {5'000 + kAssociationDelayMs - 1, LinkState::Checking},
        {5'000 + kAssociationDelayMs, LinkState::Associated},
        {500'000, LinkState::Associated},
    };
    for (const auto& t : times) {
        SCOPED_TRACE(t.at);
        const Link link = evaluateLink(settings, runtime, networks, kStation, t.at);
        EXPECT_EQ(link.state, t.state);
        // The name is expected to be empty exactly while the state is Checking, so a caller cannot
        // show a network before the join is done.
        EXPECT_EQ(link.ssid.empty(), t.state == LinkState::Checking);
    }
    runtime.joinTime = 0; // no join, as after a disassociation
    // The same moment gave Associated in the last row above, so the cleared joinTime alone makes
    // the difference.
    EXPECT_EQ(evaluateLink(settings, runtime, networks, kStation, 500'000).state,
              LinkState::NotAssociated);
}

TEST(AssociationRules, OwnCellBssidIsLocallyAdministeredAndFollowsTheJoin) {
    const MacAddress first = ownCellBssid(kStation, 1);
    EXPECT_EQ(first[0] & 0x03, 0x02); // locally administered, individual
    // The address depends on nothing but the station and the serial, so repeated evaluations of
    // one join agree on it, while the next join gets a new one.
    EXPECT_EQ(first, ownCellBssid(kStation, 1));
    EXPECT_NE(first, ownCellBssid(kStation, 2));
}

TEST(LinkMetrics, CountersFollowTheKindOfLink) {
    const auto networks = sky();
    Runtime runtime;
    runtime.joinTime = 1'000;
    const std::int64_t since = runtime.joinTime + kAssociationDelayMs;
    // Ten seconds after the link came up, not after the join began; the expected counts below are
    // those of ten seconds of link time.
    const std::int64_t tenSeconds = since + 10'000;
    // A wrong key moves received frames from one counter to another without losing any: 25 good
    // and 285 undecryptable make the same 310 as the associated row. Without a peer nothing but
    // beacons is counted.
    const struct {
        const char* name;
        Settings settings;
        std::uint64_t txOk, txBeaconOk, rxOk, rxIcvError;
    } rows[] = {
        {"associated", infrastructure("Open"), 95, 0, 310, 0},
        {"wrong WEP key: frames fail to decrypt",
         withWep(infrastructure("Wep"), AuthMode::Open, kWrongKey), 95, 0, 25, 285},
        {"ad hoc with a peer", adHocMode(infrastructure("Cell")), 60, 50, 120, 0},
        {"ad hoc alone: only beacons", adHocMode(infrastructure("Lonely")), 0, 98, 0, 0},
        {"not associated", infrastructure("Nowhere"), 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Link link = evaluateLink(row.settings, runtime, networks, kStation, tenSeconds);
        const Counts counts = countersAt(link, runtime, tenSeconds);
        EXPECT_EQ(counts[kTxOk], row.txOk);
        EXPECT_EQ(counts[kTxBeaconOk], row.txBeaconOk);
        EXPECT_EQ(counts[kRxOk], row.rxOk);
        EXPECT_EQ(counts[kRxIcvError], row.rxIcvError);
        // The packet count must equal the good frames plus the three CRC error groups plus the ICV
        // errors, so a new kind of receive error has to be added to both sides.
        EXPECT_EQ(counts[kRxPacketCount], counts[kRxOk] + counts[kRxCrcErrorShort] +
                                              counts[kRxCrcErrorMedium] + counts[kRxCrcErrorLong] +
                                              counts[kRxIcvError]);
    }
}

TEST(LinkMetrics, CountersAddToWhatWasCountedBefore) {
    Runtime runtime;
    runtime.joinTime = 1'000;
    // Later than the start of the link, so counting runs from here: 20'000 to 30'000 is ten
    // seconds, which adds 95 to the stored 1000. Counting from the join would give more.
    runtime.countFrom = 20'000;
    runtime.counterBase[kTxOk] = 1000;
    const auto networks = sky();
    const Link link = evaluateLink(infrastructure("Open"), runtime, networks, kStation, 30'000);
    EXPECT_EQ(countersAt(link, runtime, 30'000)[kTxOk], 1000u + 95u);
}

// The value may stray by at most 3 either way, so 70 stays within 67 to 73.
TEST(LinkMetrics, SignalStaysNearTheNetworksValueAndAgreesAtOneMoment) {
    const MacAddress bssid{2, 0, 0, 0, 0, 1};
    bool moved = false;
    for (std::int64_t second = 0; second < 60; ++second) {
        const int value = varied(70, bssid, second * 1000, 1);
        EXPECT_GE(value, 67);
        EXPECT_LE(value, 73);
        // Two reads within the same second must agree, here its first and last millisecond.
        EXPECT_EQ(value, varied(70, bssid, second * 1000 + 999, 1)); // steady within a second
        moved = moved || value != 70;
    }
    // Without this check a function that returned 70 unchanged would pass the loop.
    EXPECT_TRUE(moved);
    // A stray of 3 could carry 99 up to 102 or 1 down to -2, so these two lines check that the
    // result stays on the 0 to 100 scale.
    EXPECT_EQ(varied(99, bssid, 0, 1) <= 100, true);
    EXPECT_EQ(varied(1, bssid, 0, 1) >= 0, true);
}

TEST(LinkMetrics, RatesInUse) {
    Settings automatic = infrastructure("Open");
    Link none;
    // Rates are in units of 500 kbit/s with bit 7 marking a basic rate: 0x82 is 1 Mbps basic and
    // 0x0B is 5.5 Mbps. The unused places of the array are zero, as the shorter initializer
    // implies.
    EXPECT_EQ(ratesInUse(automatic, none), (std::array<std::uint8_t, 8>{0x82, 0x84, 0x0B, 0x16}));
    Settings fixed = automatic;
    fixed.automaticRates = false;
    fixed.fixedRates = {0x0B, 0x16};
    EXPECT_EQ(ratesInUse(fixed, none), (std::array<std::uint8_t, 8>{0x0B, 0x16}));
}

} // namespace
