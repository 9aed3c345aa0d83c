/*
 * Presents a network adapter whose stored state lives in the registry and whose link is worked out
 * from the clock. Queries take a snapshot, which load() rebuilds when the change counter moves,
 * and derive link, counters and rates for the current time. Changes go through mutate(), which
 * reads, alters and writes settings and runtime in one registry transaction and then drops the
 * cached snapshot. m_mutex guards the cache and its counter, not the registry.
 */
#include "orvlib/virtual_adapter.h"

#include "orvlib/layout.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/device_db.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace orv::vadapter {

namespace {

constexpr std::int64_t kMinScanMs = 1000;
constexpr std::int64_t kMaxScanMs = 3000;

Runtime readRuntime(const RegKey& key) {
    Runtime r;
    auto time = [&](const char* name) {
        return static_cast<std::int64_t>(key.qword(name).value_or(0));
    };
    r.startTime = time(kStartTime);
    r.joinTime = time(kJoinTime);
    r.joinSerial = key.dword(kJoinSerial).value_or(0);
    r.countFrom = time(kCountFrom);
    // The base is taken whole or not at all: 12 counters of 8 bytes make 96, and another size
    // leaves the base as constructed.
    if (const auto base = key.binary(kCounterBase); base && base->size() == 8 * kCounterCount) {
        for (std::size_t i = 0; i < kCounterCount; ++i) {
            std::uint64_t value = 0;
            // Little-endian, matching writeRuntime: b runs from 7 down to 0, so bytes 02 01 00 00
            // 00 00 00 00 give 0x0102 = 258.
            for (std::size_t b = 8; b-- > 0;)
                value = value << 8 | (*base)[8 * i + b];
            r.counterBase[i] = value;
        }
    }
    return r;
}

// Stops at the first failure, leaving earlier values written; mutate then skips the commit.
LONG writeRuntime(const RegKey& key, const Runtime& r) {
    std::vector<BYTE> base;
    for (std::uint64_t value : r.counterBase) {
        for (int b = 0; b < 8; ++b)
            base.push_back(static_cast<BYTE>(value >> (8 * b)));
    }
    LONG status = key.setQword(kStartTime, static_cast<std::uint64_t>(r.startTime));
    if (status == ERROR_SUCCESS)
        status = key.setQword(kJoinTime, static_cast<std::uint64_t>(r.joinTime));
    if (status == ERROR_SUCCESS)
        status = key.setDword(kJoinSerial, r.joinSerial);
    if (status == ERROR_SUCCESS)
        status = key.setQword(kCountFrom, static_cast<std::uint64_t>(r.countFrom));
    if (status == ERROR_SUCCESS)
        status = key.setBinary(kCounterBase, base);
    return status;
}

// Each call gives the attempt a new serial, even within the same millisecond. An empty SSID stores
// 0 as the join time, since there is nothing to join.
void beginJoin(const Settings& settings, Runtime& runtime, std::int64_t now) {
    ++runtime.joinSerial;
    runtime.joinTime = settings.ssid.empty() ? 0 : now;
}

} // namespace

// Wall-clock time, because start, join and count times are kept in the registry and compared by
// other processes.
std::int64_t systemClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

MacAddress interfaceAddress(const std::string& interfaceName) {
    MacAddress mac{};
    // The name becomes one component of a path, so a slash or a dot name would lead elsewhere.
    // Such names give the all-zero address, as an unreadable file does.
    if (interfaceName.empty() || interfaceName.find('/') != std::string::npos ||
        interfaceName == "." || interfaceName == "..")
        return mac;
    std::ifstream in("/sys/class/net/" + interfaceName + "/address");
    std::string text;
    // Reading by >> leaves out the trailing newline, which parseMacAddress would refuse for its
    // length.
    if (in >> text) {
        if (const auto parsed = parseMacAddress(text))
            mac = *parsed;
    }
    return mac;
}

std::unique_ptr<VirtualAdapter> VirtualAdapter::firstPresent(Clock clock) {
    for (DeviceEntry& device : listNetDevices()) {
        if (device.isOrventaAdapter() && device.running())
            return std::make_unique<VirtualAdapter>(std::move(device), std::move(clock));
    }
    return nullptr;
}

