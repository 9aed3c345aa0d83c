// The supplicant PAE and key receive machines as (state, event) -> (state,
// variables) tables, the one-second timers, the retransmit schedule on an
// injected clock, and the authentication thread on a stand-in adapter.
#include "tests/unit/supplicant_fakes.h"

#include <gtest/gtest.h>

namespace {

using orv::test::Bytes;
using orv::test::FakeAdapter;
using orv::test::ScriptedUi;
using S = PaeState;

// Declaration order matters here: the supplicant is built with the adapter's address and later
// given the ui's, and since members are destroyed in reverse order, both fakes outlive it.
struct Machine {
    FakeAdapter adapter;
    ScriptedUi ui;
    CSupplicant s{&adapter};
    Machine() { s.eapEntity.ui = &ui; }
};

// Fields up to startCount are loaded before the call. Those from next on are expected afterwards,
// a trailing underscore marking the expected value of a variable that is also an input or would
// otherwise share its name.
struct DoRow {
    const char* name;
    S state;
    int initialize, eapFail, eapSuccess, receivedId, startCount;
    // after
    S next;
    int result, suppStatus, previousId, authWhile, heldWhile, startTimeout, startCount_, reqId,
        reqAuth, eapSuccess_, eapFail_;
};

// Each row runs one state action on a fresh machine and compares every variable, touched or not.
// An expected previousId of 256 lies outside the one-byte EAP identifier range, so no received
// identifier can equal it. Entering Acquired with receivedId 5 stores 5 after a clean run, but 256
// when eapFail was set.
TEST(PaeMachine, DoStateActions) {
    const DoRow rows[] = {
        // name, state, init, fail, succ, rxId, startCount -> next, result, supp, prevId,
        // authWhile, heldWhile, startTimeout, startCount, reqId, reqAuth, succ, fail
        {"initialize_forces_disconnected", S::Authenticated, 1, 1, 1, 5, 2, S::Connecting, 0, 0,
         256, -1, -1, -1, 0, 1, 1, 0, 0},
        {"disconnected_moves_on", S::Disconnected, 0, 1, 1, 5, 2, S::Connecting, 0, 0, 256, -1, -1,
         -1, 0, 1, 1, 0, 0},
        {"connecting", S::Connecting, 0, 0, 0, 5, 1, S::Connecting, 0, 7, 9, -1, -1, 30, 2, 0, 1, 0,
         0},
        {"acquired", S::Acquired, 0, 0, 0, 5, 2, S::Acquired, 0, 7, 5, 30, -1, -1, 0, 0, 0, 0, 0},
        {"acquired_after_failure", S::Acquired, 0, 1, 0, 5, 2, S::Acquired, 0, 7, 256, 30, -1, -1,
         0, 0, 0, 0, 1},
        {"authenticating", S::Authenticating, 0, 0, 0, 5, 2, S::Authenticating, 0, 7, 5, 30, -1, -1,
         2, 1, 0, 0, 0},
        {"authenticating_after_failure", S::Authenticating, 0, 1, 0, 5, 2, S::Authenticating, 0, 7,
         256, 30, -1, -1, 2, 1, 0, 0, 1},
        {"held", S::Held, 0, 1, 1, 5, 2, S::Held, 0, 0, 9, -1, 60, -1, 2, 1, 1, 0, 0},
        {"authenticated", S::Authenticated, 0, 1, 1, 5, 2, S::Authenticated, 0, 1, 9, -1, -1, -1, 2,
         1, 1, 0, 0},
        {"logoff_panics", S::Logoff, 0, 0, 0, 5, 2, S::Logoff, -1, 7, 9, -1, -1, -1, 2, 1, 1, 0, 0},
        {"unknown_panics", static_cast<S>(9), 0, 0, 0, 5, 2, static_cast<S>(9), -1, 7, 9, -1, -1,
         -1, 2, 1, 1, 0, 0},
    };
    for (const DoRow& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.s.paeState = row.state;
        m.s.initialize = row.initialize;
        m.s.eapFail = row.eapFail;
        m.s.eapSuccess = row.eapSuccess;
        m.s.receivedId = row.receivedId;
        m.s.startCount = row.startCount;
        // The values seeded from here on are markers: a row expecting suppStatus 7, previousId 9
        // or a timer of -1 asserts that the action left that variable alone.
        m.s.suppStatus = 7;
        m.s.previousId = 9;
        m.s.authWhile = m.s.heldWhile = m.s.startTimeout = -1;
        // Both requests start raised so that clearing shows. Connecting drops only reqId,
        // Authenticating only reqAuth, Acquired both, and Held and Authenticated neither.
        m.s.reqId = m.s.reqAuth = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(m.s.eapol_pae_do_state(), row.result);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(m.s.paeState.load(), row.next);
        EXPECT_EQ(m.s.suppStatus.load(), row.suppStatus);
        EXPECT_EQ(m.s.previousId, row.previousId);
        EXPECT_EQ(m.s.authWhile, row.authWhile);
        EXPECT_EQ(m.s.heldWhile, row.heldWhile);
        EXPECT_EQ(m.s.startTimeout, row.startTimeout);
        EXPECT_EQ(m.s.startCount, row.startCount_);
        EXPECT_EQ(m.s.reqId, row.reqId);
        EXPECT_EQ(m.s.reqAuth, row.reqAuth);
        EXPECT_EQ(m.s.eapSuccess, row.eapSuccess_);
        EXPECT_EQ(m.s.eapFail, row.eapFail_);
        // Only the first row raises initialize, so there this proves that the action consumes the
        // flag; otherwise every later call would force the machine back to the start.
        EXPECT_EQ(m.s.initialize, 0);
        // The text depends on the state at entry, not the one reached. The Disconnected row ends
        // in Connecting yet prints nothing, because the Connecting message belongs to the next
        // call.
        const char* line = row.result == -1 ? "Supplicant PAE state machine panic!! unkown state\n"
                           : row.state == S::Connecting ? "Initiating Authentication...\n"
                           : row.state == S::Acquired
                               ? "Connection Established, authenticating...\n"
                               : "";
        EXPECT_EQ(out, line);
    }
}

// All fields but the last are inputs. Several rows raise competing conditions at once, which is
// how the table pins down their priority.
struct TransitionRow {
    const char* name;
    S state;
    int reqId, reqAuth, authWhile, heldWhile, eapSuccess, initialize, userLogoff;
    S next;
};

// An identity request wins over the other conditions: Authenticating with reqId and reqAuth both 1
// goes to Acquired, and so does one with eapSuccess set. A method request in turn beats an expired
// timer, as Acquired with reqAuth 1 and authWhile 0 moves to Authenticating, not Connecting.
TEST(PaeMachine, Transitions) {
    const TransitionRow rows[] = {
        {"logoff_to_disconnected", S::Logoff, 0, 0, 1, 1, 0, 0, 0, S::Disconnected},
        {"logoff_stays_while_logging_off", S::Logoff, 0, 0, 1, 1, 0, 0, 1, S::Logoff},
        {"disconnected_stays", S::Disconnected, 1, 1, 0, 0, 0, 0, 0, S::Disconnected},
        {"connecting_identity", S::Connecting, 1, 0, 1, 1, 0, 0, 0, S::Acquired},
        {"connecting_waits", S::Connecting, 0, 1, 0, 0, 0, 0, 0, S::Connecting},
        {"acquired_identity", S::Acquired, 1, 1, 0, 0, 0, 0, 0, S::Acquired},
        {"acquired_method_request", S::Acquired, 0, 1, 0, 1, 0, 0, 0, S::Authenticating},
        {"acquired_timeout", S::Acquired, 0, 0, 0, 1, 0, 0, 0, S::Connecting},
        {"acquired_waits", S::Acquired, 0, 0, 5, 1, 0, 0, 0, S::Acquired},
        {"authenticating_identity", S::Authenticating, 1, 1, 5, 1, 0, 0, 0, S::Acquired},
        {"authenticating_request", S::Authenticating, 0, 1, 5, 1, 0, 0, 0, S::Authenticating},
        {"authenticating_timeout", S::Authenticating, 0, 0, 0, 1, 0, 0, 0, S::Connecting},
        {"authenticating_success", S::Authenticating, 0, 0, 5, 1, 1, 0, 0, S::Authenticated},
        {"success_ignored_while_initializing", S::Authenticating, 0, 0, 5, 1, 1, 1, 0,
         S::Authenticating},
        {"success_then_identity", S::Authenticating, 1, 0, 5, 1, 1, 0, 0, S::Acquired},
        {"held_identity", S::Held, 1, 0, 5, 5, 0, 0, 0, S::Acquired},
        {"held_timeout", S::Held, 0, 0, 5, 0, 0, 0, 0, S::Connecting},
        {"held_waits", S::Held, 0, 1, 0, 5, 0, 0, 0, S::Held},
        {"authenticated_identity", S::Authenticated, 1, 0, 0, 0, 0, 0, 0, S::Acquired},
        {"authenticated_stays", S::Authenticated, 0, 1, 0, 0, 0, 0, 0, S::Authenticated},
    };
    for (const TransitionRow& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.s.paeState = row.state;
        m.s.reqId = row.reqId;
        m.s.reqAuth = row.reqAuth;
        m.s.authWhile = row.authWhile;
        m.s.heldWhile = row.heldWhile;
        m.s.eapSuccess = row.eapSuccess;
        m.s.initialize = row.initialize;
        m.s.userLogoff = row.userLogoff;
        // The return value is 0 whether or not the state changed, so the move itself can only be
        // seen in paeState.
        EXPECT_EQ(m.s.eapol_pae_transition_state(), 0);
        EXPECT_EQ(m.s.paeState.load(), row.next);
    }
}

TEST(PaeMachine, TimersCountDownOncePerSecondAndTheirRulesFire) {
    Machine m;
    m.s.paeState = S::Acquired;
    testing::internal::CaptureStdout();
    // The Acquired action loads authWhile with 30, so the countdown below starts from the
    // machine's own value and not one planted by the test.
    m.s.eapol_pae_do_state();
    testing::internal::GetCapturedStdout();
    // Twenty-nine ticks bring authWhile from 30 to 1, and the timer rule must stay quiet after
    // each of them. The thirtieth tick, after the loop, reaches 0 and fires it.
    for (int second = 1; second < 30; ++second) {
        m.s.eapol_tick();
        EXPECT_FALSE(m.s.eapol_pae_timer_transition()) << second;
    }
    m.s.eapol_tick();
    EXPECT_EQ(m.s.authWhile, 0);
    EXPECT_TRUE(m.s.eapol_pae_timer_transition());
    EXPECT_EQ(m.s.paeState.load(), S::Connecting);
    // The counter is already 0 here; one more tick must leave it there, since the timeout rows of
    // the transition table are keyed on exactly 0.
    m.s.eapol_tick();
    EXPECT_EQ(m.s.authWhile, 0) << "never below 0";

    m.s.paeState = S::Held;
    m.s.eapol_pae_do_state();
    // The Held action sets heldWhile to 60, so sixty ticks bring it to exactly 0 before the rule
    // is asked.
    for (int second = 0; second < 60; ++second)
        m.s.eapol_tick();
    EXPECT_TRUE(m.s.eapol_pae_timer_transition());
    EXPECT_EQ(m.s.paeState.load(), S::Connecting);
}

struct KeyMachineRow {
    const char* name;
    KeyRxState state;
    int rxKey;
    KeyRxState next;
};

// The next state follows rxKey alone: 1 leads to KeyReceive and 0 to NoKeyReceive, from either
// starting state.
TEST(KeyReceiveMachine, Transitions) {
    const KeyMachineRow rows[] = {
        {"no_key_stays", KeyRxState::NoKeyReceive, 0, KeyRxState::NoKeyReceive},
        {"key_arrives", KeyRxState::NoKeyReceive, 1, KeyRxState::KeyReceive},
        {"another_key", KeyRxState::KeyReceive, 1, KeyRxState::KeyReceive},
        {"processed", KeyRxState::KeyReceive, 0, KeyRxState::NoKeyReceive},
    };
    for (const KeyMachineRow& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.s.keyRxState = row.state;
        m.s.rxKey = row.rxKey;
        m.s.eapol_key_receive_transition_state();
        EXPECT_EQ(m.s.keyRxState.load(), row.next);
    }
}

TEST(KeyReceiveMachine, KeyReceiveProcessesAndClearsRxKey) {
    Machine m;
    m.s.keyRxState = KeyRxState::KeyReceive;
    m.s.rxKey = 1;
    EXPECT_EQ(m.s.eapol_key_receive_do_state(), -1) << "no EAPOL part: refused silently";
    // The flag is cleared even though processing failed. Left at 1, it would hold the machine in
    // KeyReceive by the transition rule above.
    EXPECT_EQ(m.s.rxKey, 0);
    m.s.keyRxState = static_cast<KeyRxState>(7);
    testing::internal::CaptureStdout();
    EXPECT_EQ(m.s.eapol_key_receive_do_state(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Supplicant Key Reveice state machine panic!! unkown state\n");
}

// The retransmit thread's counts, driven one by one: which counts resend, and
// the time an injected clock advances by.
struct Schedule {
    // Holds the count at which each resend happened, not the step index; the two agree only while
    // the count has been restarted at step 0.
    std::vector<int> resentAt;
    std::uint64_t elapsedMs = 0;
};

// Calls the step function directly and adds up the delays it returns instead of sleeping, so
// ninety steps take no real time. The count lives here and is advanced by the step itself. The
// optional callback runs before each step, to change flags at a chosen moment.
Schedule runRetransmit(Machine& m, int steps, const std::function<void(int)>& atStep = {}) {
    Schedule schedule;
    // 18 bytes is a 14-byte Ethernet header plus the 4-byte EAPOL header, the size of an
    // EAPOL-Start.
    m.s.sendPacket->Length = 18;
    int count = 0;
    for (int step = 0; step < steps; ++step) {
        if (atStep)
            atStep(step);
        // Must be read before the step, which changes both the count and restartTimer. A pending
        // restart means that the step works from 0 whatever the old count was.
        const int before = m.s.restartTimer ? 0 : count;
        // A resend is recognised by the adapter's frame list growing across the call.
        const std::size_t sent = m.adapter.sentFrames().size();
        schedule.elapsedMs += m.s.retransmit_step(count);
        if (m.adapter.sentFrames().size() > sent)
            schedule.resentAt.push_back(before);
    }
    return schedule;
}

TEST(RetransmitSchedule, ResendsAt29And59AndGivesUpAt89) {
    Machine m;
    m.s.restartTimer = 1;
    m.s.awaitingReply = 1;
    const Schedule schedule = runRetransmit(m, 90);
    EXPECT_EQ(schedule.resentAt, (std::vector<int>{29, 59}));
    EXPECT_EQ(schedule.elapsedMs, 90u * 1000);
    // Giving up at count 89 ends the wait and raises restartTimer again, so the next exchange
    // counts from 0.
    EXPECT_EQ(m.s.awaitingReply, 0);
    EXPECT_EQ(m.s.restartTimer, 1);
    // Idle afterwards: two seconds a count, nothing sent.
    const Schedule idle = runRetransmit(m, 90);
    EXPECT_TRUE(idle.resentAt.empty());
    EXPECT_EQ(idle.elapsedMs, 90u * 2000);
}

TEST(RetransmitSchedule, NothingOnceAuthorized) {
    Machine m;
    m.s.restartTimer = 1;
    m.s.awaitingReply = 1;
    m.s.suppStatus = 1;
    // The wait is re-armed before every step, so the silence must come from suppStatus being 1 and
    // not from awaitingReply having been cleared by an earlier step.
    const Schedule schedule = runRetransmit(m, 90, [&](int) { m.s.awaitingReply = 1; });
    EXPECT_TRUE(schedule.resentAt.empty());
    EXPECT_EQ(schedule.elapsedMs, 0u);
}

TEST(RetransmitSchedule, AReplyEndsTheWait) {
    Machine m;
    m.s.restartTimer = 1;
    m.s.awaitingReply = 1;
    const Schedule schedule =
        runRetransmit(m, 90, [&](int step) { m.s.awaitingReply = step < 40 ? 1 : 0; });
    // The flag is still 1 at step 29, which resends, but is 0 from step 40 on, so the resend due
    // at 59 does not happen.
    EXPECT_EQ(schedule.resentAt, (std::vector<int>{29}));
}

// The threads on the stand-in adapter.
Bytes frameFrom(const std::uint8_t* source, std::uint8_t type, const Bytes& body) {
    // Builds destination (six zero bytes), source, EtherType 0x888E, version 1, packet type and a
    // big-endian body length. A 5-byte body gives length bytes 00 05. The type therefore sits at
    // offset 15 and the EAP body starts at offset 18, the offsets the tests below index.
    Bytes frame(6, 0);
    frame.insert(frame.end(), source, source + 6);
    frame.insert(frame.end(), {0x88, 0x8E, 0x01, type, static_cast<std::uint8_t>(body.size() >> 8),
                               static_cast<std::uint8_t>(body.size())});
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

TEST(SupplicantThreads, FullExchangeOnTheStandInAdapter) {
    Machine m;
    testing::internal::CaptureStdout();
    ASSERT_EQ(m.s.init_eapol("OV_Carrie", nullptr, 4), 0);
    // The first EAPOL-Start goes out before any frame came.
    ASSERT_TRUE(m.adapter.waitSent(1));
    EXPECT_EQ(m.adapter.sentFrames()[0].size(), 18u);
    EXPECT_EQ(m.adapter.sentFrames()[0][15], 0x01);

    // Frames from another address are passed over and answered by nothing:
    // no EAPOL-Start is reflected for them, however many come.
    const std::uint8_t stranger[6] = {0x02, 9, 9, 9, 9, 9};
    for (int i = 0; i < 20; ++i)
        m.adapter.deliver(frameFrom(stranger, 0, {1, 1, 0, 5, 1}));

    m.adapter.deliver(frameFrom(m.adapter.bssid, 0, {1, 7, 0, 5, 1}));
    ASSERT_TRUE(m.adapter.waitSent(2));
    const Bytes identity = m.adapter.sentFrames()[1];
    EXPECT_EQ(Bytes(identity.begin() + 18, identity.end()),
              (Bytes{0x02, 0x07, 0x00, 0x08, 0x01, 'a', 'b', 'c'}))
        << "the frame after the first Start is the Identity response";
    EXPECT_TRUE(std::equal(identity.begin(), identity.begin() + 6, m.adapter.bssid));

    m.adapter.deliver(frameFrom(m.adapter.bssid, 0, {1, 8, 0, 8, 4, 2, 0xAB, 0xCD}));
    ASSERT_TRUE(m.adapter.waitSent(3));
    EXPECT_EQ(m.adapter.sentFrames()[2].size(), 18u + 25u);

    m.adapter.deliver(frameFrom(m.adapter.bssid, 0, {3, 8, 0, 4}));
    for (int i = 0; i < 400 && m.s.suppStatus == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m.s.suppStatus, 1);
    EXPECT_EQ(m.s.paeState.load(), S::Authenticated);
    EXPECT_EQ(m.s.cleanup_eapol(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.ui.boxes, (std::vector<std::string>{"EAP Message: Authentication Success"}));
    EXPECT_FALSE(m.s.authThread.joinable());
    EXPECT_FALSE(m.s.timerThread.joinable());
}

// Frames that keep coming while the machine stays in CONNECTING, from its
// access point or anyone, over more than a second: no other EAPOL-Start goes
// out until startPeriod has passed since the first, then one for the next frame.
TEST(SupplicantThreads, FramesInConnectingSendAStartOncePerStartPeriod) {
    Machine m;
    std::atomic<std::uint64_t> clock{0};
    m.s.nowMs = [&] { return clock.load(); };
    testing::internal::CaptureStdout();
    ASSERT_EQ(m.s.init_eapol("OV_Carrie", nullptr, 4), 0);
    ASSERT_TRUE(m.adapter.waitSent(1));
    const std::uint8_t stranger[6] = {0x02, 9, 9, 9, 9, 9};
    const auto startsSent = [&] {
        std::size_t starts = 0;
        for (const Bytes& frame : m.adapter.sentFrames())
            starts += frame.size() >= 16 && frame[15] == 0x01;
        return starts;
    };
    // A frame every 250 ms for 29.75 s: an EAPOL-Logoff from the access point
    // (ignored by the supplicant) or a Request from a stranger.
    for (int i = 1; i < 120; ++i) {
        clock = static_cast<std::uint64_t>(i) * 250;
        const std::size_t operations = m.adapter.waitOperations(0).size();
        m.adapter.deliver(i % 2 ? frameFrom(m.adapter.bssid, 2, {})
                                : frameFrom(stranger, 0, {1, 1, 0, 5, 1}));
        // Its pass has ended once the next read started.
        ASSERT_GT(m.adapter.waitOperations(operations + 1).size(), operations) << "frame " << i;
    }
    EXPECT_EQ(m.s.paeState.load(), S::Connecting);
    EXPECT_EQ(startsSent(), 1u) << "a Start within the start period";

    clock = 30000;
    m.adapter.deliver(frameFrom(stranger, 0, {1, 1, 0, 5, 1}));
    ASSERT_TRUE(m.adapter.waitSent(2));
    EXPECT_EQ(startsSent(), 2u) << "the start period has passed: one more Start";
    m.s.cleanup_eapol();
    testing::internal::GetCapturedStdout();
}

// The next read is started before the answer to a frame is sent, so that the
// authenticator's next frame finds it waiting; a frame that came while the
// answer was built is read and answered next.
TEST(SupplicantThreads, TheNextReadStartsBeforeTheAnswerLeaves) {
    Machine m;
    testing::internal::CaptureStdout();
    ASSERT_EQ(m.s.init_eapol("OV_Carrie", nullptr, 4), 0);
    ASSERT_EQ(m.adapter.waitOperations(2), "rs"); // the read, then the first Start
    m.adapter.deliver(frameFrom(m.adapter.bssid, 0, {1, 7, 0, 5, 1}));
    m.adapter.deliver(frameFrom(m.adapter.bssid, 0, {1, 8, 0, 8, 4, 2, 0xAB, 0xCD}));
    ASSERT_TRUE(m.adapter.waitSent(3));
    EXPECT_EQ(m.adapter.waitOperations(6), "rsrsrs");
    const auto sent = m.adapter.sentFrames();
    EXPECT_EQ(sent[1][18], 2); // the Identity response
    EXPECT_EQ(sent[2][22], 4); // the MD5 response
    m.s.cleanup_eapol();
    testing::internal::GetCapturedStdout();
}

// The packet driver tells the authenticator of each association with an
// EAPOL-Start; one it sent less than a start period ago stands for the
// supplicant's first Start, so that the authenticator runs one exchange.
TEST(SupplicantThreads, TheDriversRecentAssociationStartIsTheFirstStart) {
    const struct {
        const char* name;
        std::optional<std::uint32_t> driverSentMsAgo;
        bool ownStart;
    } rows[] = {
        {"the driver sent none", std::nullopt, true},
        {"the driver sent one 2 s ago", 2000, false},
        {"the driver sent one 29 s ago", 29000, false},
        {"the driver sent one a start period ago", 30000, true},
        {"the driver sent one 40 s ago", 40000, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine m;
        m.adapter.associationStartMsAgo = row.driverSentMsAgo;
        testing::internal::CaptureStdout();
        ASSERT_EQ(m.s.init_eapol("OV_Carrie", nullptr, 4), 0);
        m.adapter.deliver(frameFrom(m.adapter.bssid, 0, {1, 7, 0, 5, 1}));
        ASSERT_TRUE(m.adapter.waitSent(row.ownStart ? 2 : 1));
        const auto sent = m.adapter.sentFrames();
        std::size_t response = 0;
        if (row.ownStart) {
            EXPECT_EQ(sent[0][15], 0x01) << "its own EAPOL-Start first";
            response = 1;
        }
        EXPECT_EQ(sent[response][18], 2) << "the Identity response";
        EXPECT_EQ(sent[response][19], 7);
        m.s.cleanup_eapol();
        testing::internal::GetCapturedStdout();
    }
}

TEST(SupplicantThreads, AuthWhileRunningOutSendsANewStart) {
    Machine m;
    // Atomic because the supplicant's threads can read it through nowMs while the test moves it
    // forward. The hook is installed before init_eapol starts them.
    std::atomic<std::uint64_t> clock{0};
    m.s.nowMs = [&] { return clock.load(); };
    testing::internal::CaptureStdout();
    ASSERT_EQ(m.s.init_eapol("OV_Carrie", nullptr, 4), 0);
    ASSERT_TRUE(m.adapter.waitSent(1));
    m.adapter.deliver(frameFrom(m.adapter.bssid, 0, {1, 7, 0, 5, 1}));
    ASSERT_TRUE(m.adapter.waitSent(2));
    // The reply being sent does not prove that the state is visible yet. The clock may jump only
    // once Acquired is reached, the state whose action starts the 30-second authWhile.
    for (int i = 0; i < 400 && m.s.paeState != S::Acquired; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(m.s.paeState.load(), S::Acquired);
    clock = 31000; // authPeriod has passed without a frame
    ASSERT_TRUE(m.adapter.waitSent(3));
    // Packet type 1 tells a new Start from a repeat of the Identity response, which would carry
    // type 0.
    EXPECT_EQ(m.adapter.sentFrames()[2][15], 0x01) << "an EAPOL-Start";
    m.s.cleanup_eapol();
    testing::internal::GetCapturedStdout();
}

// The authentication thread wakes once a second only while a rule of its
// state reads a timer (ACQUIRED, AUTHENTICATING, HELD); otherwise it sleeps
// until a frame comes, and the timers count the time slept before the
// frame's pass loads any of them.
TEST(SupplicantThreads, TheThreadSleepsWhileNoTimerCanMoveTheMachine) {
    Machine m;
    std::atomic<std::uint64_t> clock{0};
    m.s.nowMs = [&] { return clock.load(); };
    const auto waitsUntil = [&](auto settled) {
        for (int i = 0; i < 2000 && !settled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return settled();
    };
    testing::internal::CaptureStdout();
    ASSERT_EQ(m.s.init_eapol("OV_Carrie", nullptr, 4), 0);
    ASSERT_TRUE(m.adapter.waitSent(1));
    EXPECT_TRUE(waitsUntil([&] { return m.adapter.lastWaitMs == INFINITE; }))
        << "CONNECTING: no rule reads a timer";

    clock = 100000; // a long while without a frame
    m.adapter.deliver(frameFrom(m.adapter.bssid, 0, {1, 7, 0, 5, 1}));
    ASSERT_TRUE(m.adapter.waitSent(2));
    ASSERT_TRUE(waitsUntil([&] { return m.s.paeState == S::Acquired; }));
    EXPECT_TRUE(waitsUntil([&] { return m.adapter.lastWaitMs <= 1000; }))
        << "ACQUIRED: authWhile counts";
    EXPECT_EQ(m.s.authWhile, 30) << "the time slept before the frame is not counted on it";
    clock = 100000 + 31000;
    ASSERT_TRUE(m.adapter.waitSent(3));
    EXPECT_EQ(m.adapter.sentFrames()[2][15], 0x01) << "authPeriod passed: an EAPOL-Start";
    m.s.cleanup_eapol();
    testing::internal::GetCapturedStdout();
}

TEST(SupplicantContext, NetworkNameBounds) {
    const struct {
        std::size_t length;
        int result;
    } rows[] = {{99, 0}, {100, -1}};
    for (const auto& row : rows) {
        Machine m;
        const std::string name(row.length, 'n');
        testing::internal::CaptureStdout();
        EXPECT_EQ(m.s.init_eapol(name.c_str(), nullptr, 4), row.result);
        m.s.cleanup_eapol();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Network ID too long\n") != std::string::npos, row.result == -1);
        // Holds for both rows: a 99-character name is kept whole, while one of 100 is reported as
        // too long and still leaves its first 99 characters terminated in the buffer.
        EXPECT_EQ(std::strlen(m.s.networkName), 99u);
    }
}

TEST(SupplicantContext, WithoutNameStartsDisconnectedUnlessTheSsidIsUnknown) {
    for (const bool unknown : {false, true}) {
        Machine m;
        m.adapter.ssidUnknown = unknown;
        m.s.sleep = [](DWORD) {};
        testing::internal::CaptureStdout();
        // Inspect the start-up state before the threads run a pass.
        m.s.stopRequested = 1;
        EXPECT_EQ(m.s.init_eapol(nullptr, nullptr, 4), 0);
        m.s.cleanup_eapol();
        const std::string out = testing::internal::GetCapturedStdout();
        // With a known SSID the machine waits in Logoff with initialize raised, so its first state
        // action leads to Connecting. With an unknown one it rests in Authenticated with the flag
        // down, where the state action starts no exchange.
        EXPECT_EQ(m.s.initialize, unknown ? 0 : 1);
        EXPECT_EQ(m.s.paeState.load(), unknown ? S::Authenticated : S::Logoff);
        EXPECT_EQ(out.find("Could not determine network name") != std::string::npos, unknown);
    }
}

} // namespace
