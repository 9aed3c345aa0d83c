/*
 * Checks the Win32 event calls (create, set, reset, wait, close) against the return values,
 * last-error codes and signal states that Windows code relies on. Three tables drive the
 * parameterised tests: call scripts on one event, single waits on several events, and groups of
 * threads blocked on one event. The remaining tests cover bad arguments, dead handles, named
 * events and races with closing. Where a thread has to be blocked first, a test polls the event
 * object's waiter count before it signals or closes, so the outcome doesn't depend on thread
 * start-up time.
 */
#include "platform/win32/events.h"
#include "tests/support/eventually.h"
#include "tests/support/named_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using orv::test::PrintTo; // table rows print as their names

// Upper limit for polling and for most of the blocking waits, in milliseconds. A passing run ends
// long before it; it only turns a lost wake-up into a failure instead of a hang.
constexpr DWORD kBoundMs = 60'000;

// Polls until done() holds; false if the bound passed first.
template <class Done> bool eventually(Done done) {
    return orv::test::eventually(done, std::chrono::milliseconds(kBoundMs),
                                 std::chrono::milliseconds(1));
}

// Owns one handle and closes it at the end of the scope, also when an ASSERT leaves the test
// early. Tests that close the handle themselves hold a raw HANDLE instead, because a second close
// would fail.
class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() {
        // CreateEventA returns null on failure, and then there is nothing to close.
        if (m_handle)
            CloseHandle(m_handle);
    }
    // A copy would close the same handle twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// Counts the threads blocked on the object behind the handle, which the Win32 calls can't tell.
// The handle must be open, as the looked-up object is used at once.
std::size_t waitersOn(HANDLE handle) {
    return orv::objectFromHandle<orv::WaitableObject>(handle)->waiterCount();
}

// One event, a script of calls on it, and what each call must return.
enum class Op { Set, Reset, Wait };
struct Step {
    Op op;
    DWORD ms = 0;       // for Wait
    DWORD expected = 0; // for Wait
};
struct EventCase {
    const char* name;
    bool manualReset;
    bool initialState;
    std::vector<Step> steps;
};

Step set() {
    return {Op::Set};
}
Step reset() {
    return {Op::Reset};
}
// With the default of 0 the wait only probes the state and returns at once, yet it still takes the
// signal of an auto-reset event.
Step waitObject(DWORD ms = 0) {
    return {Op::Wait, ms, WAIT_OBJECT_0};
}
// A non-zero time makes the call really block and run out, which the 0 ms probe doesn't exercise.
Step waitTimeout(DWORD ms = 0) {
    return {Op::Wait, ms, WAIT_TIMEOUT};
}

// Each row runs on a fresh event. In AutoSignalsDoNotAccumulate two sets leave one signal: the
// first wait takes it and returns WAIT_OBJECT_0, the second gets WAIT_TIMEOUT. INFINITE stands
// only where the event must already be signalled, so a correct run doesn't block there.
const EventCase kEventCases[] = {
    {"AutoInitiallySetReleasesOnce", false, true, {waitObject(), waitTimeout()}},
    {"AutoInitiallyClearTimesOut", false, false, {waitTimeout(), waitTimeout(20)}},
    {"AutoSetReleasesOnceThenResets", false, false, {set(), waitObject(), waitTimeout(20)}},
    {"AutoSignalsDoNotAccumulate", false, false, {set(), set(), waitObject(), waitTimeout()}},
    {"AutoResetBeforeWait", false, true, {reset(), waitTimeout()}},
    {"AutoSetAfterResetReleases", false, false, {reset(), set(), waitObject(INFINITE)}},
    {"ManualInitiallySetStaysSet", true, true, {waitObject(), waitObject(), waitObject(20)}},
    {"ManualInitiallyClearTimesOut", true, false, {waitTimeout(), waitTimeout(20)}},
    {"ManualSetStaysUntilReset",
     true,
     false,
     {set(), waitObject(), waitObject(INFINITE), reset(), waitTimeout()}},
    {"ManualResetTwiceStaysClear",
     true,
     true,
     {reset(), reset(), waitTimeout(), set(), waitObject()}},
};