// Matches the full driver value or just what follows its last backslash, so "0001" finds a value
// ending in \0001. Unlike firstPresent, it does not ask whether the device is running.
std::unique_ptr<VirtualAdapter> VirtualAdapter::byDriverKey(std::string_view driver, Clock clock) {
    for (DeviceEntry& device : listNetDevices()) {
        const std::string_view full = device.driver;
        const auto slash = full.rfind('\\');
        const std::string_view number =
            slash == std::string_view::npos ? full : full.substr(slash + 1);
        if (full == driver || number == driver)
            return std::make_unique<VirtualAdapter>(std::move(device), std::move(clock));
    }
    return nullptr;
}

VirtualAdapter::VirtualAdapter(DeviceEntry device, Clock clock, ChangeCounter changes)
    : m_device(std::move(device)), m_clock(std::move(clock)), m_changes(std::move(changes)) {}

VirtualAdapter::Snapshot VirtualAdapter::load() const {
    Snapshot state;
    DeviceEntry entry;
    const RegKey driverKey = RegKey::openForReading(HKEY_LOCAL_MACHINE, m_device.driverKeyPath());
    // The device may have been removed or reinstalled since construction, so it counts as
    // installed only while its entry still names the same driver key.
    const bool installed =
        readDeviceEntry(m_device.enumPath, entry) && entry.driver == m_device.driver && driverKey;
    state.present = installed && entry.running();
    state.interfaceName = installed ? entry.interfaceName : m_device.interfaceName;
    state.station = interfaceAddress(state.interfaceName);
    if (!driverKey)
        return state;
    state.settingsWithheld = driverKey.readRefused(kSsid);
    state.settings = readSettings(driverKey);
    state.version = driverKey.string("DriverVersion").value_or("");
    state.runtime = readRuntime(RegKey::openForReading(driverKey.get(), kRuntimeSubkey));
    state.scenario = readScenario();
    return state;
}

std::shared_ptr<const VirtualAdapter::Snapshot> VirtualAdapter::snapshot() const {
    // Everything is derived from the registry: keep it until any process commits.
    const auto counter = m_changes ? m_changes() : reg::hiveChangeCounter(HKEY_LOCAL_MACHINE);
    // The counter was read before loading. A commit in between leaves newer data under an older
    // counter, which costs one more reload; the other order could keep stale data.
    std::lock_guard lock(m_mutex);
    // Without a counter there is no telling whether the cache is current, so each call loads
    // again.
    if (!counter || counter != m_cachedCounter || !m_cached) {
        m_cached = std::make_shared<const Snapshot>(load());
        m_cachedCounter = counter;
    }
    return m_cached;
}

Link VirtualAdapter::linkOf(const Snapshot& state, std::int64_t now) const {
    if (!state.present)
        return {};
    return evaluateLink(state.settings, state.runtime, state.scenario, state.station, now);
}

bool VirtualAdapter::present() const {
    return snapshot()->present;
}

std::string VirtualAdapter::interfaceName() const {
    return snapshot()->interfaceName;
}

MacAddress VirtualAdapter::stationAddress() const {
    return snapshot()->station;
}

std::string VirtualAdapter::driverVersion() const {
    return snapshot()->version;
}

std::uint32_t VirtualAdapter::upTimeTenths() const {
    const auto state = snapshot();
    const std::int64_t since = m_clock() - state->runtime.startTime;
    // A negative span means the clock was set back; it would wrap to a huge value in the cast.
    if (!state->present || state->runtime.startTime == 0 || since < 0)
        return 0;
    return static_cast<std::uint32_t>(since / 100);
}

Settings VirtualAdapter::settings() const {
    return snapshot()->settings;
}

bool VirtualAdapter::settingsWithheld() const {
    return snapshot()->settingsWithheld;
}

VirtualAdapter::Status VirtualAdapter::status() const {
    const auto state = snapshot();
    return {state->present, linkOf(*state, m_clock()), state->station};
}

Link VirtualAdapter::link() const {
    return linkOf(*snapshot(), m_clock());
}

std::vector<Network> VirtualAdapter::networksInRange() const {
    const auto state = snapshot();
    if (!state->present)
        return {};
    return vadapter::networksInRange(state->settings, state->scenario);
}

std::int64_t VirtualAdapter::scanDurationMs() const {
    const auto state = snapshot();
    const auto channels =
        static_cast<std::int64_t>(channelsOfPlan(state->settings.channelPlan).size());
    // 5 channels at 110 ms make 550 and are raised to 1000; 14 make 1540 and stay; 14 at 300 ms
    // make 4200 and are cut to 3000.
    return std::clamp(channels * state->settings.scanDwellMs, kMinScanMs, kMaxScanMs);
}

