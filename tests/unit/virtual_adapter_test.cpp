// The virtual adapter over the registry, driven by an injected clock: what
// one process changes, another adapter object sees at the same moment.
#include "orvlib/scenario_file.h"
#include "orvlib/virtual_adapter.h"
#include "tools/device_install.h"

#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace orv::vadapter;

// Builds the path from ORV_SOURCE_DIR and returns the whole file as one string, the form
// loadScenarioText takes.
std::string officeScenario() {
    std::ifstream in(std::string(ORV_SOURCE_DIR) + "/scenarios/office.reg");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class VirtualAdapterTest : public testing::Test {
protected:
    // Declared first, so the temporary root is in place before SetUp installs into it and goes
    // away after the other members.
    orv::test::TempRoot root;
    // The clock starts at the system's time, as the install tool stamps with it.
    std::shared_ptr<std::atomic<std::int64_t>> now =
        std::make_shared<std::atomic<std::int64_t>>(systemClockMs() + 1000);
    // Captures a copy of the shared pointer, so every adapter given this clock reads the same
    // counter, and the counter lives as long as any copy of the clock.
    Clock clock = [now = now] { return now->load(); };

    // The clock was set one second ahead while the fixture was constructed, so the times stamped
    // by the install here fall before the test's own time if setup takes less than that second.
    void SetUp() override {
        ASSERT_TRUE(orv::test::installOnLoopback());
        ASSERT_TRUE(loadScenarioText(officeScenario()));
    }

    // Each call gives a separate object on the same clock. Two calls therefore stand in for two
    // processes, which can agree only through the registry and the time.
    std::unique_ptr<VirtualAdapter> adapter() {
        auto found = VirtualAdapter::firstPresent(clock);
        EXPECT_TRUE(found);
        return found;
    }
    void advance(std::int64_t ms) { *now += ms; }
};

// Stepping to one millisecond short of the delay and then over it pins the boundary: the link
// still counts as Checking at delay - 1 and is Associated at exactly the delay.
TEST_F(VirtualAdapterTest, AnotherObjectSeesTheJoinAfterTheDelay) {
    auto setter = adapter();
    auto watcher = adapter();
    ASSERT_EQ(setter->join("OrvOffice"), ERROR_SUCCESS);
    EXPECT_EQ(watcher->link().state, LinkState::Checking);
    advance(kAssociationDelayMs - 1);
    EXPECT_EQ(watcher->link().state, LinkState::Checking);
    advance(1);
    const Link link = watcher->link();
    EXPECT_EQ(link.state, LinkState::Associated);
    EXPECT_EQ(link.ssid, "OrvOffice");
    EXPECT_EQ(formatMacAddress(link.bssid), "02:4F:56:00:01:01"); // the stronger access point
    EXPECT_TRUE(watcher->mediaConnected());
    EXPECT_EQ(watcher->settings().ssid, "OrvOffice");
    // Both objects must report the same start of association, not the moment each first looked.
    EXPECT_EQ(setter->link().since, link.since);
}

TEST_F(VirtualAdapterTest, CountersGrowWhileAssociatedAndRestartWhenStarted) {
    auto a = adapter();
    ASSERT_EQ(a->join("OrvOffice"), ERROR_SUCCESS);
    // Installed, the adapter had joined "ANY" already: that traffic stays counted.
    const std::uint64_t before = a->counters()[kTxOk];
    // Only the 10 seconds after the association delay carry traffic: 95 frames, or 9.5 a second,
    // so 20 seconds give 190 and 30 give 285.
    advance(kAssociationDelayMs + 10'000);
    EXPECT_EQ(a->counters()[kTxOk] - before, 95u);
    advance(10'000);
    EXPECT_EQ(a->counters()[kTxOk] - before, 190u);
    // A settings change keeps what was counted.
    ASSERT_EQ(a->changeSettings([](Settings& s) { s.powerSaveMode = 1; }), ERROR_SUCCESS);
    EXPECT_EQ(a->counters()[kTxOk] - before, 190u);
    advance(10'000);
    EXPECT_EQ(a->counters()[kTxOk] - before, 285u);
    // Plugged in again: counters and up time restart.
    ASSERT_EQ(a->start(), ERROR_SUCCESS);
    EXPECT_EQ(a->counters()[kTxOk], 0u);
    EXPECT_EQ(a->upTimeTenths(), 0u);
    advance(kAssociationDelayMs + 10'000);
    EXPECT_EQ(a->counters()[kTxOk], 95u);
    // Up time runs from the start itself and so includes the association delay, while the counter
    // above covers the associated time alone. It is in tenths of a second, hence milliseconds
    // divided by 100.
    EXPECT_EQ(a->upTimeTenths(), static_cast<std::uint32_t>((kAssociationDelayMs + 10'000) / 100));
}

// Switching the radio off keeps the joined network, so switching it on goes back to Checking and
// needs the full delay again, with no new join.
TEST_F(VirtualAdapterTest, RadioOffHearsNothingAndRejoinsWhenOnAgain) {
    auto a = adapter();
    ASSERT_EQ(a->join("OrvOffice"), ERROR_SUCCESS);
    advance(kAssociationDelayMs);
    ASSERT_EQ(a->link().state, LinkState::Associated);
    ASSERT_EQ(a->setRadioOff(true), ERROR_SUCCESS);
    EXPECT_EQ(a->link().state, LinkState::NotAssociated);
    EXPECT_TRUE(a->networksInRange().empty());
    EXPECT_EQ(a->signal().strength, 0);
    ASSERT_EQ(a->setRadioOff(false), ERROR_SUCCESS);
    EXPECT_EQ(a->link().state, LinkState::Checking);
    advance(kAssociationDelayMs);
    EXPECT_EQ(a->link().state, LinkState::Associated);
    EXPECT_EQ(a->networksInRange().size(), 7u);
}

// Unlike switching the radio off, this drops the network itself, so a later start has nothing to
// rejoin however far the clock moves.
TEST_F(VirtualAdapterTest, DisassociateForgetsTheNetwork) {
    auto a = adapter();
    ASSERT_EQ(a->join("OrvOffice"), ERROR_SUCCESS);
    advance(kAssociationDelayMs);
    ASSERT_EQ(a->disassociate(), ERROR_SUCCESS);
    EXPECT_EQ(a->link().state, LinkState::NotAssociated);
    ASSERT_EQ(a->start(), ERROR_SUCCESS); // not even a restart joins again
    advance(kAssociationDelayMs);
    EXPECT_EQ(a->link().state, LinkState::NotAssociated);
}

TEST_F(VirtualAdapterTest, SignalIsTheNetworksWithASmallVariation) {
    auto a = adapter();
    auto b = adapter();
    ASSERT_EQ(a->join("OrvSecure"), ERROR_SUCCESS);
    EXPECT_EQ(a->signal().strength, 0); // not associated: privacy is off
    // The network needs WEP, so the link comes up only after privacy is on and a key is set; five
    // bytes make a 40-bit WEP key.
    ASSERT_EQ(a->changeSettings([](Settings& s) {
        s.privacy = PrivacyMode::Wep;
        s.wepKeys[0] = {1, 2, 3, 4, 5};
    }),
              ERROR_SUCCESS);
    advance(kAssociationDelayMs);
    // Samples ten moments one second apart. Strength may lie from 68 to 74 and quality from 63 to
    // 69, and both objects must give the same strength at each moment, so the variation cannot be
    // random per object.
    for (int second = 0; second < 10; ++second, advance(1000)) {
        const Signal signal = a->signal();
        EXPECT_NEAR(signal.strength, 71, 3);
        EXPECT_NEAR(signal.quality, 66, 3);
        EXPECT_EQ(b->signal().strength, signal.strength);
    }
}

// The object made before the unplugging must notice each change without being created again, while
// a fresh search finds no adapter at all.
TEST_F(VirtualAdapterTest, UnpluggedOrRemovedAdapterIsNotPresent) {
    auto a = adapter();
    ASSERT_EQ(a->join("OrvOffice"), ERROR_SUCCESS);
    advance(kAssociationDelayMs);
    ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", false));
    EXPECT_FALSE(a->present());
    EXPECT_EQ(a->link().state, LinkState::NotAssociated);
    EXPECT_EQ(VirtualAdapter::firstPresent(clock), nullptr);
    ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", true));
    EXPECT_TRUE(a->present());
    ASSERT_TRUE(orv::devinstall::remove("wlan0"));
    EXPECT_FALSE(a->present());
}

TEST_F(VirtualAdapterTest, StationAddressComesFromTheBoundInterface) {
    std::ifstream in("/sys/class/net/lo/address");
    std::string text;
    in >> text;
    // Parsing and formatting the system's text puts both sides in the same notation. If it does
    // not parse, "?" makes the comparison fail, as no formatted address looks like that.
    EXPECT_EQ(formatMacAddress(adapter()->stationAddress()),
              parseMacAddress(text) ? formatMacAddress(*parseMacAddress(text)) : "?");
    EXPECT_EQ(adapter()->interfaceName(), "lo");
}

TEST_F(VirtualAdapterTest, ScanTimeFollowsTheChannelPlan) {
    auto a = adapter();
    // Plans 0, 2 and 6 expect 110 ms for each of 11, 13 and 14 channels: 1210, 1430 and 1540 ms.
    // The 1000 for plan 3 is no multiple of 110 and is given outright.
    const struct {
        int plan;
        std::int64_t ms;
    } rows[] = {{0, 11 * 110}, {2, 13 * 110}, {6, 14 * 110}, {3, 1000}};
    for (const auto& row : rows) {
        ASSERT_EQ(a->changeSettings([&](Settings& s) { s.channelPlan = row.plan; }), ERROR_SUCCESS);
        EXPECT_EQ(a->scanDurationMs(), row.ms) << row.plan;
    }
    ASSERT_EQ(a->changeSettings([](Settings& s) {
        s.channelPlan = 0;
        s.scanDwellMs = 1000;
    }),
              ERROR_SUCCESS);
    // Eleven channels at a dwell of 1000 ms would take at least 11000 ms, so the expected 3000
    // shows that the scan time is capped.
    EXPECT_EQ(a->scanDurationMs(), 3000);
}

} // namespace
