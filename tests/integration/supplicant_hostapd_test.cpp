// The supplicant against hostapd (driver wired, its own EAP server, EAP-MD5):
// the virtual adapter on one end of a veth pair, its BSSID the authenticator's
// address, hostapd on the other end in a network namespace; the Lanvox
// service carries the frames, a CNdisAdaperNT opens the adapter, and the
// credentials dialog is answered through Qt Test.
#include "supplicant/supplicant.h"
#include "tests/integration/supplicant_on_veth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

} // namespace
