// The supplicant against hostapd (driver wired, its own EAP server, EAP-MD5):
// the virtual adapter on one end of a veth pair, its BSSID the authenticator's
// address, hostapd on the other end in a network namespace; the Lanvox
// service carries the frames, a CNdisAdaperNT opens the adapter, and the
// credentials dialog is answered through Qt Test.
#include "supplicant/supplicant.h"
#include "tests/integration/supplicant_on_veth.h"
#include "tests/support/observed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace {

class SupplicantAgainstHostapd : public orv::test::SupplicantOnVeth {
protected:
    std::string logTail() const {
        const std::string log = hostapd->log();
        return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }
    bool authenticated() const {
        return supplicant->paeState == PaeState::Authenticated && supplicant->suppStatus == 1;
    }
};

TEST_F(SupplicantAgainstHostapd, RightPasswordAuthenticates) {
    startSupplicant();
    ASSERT_TRUE(waitFor([&] { return authenticated(); })) << logTail();
    EXPECT_TRUE(waitFor([&] { return hostapd->authorized(stationText()); }))
        << hostapd->command("sta " + stationText());
    EXPECT_EQ(boxes, (std::vector<std::string>{"EAP Message: Authentication Success"}));
    EXPECT_EQ(supplicant->cleanup_eapol(), 1);
}

TEST_F(SupplicantAgainstHostapd, WrongPasswordFailsAndTheNextIdentityRequestRecovers) {
    password = "wrong";
    startSupplicant();
    ASSERT_TRUE(waitFor([&] { return supplicant->eapFail == 1; })) << logTail();
    EXPECT_EQ(supplicant->suppStatus, 0);
    EXPECT_EQ(supplicant->paeState.load(), PaeState::Authenticating);
    ASSERT_TRUE(waitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes, (std::vector<std::string>{"EAP Authentication: Authentication Failure"}));
    EXPECT_FALSE(hostapd->authorized(stationText()));

    // After an EAP-Failure hostapd drops the station; the station associates
    // again, hostapd asks for the identity, and the dialog comes again.
    password = "secret";
    const int before = dialogsAnswered;
    ASSERT_TRUE(waitFor([&] {
        return hostapd->command("sta " + stationText()).find(stationText()) == std::string::npos;
    })) << "hostapd keeps the station";
    ASSERT_EQ(virtualAdapter->disassociate(), ERROR_SUCCESS);
    ASSERT_EQ(virtualAdapter->join("OV_Carrie"), ERROR_SUCCESS);
    ASSERT_TRUE(waitFor([&] { return dialogsAnswered > before; })) << logTail();
    ASSERT_TRUE(waitFor([&] { return authenticated(); })) << logTail();
    EXPECT_TRUE(waitFor([&] { return hostapd->authorized(stationText()); }));
    EXPECT_EQ(boxes.back(), "EAP Message: Authentication Success");
    EXPECT_EQ(supplicant->cleanup_eapol(), 1);
}

// On an installed machine root (root's) whose lanvox/ folder is missing, the
// service started as root serves as the package's account, never as root,
// and the supplicant authenticates through it.
class SupplicantThroughThePackagesAccount : public SupplicantAgainstHostapd {
protected:
    const orv::test::PackageAccount account{orv::test::TempRoot::serviceUid() + 100000,
                                            orv::test::TempRoot::serviceGid()};

    bool startService() override {
        std::filesystem::remove(root.path() / "machine" / "lanvox");
        return orv::test::startLanvoxWithPackageAccount(&account);
    }
};

