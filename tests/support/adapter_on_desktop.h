// The set-up the desktop tests of the utility, the applet, their shared
// profiles and the link monitor share: a desktop of the test's own (skipped,
// or failed with CI=true, where a desktop tool is missing) in a machine root
// of its own, with one adapter, "wlan0" on lo, installed by the install tool.
// A test's own fixture adds the networks in range or the suite's settings
// with orvdev() after this SetUp.
#pragma once

#include "tests/support/desktop_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orv::test {

class AdapterOnDesktop : public testing::Test {
protected:
    TempRoot root;
    std::unique_ptr<DesktopSession> desktop;

    void SetUp() override {
        desktop = startDesktopForTest(root.path() / "runtime");
        if (!desktop)
            return;
        orvdev({"install", "wlan0", "lo"});
    }

    // The install tool with these arguments, which must succeed.
    static void orvdev(const std::vector<std::string>& args) {
        const auto run = runProgram("orvdev", args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    // A scenario file of the tree's (scenarios/), as orvdev takes it.
    static std::string scenarioFile(const std::string& name) {
        return std::string(ORV_SOURCE_DIR) + "/scenarios/" + name;
    }
};

} // namespace orv::test