class EventScript : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventScript, EachCallReturnsWhatTheEventTypeSays) {
    const EventCase& c = GetParam();
    // Unnamed, so no state carries over from another row.
    Handle event(CreateEventA(nullptr, c.manualReset, c.initialState, nullptr));
    ASSERT_NE(event.get(), nullptr);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        // Adds the step's index to a failure message; one script may hold several identical waits.
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = c.steps[i];
        switch (step.op) {
        case Op::Set:
            EXPECT_TRUE(SetEvent(event.get()));
            break;
        case Op::Reset:
            EXPECT_TRUE(ResetEvent(event.get()));
            break;
        case Op::Wait:
            EXPECT_EQ(WaitForSingleObject(event.get(), step.ms), step.expected);
            break;
        }
    }
}

// The row's name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Events, EventScript, ::testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Several events in given states, one WaitForMultipleObjects call, its result
// and which events are signalled afterwards.
struct MultiCase {
    const char* name;
    // The three vectors run in parallel: entry i of each describes event i, so they must have the
    // same length. The test takes the number of events from this one.
    std::vector<bool> manualReset;
    std::vector<bool> signalled;
    bool waitAll;
    DWORD expected;
    std::vector<bool> signalledAfter;
};

// In AnyTakesLowestIndex events 1 and 2 are set: the wait returns WAIT_OBJECT_0 + 1 and clears
// only event 1, so event 2 is still signalled. In AllButOneTakesNothing event 1 is clear, so the
// wait times out and auto-reset event 0 must keep its signal.
const MultiCase kMultiCases[] = {
    {"AnyNoneSignalled", {false, true}, {false, false}, false, WAIT_TIMEOUT, {false, false}},
    {"AnyTakesLowestIndex",
     {false, false, false},
     {false, true, true},
     false,
     WAIT_OBJECT_0 + 1,
     {false, false, true}},
    {"AnyLeavesManualSet", {true, false}, {true, true}, false, WAIT_OBJECT_0, {true, true}},
    {"AnyLastOne",
     {false, false, false},
     {false, false, true},
     false,
     WAIT_OBJECT_0 + 2,
     {false, false, false}},
    {"AllSignalledTakesEveryAuto",
     {false, true, false},
     {true, true, true},
     true,
     WAIT_OBJECT_0,
     {false, true, false}},
    {"AllButOneTakesNothing",
     {false, false, true},
     {true, false, true},
     true,
     WAIT_TIMEOUT,
     {true, false, true}},
    {"AllSingle", {false}, {true}, true, WAIT_OBJECT_0, {false}},
};

// The plain TESTs named MultiWait further down take no parameter and don't use this fixture.
class MultiWait : public ::testing::TestWithParam<MultiCase> {};