TEST_F(SupplicantThroughThePackagesAccount, ServesAsItNotAsRootAndAuthenticates) {
    const pid_t pid = orv::test::lanvoxPid();
    ASSERT_GT(pid, 0);
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string uids;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Uid:"))
            uids = line;
    const std::string uid = std::to_string(account.uid);
    EXPECT_EQ(uids, "Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid);

    startSupplicant();
    ASSERT_TRUE(waitFor([&] { return authenticated(); })) << logTail();
    EXPECT_TRUE(waitFor([&] { return hostapd->authorized(stationText()); }));
    EXPECT_EQ(supplicant->cleanup_eapol(), 1);
}

// One association, one exchange: the packet service tells hostapd of the
// association with an EAPOL-Start, and the supplicant, whenever it starts,
// sends no second one that would make hostapd abort the exchange the first
// began and ask for the identity again. When the adapter is opened only
// after that Start (a desktop session that begins after the association),
// the service has kept hostapd's first request for the first handle: the
// supplicant answers it, not a resend of it.
struct OneExchangeCase {
    const char* name;
    bool supplicantFirst;    // running before the adapter associates
    int startsLaterMs;       // after the service's Start has reached hostapd; -1: at once
    bool opensLater = false; // the adapter opened with the supplicant's start, not before
};

void PrintTo(const OneExchangeCase& c, std::ostream* out) {
    *out << c.name;
}

class OneExchangePerAssociation : public SupplicantAgainstHostapd,
                                  public testing::WithParamInterface<OneExchangeCase> {
protected:
    bool associateInSetUp() const override {
        return !GetParam().supplicantFirst && !GetParam().opensLater;
    }
    int seen(const std::string& line) const { return orv::test::occurrences(hostapd->log(), line); }
    // The identifiers of the Identity requests the station answered: one per
    // exchange (a resent request is answered again under its identifier).
    std::set<std::string> identityExchanges() const {
        static const std::regex response(R"(id=(\d+) len=\d+\) from STA: EAP Response-Identity)");
        const std::string log = hostapd->log();
        std::set<std::string> ids;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), response);
             it != std::sregex_iterator(); ++it)
            ids.insert((*it)[1].str());
        return ids;
    }
    // The EAP requests hostapd sent from a point of its log until the
    // station's first Identity response: none when the station answered a
    // request that had come before that point, rather than waiting for a
    // resend; -1 when no response came.
    int requestsUntilTheFirstAnswer(std::size_t from) const {
        const std::string log = hostapd->log().substr(from);
        const auto answer = log.find("from STA: EAP Response-Identity");
        if (answer == std::string::npos)
            return -1;
        return orv::test::occurrences(log.substr(0, answer), "Sending EAP Packet (identifier");
    }
};

TEST_P(OneExchangePerAssociation, OneStartOneIdentityAuthorized) {
    const OneExchangeCase& c = GetParam();
    if (c.supplicantFirst) {
        startSupplicant();
        QTest::qWait(500); // its first Start finds no link
        associate();
    } else if (c.opensLater) {
        adapter->Close();
        ASSERT_EQ(virtualAdapter->join("OV_Carrie"), ERROR_SUCCESS);
        ASSERT_TRUE(waitFor([&] { return seen("received EAPOL-Start from STA") == 1; }))
            << logTail();
        QTest::qWait(std::max(c.startsLaterMs, 0));
        ASSERT_TRUE(adapter->Open());
    } else if (c.startsLaterMs >= 0) {
        // A desktop session that begins after the association.
        ASSERT_TRUE(waitFor([&] { return seen("received EAPOL-Start from STA") == 1; }))
            << logTail();
        QTest::qWait(c.startsLaterMs);
    }
    const std::size_t supplicantStarts = hostapd->log().size();
    if (!supplicant)
        startSupplicant();
    ASSERT_TRUE(waitFor([&] { return authenticated(); })) << logTail();
    EXPECT_TRUE(waitFor([&] { return hostapd->authorized(stationText()); }))
        << hostapd->command("sta " + stationText());
    QTest::qWait(1000); // a late second Start would come by now
    EXPECT_EQ(seen("received EAPOL-Start from STA"), 1) << logTail();
    EXPECT_EQ(seen("aborting authentication"), 0) << logTail();
    EXPECT_EQ(identityExchanges().size(), 1u) << logTail();
    // Started after the service's Start reached hostapd, the supplicant
    // answers the request hostapd sent then (kept for it while no handle was
    // open), not a resend.
    if (c.opensLater || c.startsLaterMs >= 0) {
        EXPECT_EQ(requestsUntilTheFirstAnswer(supplicantStarts), 0) << logTail();
    }
    EXPECT_EQ(dialogsAnswered, 1);
    EXPECT_EQ(boxes, (std::vector<std::string>{"EAP Message: Authentication Success"}));
    EXPECT_TRUE(hostapd->authorized(stationText()));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, OneExchangePerAssociation,
    testing::Values(OneExchangeCase{"SupplicantRunningThenAssociation", true, -1},
                    OneExchangeCase{"AssociationThenSupplicantAtOnce", false, -1},
                    OneExchangeCase{"AssociationThenSupplicantAfter2s", false, 2000},
                    OneExchangeCase{"AssociationThenSupplicantAfter10s", false, 10000},
                    OneExchangeCase{"AssociationThenAdapterOpenedAtOnce", false, -1, true},
                    OneExchangeCase{"AssociationThenAdapterOpenedAfter2s", false, 2000, true},
                    OneExchangeCase{"AssociationThenAdapterOpenedAfter10s", false, 10000, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