Counts VirtualAdapter::counters() const {
    const auto state = snapshot();
    if (!state->present)
        return {};
    const std::int64_t now = m_clock();
    return countersAt(linkOf(*state, now), state->runtime, now);
}

Signal VirtualAdapter::signal() const {
    const std::int64_t now = m_clock();
    return signalOf(linkOf(*snapshot(), now), now);
}

std::array<std::uint8_t, 8> VirtualAdapter::rates() const {
    const auto state = snapshot();
    return ratesInUse(state->settings, linkOf(*state, m_clock()));
}

// Runs `change` on copies of the settings and runtime, then stores them. An early return or a
// failed write skips the commit.
LONG VirtualAdapter::mutate(
    const std::function<void(Settings&, Runtime&, const Link&, std::int64_t)>& change) {
    LONG status = ERROR_SUCCESS;
    {
        reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
        if (status = transaction.status(); status != ERROR_SUCCESS)
            return status;
        // Only what the change writes: the settings' values and the runtime
        // subkey's, which is made when missing.
        const RegKey driverKey = RegKey::open(HKEY_LOCAL_MACHINE, m_device.driverKeyPath(),
                                              KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &status);
        if (!driverKey)
            return status;
        const RegKey runtimeKey =
            RegKey::create(driverKey.get(), kRuntimeSubkey, KEY_SET_VALUE, &status);
        if (!runtimeKey)
            return status;
        const Snapshot before = load(); // inside the transaction: what this change builds on
        const std::int64_t now = m_clock();
        const Link link = linkOf(before, now);

        // What the link counted so far is kept, so that counters never jump back.
        Runtime runtime = before.runtime;
        // Must come before countFrom moves, since countersAt measures from it: a base of 100 and
        // 40 frames since then make a base of 140. While the adapter is absent the base stays as
        // it is.
        runtime.counterBase = before.present ? countersAt(link, runtime, now) : runtime.counterBase;
        runtime.countFrom = now;
        Settings settings = before.settings;
        change(settings, runtime, link, now);

        status = writeSettings(driverKey, settings, &before.settings);
        if (status == ERROR_SUCCESS)
            status = writeRuntime(runtimeKey, runtime);
        if (status == ERROR_SUCCESS)
            status = transaction.commit();
    }
    // Dropped after a failed write too; the next query then reads the registry whatever the change
    // counter says.
    std::lock_guard lock(m_mutex);
    m_cached.reset();
    return status;
}

LONG VirtualAdapter::changeSettings(const std::function<void(Settings&)>& change) {
    return mutate(
        [&](Settings& settings, Runtime&, const Link&, std::int64_t) { change(settings); });
}

LONG VirtualAdapter::join(std::string_view ssid) {
    return mutate([&](Settings& settings, Runtime& runtime, const Link&, std::int64_t now) {
        // A longer SSID is cut to 32 bytes, not refused. An empty one has the same effect as
        // disassociate().
        settings.ssid = std::string(ssid.substr(0, 32));
        beginJoin(settings, runtime, now);
    });
}

LONG VirtualAdapter::disassociate() {
    return mutate([](Settings& settings, Runtime& runtime, const Link&, std::int64_t now) {
        settings.ssid.clear();
        beginJoin(settings, runtime, now);
    });
}

LONG VirtualAdapter::setRadioOff(bool off) {
    return mutate([&](Settings& settings, Runtime& runtime, const Link&, std::int64_t now) {
        const bool wasOff = settings.radioOff;
        settings.radioOff = off;
        // Only going from off to on starts a join; repeating the present state or switching off
        // leaves the join time alone.
        if (wasOff && !off)
            beginJoin(settings, runtime, now);
    });
}

LONG VirtualAdapter::rescan() {
    return mutate([](Settings& settings, Runtime& runtime, const Link& link, std::int64_t now) {
        // A link that is joined or being checked is left undisturbed, and no join starts while the
        // radio is off. mutate still stores the updated counters.
        if (!link.joined() && link.state != LinkState::Checking && !settings.radioOff)
            beginJoin(settings, runtime, now);
    });
}

LONG VirtualAdapter::start() {
    return mutate([](Settings& settings, Runtime& runtime, const Link&, std::int64_t now) {
        runtime.startTime = now;
        // Discards the total mutate has just carried over, so that counting begins at zero with
        // the start time.
        runtime.counterBase = {};
        runtime.countFrom = now;
        beginJoin(settings, runtime, now);
    });
}

} // namespace orv::vadapter
