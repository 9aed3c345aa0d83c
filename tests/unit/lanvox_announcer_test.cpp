// Who sends an association's EAPOL-Start: the packet service tells the
// authenticator of each new association, unless the station starts the
// authentication itself (it sent a frame, or its supplicant asked first);
// a supplicant that asks after the service's Start, before any frame of the
// station's followed it, learns how long ago it went out and sends none of
// its own. Over the registry with an adapter bound to the loopback interface
// (up, as a bound interface must be).
#include "lanvox/adapters.h"
#include "orvlib/scenario_file.h"
#include "orvlib/virtual_adapter.h"

#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace orv::lanvox;
using namespace std::chrono_literals;

std::string officeScenario() {
    std::ifstream in(std::string(ORV_SOURCE_DIR) + "/scenarios/office.reg");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

enum class First { Nobody, ServiceSendFails, StationAsks, StationSends };

struct StartCase {
    const char* name;
    First first;          // what happens between the association and the service's look
    int serviceStarts;    // EAPOL-Starts the service sends at its looks
    bool askLaterIsTold;  // a supplicant asking after the looks learns of the service's Start
};

class Associations : public testing::Test {
protected:
    orv::test::TempRoot root;
    AssociationAnnouncer announcer;
    int sent = 0;
    bool sendSucceeds = true;

    void SetUp() override {
        ASSERT_TRUE(orv::test::installOnLoopback());
        ASSERT_TRUE(orv::vadapter::loadScenarioText(officeScenario()));
    }

    static std::unique_ptr<Adapter> adapter() { return adapterByInstance("0000"); }

    void associate(const char* ssid) {
        auto model = orv::vadapter::VirtualAdapter::firstPresent();
        ASSERT_TRUE(model);
        ASSERT_EQ(model->join(ssid), ERROR_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(orv::vadapter::kAssociationDelayMs) +
                                    50ms);
        ASSERT_TRUE(model->link().mediaConnected);
    }

    void look() {
        announcer.poll([this](const Adapter&, std::span<const std::uint8_t> frame) {
            EXPECT_EQ(frame.size(), 18u);
            EXPECT_EQ(frame[15], 1) << "an EAPOL-Start";
            ++sent;
            return sendSucceeds;
        });
    }
};

class AssociationStart : public Associations, public testing::WithParamInterface<StartCase> {};

TEST_P(AssociationStart, OneStartPerAssociation) {
    const StartCase& c = GetParam();
    associate("OrvLab");
    const auto station = adapter();
    ASSERT_TRUE(station);
    switch (c.first) {
    case First::Nobody:
        break;
    case First::ServiceSendFails:
        sendSucceeds = false;
        break;
    case First::StationAsks:
        EXPECT_FALSE(announcer.startLeftToStation(*station).has_value()) << "nothing was sent yet";
        break;
    case First::StationSends:
        announcer.stationSent(*station);
        break;
    }
    look();
    look(); // once per association, however often it looks
    EXPECT_EQ(sent, c.serviceStarts);

    const auto told = announcer.startLeftToStation(*station);
    EXPECT_EQ(told.has_value(), c.askLaterIsTold);
    if (told) {
        EXPECT_GE(*told, 0ms);
        EXPECT_LT(*told, 10s);
    }
    // Once the station has sent a frame (its answer to the exchange the
    // service's Start began), a supplicant that asks starts anew itself; the
    // service sends nothing more for the association.
    announcer.stationSent(*station);
    EXPECT_FALSE(announcer.startLeftToStation(*station).has_value());
    look();
    EXPECT_EQ(sent, c.serviceStarts);
}

INSTANTIATE_TEST_SUITE_P(
    WhoFirst, AssociationStart,
    testing::Values(StartCase{"NoSupplicant", First::Nobody, 1, true},
                    StartCase{"TheServicesSendFails", First::ServiceSendFails, 1, false},
                    StartCase{"SupplicantAsksFirst", First::StationAsks, 0, false},
                    StartCase{"StationSendsFirst", First::StationSends, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Associations, EachNewAssociationIsToldAnewAndAnOpenNetworkNever) {
    associate("OrvLab");
    look();
    EXPECT_EQ(sent, 1);
    const auto station = adapter();
    ASSERT_TRUE(station);
    EXPECT_TRUE(announcer.startLeftToStation(*station).has_value());

    // A network without 802.1X: nothing to start, nothing left to anyone.
    associate("OrvGuest");
    look();
    EXPECT_EQ(sent, 1);
    EXPECT_FALSE(announcer.startLeftToStation(*station).has_value());

    // Back on the 802.1X network: a new association, told again; what was
    // said of the earlier one does not stand for it.
    associate("OrvLab");
    look();
    EXPECT_EQ(sent, 2);
    EXPECT_TRUE(announcer.startLeftToStation(*station).has_value());
}

} // namespace