TEST_P(MultiWait, ReturnsAndConsumesAsWindowsDoes) {
    const MultiCase& c = GetParam();
    // Handle can be neither copied nor moved, so the growing vector holds pointers. The second
    // vector lists the same handles in the plain array form the call needs and owns nothing.
    std::vector<std::unique_ptr<Handle>> events;
    std::vector<HANDLE> handles;
    for (std::size_t i = 0; i < c.manualReset.size(); ++i) {
        events.push_back(std::make_unique<Handle>(
            CreateEventA(nullptr, c.manualReset[i], c.signalled[i], nullptr)));
        handles.push_back(events.back()->get());
    }
    // The timeout of 0 makes the rows that expect WAIT_TIMEOUT return at once.
    EXPECT_EQ(
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), c.waitAll, 0),
        c.expected);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        // Probing an auto-reset event clears it, so each event is probed exactly once, after the
        // call under test.
        EXPECT_EQ(WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0, c.signalledAfter[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Events, MultiWait, ::testing::ValuesIn(kMultiCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MultiWait, RejectsBadArguments) {
    Handle a(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    Handle b(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    // One entry over the limit. The entries are all the same handle, but the row waits for any
    // object, where duplicates are allowed, so only the count can be the reason for the error.
    const std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, a.get());
    const HANDLE twice[] = {a.get(), b.get(), a.get()};
    // The first handle is signalled, so a wait-any that stopped at the first match would succeed.
    // The expected failure shows that every handle is checked before any is taken.
    const HANDLE withInvalid[] = {a.get(), reinterpret_cast<HANDLE>(0x7777770)};
    struct Case {
        const char* name;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } cases[] = {
        {"NoHandles", 0, twice, FALSE, ERROR_INVALID_PARAMETER},
        {"NullArray", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {"MoreThanMaximum", MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), FALSE,
         ERROR_INVALID_PARAMETER},
        {"DuplicateWithWaitAll", 3, twice, TRUE, ERROR_INVALID_PARAMETER},
        {"OneInvalidHandleAny", 2, withInvalid, FALSE, ERROR_INVALID_HANDLE},
        {"OneInvalidHandleAll", 2, withInvalid, TRUE, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the code left by the previous row, so the one read below comes from this call.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
    }
    // A duplicate is harmless when any one object will do.
    EXPECT_EQ(WaitForMultipleObjects(3, twice, FALSE, 0), WAIT_OBJECT_0);
}

TEST(MultiWait, WaitAllTakesNothingUntilItCanTakeEverything) {
    Handle manual(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Handle automatic(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    const HANDLE both[] = {manual.get(), automatic.get()};
    // Starts as a value the test doesn't expect, so a result that was not stored can't pass for
    // success.
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] { result = WaitForMultipleObjects(2, both, TRUE, kBoundMs); });
    // The waiter must be blocked before the first set; otherwise it could find both events
    // signalled on arrival and the half-ready state would go untested.
    ASSERT_TRUE(eventually([&] { return waitersOn(automatic.get()) == 1; }));
    // Only one of two: the waiter must leave the auto-reset event signalled.
    ASSERT_TRUE(SetEvent(automatic.get()));
    ASSERT_TRUE(SetEvent(manual.get()));
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic.get(), 0), WAIT_TIMEOUT); // taken by the waiter
    // A satisfied wait-all clears auto-reset events only; the manual-reset one stays set.
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
}

TEST(MultiWait, WaitAnyWakesOnTheObjectThatWasSet) {
    Handle first(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Handle second(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    const HANDLE both[] = {first.get(), second.get()};
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] { result = WaitForMultipleObjects(2, both, FALSE, INFINITE); });
    ASSERT_TRUE(eventually([&] { return waitersOn(second.get()) == 1; }));
    ASSERT_TRUE(SetEvent(second.get()));
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0 + 1);
    // The waiter was queued on both events. Once it returns it must have left the queue of the one
    // that did not wake it, too.
    EXPECT_EQ(waitersOn(first.get()), 0u);
}

// N threads block on one event; each SetEvent must release exactly one of
// them when the event is auto-reset, and all of them when it is manual-reset.
struct ReleaseCase {
    const char* name;
    bool manualReset;
    int waiters;
};

class WaiterRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(WaiterRelease, SetEventReleasesAsTheTypeSays) {
    const ReleaseCase& c = GetParam();
    Handle event(CreateEventA(nullptr, c.manualReset, FALSE, nullptr));
    // Each thread adds to exactly one of the two counters, so at the end they sum to the number of
    // waiters.
    std::atomic<int> released{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < c.waiters; ++i) {
        threads.emplace_back([&] {
            if (WaitForSingleObject(event.get(), kBoundMs) == WAIT_OBJECT_0)
                ++released;
            else
                ++failed;
        });
    }
    // All threads must be blocked before the first set. A late one would meet an already signalled
    // event and show nothing about waking, or upset the count for its round.
    ASSERT_TRUE(eventually([&] { return waitersOn(event.get()) == std::size_t(c.waiters); }));
    if (c.manualReset) {
        ASSERT_TRUE(SetEvent(event.get()));
        ASSERT_TRUE(eventually([&] { return released == c.waiters; }));
        EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    } else {
        // One signal at a time: an auto-reset event holds a single signal, so a second set before
        // the first is taken would be lost. With five waiters, round 2 ends with two released and
        // three still blocked.
        for (int round = 1; round <= c.waiters; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_TRUE(SetEvent(event.get()));
            // Uses >= so that releasing too many also ends the poll and is reported by the exact
            // comparison that follows.
            ASSERT_TRUE(eventually([&] { return released >= round; }));
            // The released waiter took the signal: nobody else may follow it.
            EXPECT_EQ(released.load(), round);
            EXPECT_EQ(waitersOn(event.get()), std::size_t(c.waiters - round));
            EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(released.load(), c.waiters);
    EXPECT_EQ(failed.load(), 0);
}

const ReleaseCase kReleaseCases[] = {
    {"AutoOneWaiter", false, 1},
    {"AutoFiveWaiters", false, 5},
    {"ManualOneWaiter", true, 1},
    {"ManualFiveWaiters", true, 5},
};

INSTANTIATE_TEST_SUITE_P(Events, WaiterRelease, ::testing::ValuesIn(kReleaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Events, ClosedAndInvalidHandlesFailCleanly) {
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    // A handle that was valid once, the two customary "no handle" values and a number that was not
    // handed out must all be refused alike.
    const HANDLE handles[] = {closed, nullptr, INVALID_HANDLE_VALUE,
                              reinterpret_cast<HANDLE>(std::uintptr_t{0x12345})};
    // The last error is cleared before each call, so every call has to set ERROR_INVALID_HANDLE
    // itself. The closed handle also covers closing twice.
    for (HANDLE handle : handles) {
        SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(handle));
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(SetEvent(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(ResetEvent(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST(Events, HandleValuesAreNotReused) {
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(first));
    // Created signalled, so if the old value led to this event, the wait on it below would return
    // WAIT_OBJECT_0 rather than fail.
    Handle second(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    EXPECT_NE(second.get(), first);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
}

TEST(Events, WaitSurvivesCloseHandleOnAnotherThread) {
    // A device's I/O thread keeps its own reference to the completion event.
    HANDLE handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // This reference keeps the event object alive after its handle is closed, so it can still be
    // signalled directly.
    auto event = orv::objectFromHandle<orv::Event>(handle);
    ASSERT_NE(event, nullptr);
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] { result = WaitForSingleObject(handle, kBoundMs); });
    ASSERT_TRUE(eventually([&] { return event->waiterCount() == 1; }));
    ASSERT_TRUE(CloseHandle(handle));
    // The handle value is dead for new calls although a wait begun through it is still running;
    // only the object itself can end that wait.
    EXPECT_FALSE(SetEvent(handle));
    event->set();
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

TEST(Events, WaitOnClosedHandleWithNobodyToSignalEndsAtItsTimeout) {
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto event = orv::objectFromHandle<orv::Event>(handle);
    std::atomic<DWORD> result{WAIT_FAILED};
    // The timeout is finite because no signal will come. Closing the handle must not cut the wait
    // short with WAIT_FAILED; it runs out as WAIT_TIMEOUT.
    std::thread waiter([&] { result = WaitForSingleObject(handle, 200); });
    ASSERT_TRUE(eventually([&] { return event->waiterCount() == 1; }));
    event.reset(); // the waiter now holds the only reference
    ASSERT_TRUE(CloseHandle(handle));
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
}

TEST(Events, ConcurrentSetWaitAndCloseNeverCrash) {
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        // Even rounds use a manual-reset event, odd rounds an auto-reset one, 100 of each.
        HANDLE handle = CreateEventA(nullptr, round % 2 == 0, FALSE, nullptr);
        // Return values are ignored here and in the waiter, since the close may come before,
        // between or after any of the calls.
        std::thread setter([handle] {
            for (int i = 0; i < 20; ++i)
                SetEvent(handle);
        });
        std::thread waiter([handle] {
            for (int i = 0; i < 20; ++i)
                WaitForSingleObject(handle, 1);
        });
        std::thread closer([handle] { CloseHandle(handle); });
        setter.join();
        waiter.join();
        closer.join();
        // With all three threads joined the close has certainly happened, so this result no longer
        // depends on timing.
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
    }
}

TEST(Events, NamedEventIsSharedWithinTheProcess) {
    Handle first(CreateEventA(nullptr, TRUE, FALSE, "orv-test-shared"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    Handle second(CreateEventA(nullptr, FALSE, TRUE, "orv-test-shared"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Two handles to one event, each of which needs its own close.
    ASSERT_NE(first.get(), second.get());
    // Same manual-reset, unsignalled event: the second call's arguments don't apply.
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(first.get()));
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
    // The second success in a row proves the event is manual-reset, as the first call asked, and
    // not auto-reset, as the second did.
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
    Handle other(CreateEventA(nullptr, TRUE, FALSE, "orv-test-other"));
    EXPECT_EQ(WaitForSingleObject(other.get(), 0), WAIT_TIMEOUT);
}

TEST(Events, LastErrorBelongsToEachThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    std::thread other([] {
        // A new thread starts with its own cleared code, not the ERROR_ACCESS_DENIED its creator
        // has just set.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        SetLastError(ERROR_INVALID_HANDLE);
    });
    other.join();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

} // namespace
