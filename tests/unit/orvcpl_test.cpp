// The control-panel host orvcpl as a program: it lists the suite's installed
// applet, sends the messages of a module's life in order (in the probe child
// and then in itself), opens an applet directly, and skips, with a message
// and without going down, a module that is no library, has no CPlApplet,
// refuses CPL_INIT or crashes in it.
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kFixtures = ORV_CPL_FIXTURE_DIR;
const std::string kApplet = std::string(ORV_BIN_DIR) + "/OrwXPCfg.cpl";
const std::string kAppletLine = "QZKT408  Utility\tPalimera 802.11b Wireless Adapter\t32x32 48x48";

class Host : public testing::Test {
protected:
    orv::test::TempRoot root;
    std::string log = (root.path() / "messages.log").string();

    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ORV_CPL_FIXTURE_LOG", log.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", root.path().c_str(), 1);
        // Under the sanitizers a module's crash is caught and turned into an
        // exit; let it die of its signal, as it does in the suite as shipped.
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            setenv("ASAN_OPTIONS", (std::string(asan) + ":handle_segv=0").c_str(), 1);
    }

    // The messages the recorder got, "MESSAGE INDEX" each.
    std::vector<std::string> Messages() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(Host, ListsTheInstalledAppletWithItsNameDescriptionAndIcon) {
    const auto run = orv::test::runProgram("orvcpl", {"--list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(kAppletLine), std::string::npos) << run.out;
}

TEST_F(Host, SendsTheMessagesOfAModulesLifeInOrder) {
    const auto run = orv::test::runProgram("orvcpl", {"--list", kFixtures + "/recorder.cpl"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Recorder One\tWrites down message 0\t\n"
                       "Recorder Two\tWrites down message 1\t\n");
    const std::vector<std::string> probe = {"1 0", "2 0", "3 0", "3 1", "6 0", "6 1", "7 0"};
    // The host asks CPL_NEWINQUIRE for what CPL_INQUIRE left to it.
    const std::vector<std::string> host = {"1 0", "2 0", "3 0", "8 0", "3 1",
                                           "8 1", "6 0", "6 1", "7 0"};
    std::vector<std::string> expected = probe;
    expected.insert(expected.end(), host.begin(), host.end());
    EXPECT_EQ(Messages(), expected);
}

TEST_F(Host, AFileAloneOpensItsFirstApplet) {
    const auto run = orv::test::runProgram("orvcpl", {kFixtures + "/recorder.cpl"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> messages = Messages();
    const std::vector<std::string> tail = {"5 0", "6 0", "6 1", "7 0"};
    ASSERT_GE(messages.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(messages.end() - 4, messages.end()), tail);
}

struct BadModule {
    const char* name;
    std::string file;
    const char* why;
};

class BadModuleTest : public Host, public testing::WithParamInterface<BadModule> {};

TEST_P(BadModuleTest, IsSkippedWithAMessageAndTheHostGoesOn) {
    const BadModule& bad = GetParam();
    std::string file = bad.file;
    if (file.empty()) {
        file = (root.path() / "notes.cpl").string();
        std::ofstream(file) << "This is a text file, not a library.\n";
    }
    const auto run = orv::test::runProgram("orvcpl", {"--list", file, kApplet});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("orvcpl: " + file + ": " + bad.why), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("; skipped"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(kAppletLine), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadModuleTest,
    testing::Values(BadModule{"NotALibrary", "", "cannot be loaded"},
                    BadModule{"Missing", "/nonexistent/gone.cpl", "no such file"},
                    BadModule{"NoEntryPoint", kFixtures + "/no_entry.cpl",
                              "has no CPlApplet entry point"},
                    BadModule{"RefusesInit", kFixtures + "/refuses.cpl",
                              "refused to start (CPL_INIT answered 0)"},
                    BadModule{"CrashesInInit", kFixtures + "/crashes.cpl", "crashed in CPL_INIT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Host, NothingToOpenEndsWithAnError) {
    const auto run = orv::test::runProgram("orvcpl", {kFixtures + "/refuses.cpl"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("refused to start"), std::string::npos) << run.err;
}

} // namespace
