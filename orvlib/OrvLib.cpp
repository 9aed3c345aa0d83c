// OrvLib over the virtual adapter. Each call takes its own reference to the
// bound adapter, so a survey sleeping on one thread holds no lock that the
// status calls of another thread would wait for.
#include "orvlib/OrvLib.h"

#include "orvlib/layout.h"
#include "orvlib/survey_record.h"
#include "orvlib/virtual_adapter.h"
#include "platform/win32/reg_key.h"
#include "platform/foundation/suite_keys.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

using namespace orv::vadapter;

namespace {

// Guards the g_adapter pointer alone, not the work done through it. Callers copy the shared_ptr
// out and release the lock, so OV_Stop can drop the binding while another thread still finishes a
// call on its own reference.
std::mutex g_bindingMutex;
std::shared_ptr<VirtualAdapter> g_adapter;

// The search runs before the lock is taken, so other threads can still copy the old binding
// meanwhile. The result replaces the binding even when it is null; if two threads search at once,
// the last to store wins.
std::shared_ptr<VirtualAdapter> bindFirstPresent() {
    std::shared_ptr<VirtualAdapter> found = VirtualAdapter::firstPresent();
    std::lock_guard lock(g_bindingMutex);
    g_adapter = found;
    return g_adapter;
}

// The bound adapter; the first call without one looks for it.
std::shared_ptr<VirtualAdapter> adapter() {
    {
        // This inner scope must end before bindFirstPresent, which locks the same non-recursive
        // mutex.
        std::lock_guard lock(g_bindingMutex);
        if (g_adapter)
            return g_adapter;
    }
    return bindFirstPresent();
}

// The bound adapter while it is present.
std::shared_ptr<VirtualAdapter> presentAdapter() {
    // An adapter that goes away stays bound and is asked again on each call, so no other adapter
    // takes its place here. Setters use this function and refuse while it is absent; most status
    // calls use adapter() and still answer.
    auto bound = adapter();
    return bound && bound->present() ? bound : nullptr;
}

// Copies text and its NUL into a buffer of `capacity` bytes, cutting the text.
void copyText(std::string_view text, char* out, std::size_t capacity) {
    if (!out || capacity == 0)
        return;
    // One byte is kept for the NUL: with capacity 33, a text of 40 bytes is cut to 32 and the NUL
    // lands in out[32]. Bytes after the NUL are left as they were.
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Skips a null pointer, which lets a caller ask for just some of a call's values.
template <typename T> void put(T* out, T value) {
    if (out)
        *out = value;
}

uint8_t flag(bool value) {
    return value ? 1 : 0;
}

// Reduces a registry status to the library's flag; the error code itself does not reach the
// caller.
uint8_t changed(LONG status) {
    return flag(status == ERROR_SUCCESS);
}

// The setters' lambdas capture their arguments by reference, so change must run before this
// returns and must not be kept. Without a present adapter it is not run at all and the answer is
// 0.
uint8_t changeSettings(const std::function<void(Settings&)>& change) {
    auto bound = presentAdapter();
    return bound ? changed(bound->changeSettings(change)) : 0;
}

} // namespace

extern "C" {

// The argument is ignored. Every call searches afresh, so calling it again can move the binding to
// another adapter or clear it.
uint8_t OV_Initialize(int) {
    auto bound = bindFirstPresent();
    return flag(bound != nullptr);
}

// Gives up only the library's own reference. It does not block later use: the next call that needs
// an adapter binds one again.
void OV_Stop(void) {
    std::lock_guard lock(g_bindingMutex);
    g_adapter.reset();
}

uint8_t OV_IsXPConfig(void) {
    auto bound = presentAdapter();
    return flag(bound && bound->settings().windowsConfig);
}

// Having no adapter at all counts as unplugged too.
uint8_t OV_IsUnplug(void) {
    auto bound = adapter();
    return flag(!bound || !bound->present());
}

uint8_t OV_IsSettingsWithheld(void) {
    auto bound = adapter();
    return flag(bound && bound->settingsWithheld());
}

// The C view lays out the record's fields in their order and sizes.
static_assert(sizeof(SiteSurveyEntry) == orv::survey::kRecordSize);
// OV_SiteSurvey copies encoded records straight over these structs, so each offset must agree:
// ssid at 1, bssid at 1 + 32 = 33, then signal, channel and privacy at 39 to 41, and rates at 50 -
// 8 = 42.
static_assert(offsetof(SiteSurveyEntry, ssid) == 1 &&
              sizeof(SiteSurveyEntry::ssid) == orv::survey::kSsidSize);
static_assert(offsetof(SiteSurveyEntry, bssid) == 1 + orv::survey::kSsidSize &&
              sizeof(SiteSurveyEntry::bssid) == orv::survey::kBssidSize);
static_assert(offsetof(SiteSurveyEntry, rates) ==
                  orv::survey::kRecordSize - orv::survey::kRateCount &&
              sizeof(SiteSurveyEntry::rates) == orv::survey::kRateCount);
static_assert(OV_SURVEY_CAPACITY == orv::survey::kCapacity);

// Blocks for the scan time, then fills entries from the start and returns how many were written. A
// null buffer or an absent adapter returns 0 at once, without the wait.
int OV_SiteSurvey(SiteSurveyEntry* entries) {
    auto bound = presentAdapter();
    if (!entries || !bound)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(bound->scanDurationMs()));
    // Read after the wait, so the list shows the networks as they are when the scan ends.
    auto networks = bound->networksInRange();
    // The scan hears the channels in order.
    std::stable_sort(networks.begin(), networks.end(),
                     [](const Network& a, const Network& b) { return a.channel < b.channel; });
    // One time stamp serves all the entries, so their signal values belong to the same moment.
    const std::int64_t now = systemClockMs();
    // The cut comes after the sort, so beyond 100 networks it is those on the highest channels
    // that are dropped.
    const std::size_t count = std::min<std::size_t>(networks.size(), OV_SURVEY_CAPACITY);
    for (std::size_t i = 0; i < count; ++i) {
        const Network& net = networks[i];
        const SurveyRecord record = encodeSurveyRecord(net, varied(net.signal, net.bssid, now, 1));
        std::memcpy(&entries[i], record.data(), record.size());
    }
    return static_cast<int>(count);
}

void OV_Rescan(void) {
    if (auto bound = presentAdapter())
        bound->rescan();
}

// Without an adapter the outputs are still filled, from a default Link: state 3, an empty ssid and
// a zero bssid. The return value tells that apart from a real adapter that is not associated.
uint8_t OV_GetStatusLinkInfo(int* state, int* type, char* ssid, uint8_t* bssid) {
    auto bound = adapter();
    const Link link = bound ? bound->link() : Link{};
    put(state, static_cast<int>(link.state));
    put(type, static_cast<int>(link.type));
    // 33 is the longest SSID, 32 bytes, plus its NUL.
    copyText(link.ssid, ssid, 33);
    if (bssid)
        std::memcpy(bssid, link.bssid.data(), link.bssid.size());
    return flag(bound != nullptr);
}

uint8_t OV_GetStatusMediaStatus(void) {
    auto bound = adapter();
    return flag(bound && bound->mediaConnected());
}

uint8_t OV_GetStatusDriverInfo(char* version, uint32_t* upTimeTenths) {
    auto bound = adapter();
    // Any temporary string made here lives to the end of the statement, so the view that copyText
    // reads stays valid.
    copyText(bound ? bound->driverVersion() : "", version, OV_VERSION_BUFFER);
    put(upTimeTenths, bound ? bound->upTimeTenths() : 0u);
    return flag(bound != nullptr);
}

uint8_t OV_GetStatusPerformanceInfo(int* preamble, uint8_t* rates) {
    auto bound = adapter();
    put(preamble, bound ? bound->settings().preambleMode : 0);
    // A caller that passes rates must provide 8 bytes; all 8 are written, as zeros without an
    // adapter.
    if (rates) {
        const auto inUse = bound ? bound->rates() : std::array<std::uint8_t, 8>{};
        std::memcpy(rates, inUse.data(), inUse.size());
    }
    return flag(bound != nullptr);
}

uint8_t OV_GetStatusSecurityInfo(int* wep, int* auth) {
    auto bound = adapter();
    const Settings settings = bound ? bound->settings() : Settings{};
    // The sense is inverted: 0 means enabled. Every mode other than Off gives 0, TKIP and AES
    // included.
    put(wep, settings.privacy != PrivacyMode::Off ? 0 : 1);
    put(auth, static_cast<int>(settings.authMode));
    return flag(bound != nullptr);
}

uint8_t OV_GetStatusChannelInfo(int* plan, int* channel) {
    auto bound = adapter();
    put(plan, bound ? bound->settings().channelPlan : 0);
    // This is the channel of the current link, whereas OV_GetChannel returns the configured one
    // for an ad hoc cell.
    put(channel, bound ? bound->link().channel : 0);
    return flag(bound != nullptr);
}

uint8_t OV_GetMacAddressString(char* text) {
    auto bound = adapter();
    copyText(formatMacAddress(bound ? bound->stationAddress() : MacAddress{}), text,
             OV_MAC_TEXT_BUFFER);
    return flag(bound != nullptr);
}

// Unlike the other status calls, this one leaves its output untouched when it returns 0.
uint8_t OV_GetStatusAPIP(uint8_t* ip) {
    auto bound = adapter();
    if (!bound)
        return 0;
    // One Link is kept so that the state, the network and the address come from the same
    // evaluation. An ad hoc cell fails the state test and so yields no address.
    const Link link = bound->link();
    if (link.state != LinkState::Associated || !link.network || !link.network->ipAddress)
        return 0;
    if (ip)
        std::memcpy(ip, link.network->ipAddress->data(), 4);
    return 1;
}

int OV_GetStatusPowerMode(void) {
    return OV_GetPowerSaveMode();
}

uint8_t OV_GetStatusSignalInfo(int* strength, int* quality) {
    auto bound = adapter();
    const Signal signal = bound ? bound->signal() : Signal{};
    put(strength, signal.strength);
    put(quality, signal.quality);
    return flag(bound != nullptr);
}

uint8_t OV_GetStatistics(uint32_t* counters) {
    auto bound = adapter();
    const Counts counts = bound ? bound->counters() : Counts{};
    if (counters) {
        // A count of 4294967301 (2^32 + 5) comes out as 5.
        for (std::size_t i = 0; i < OV_STATISTICS_COUNT; ++i)
            counters[i] = static_cast<uint32_t>(counts[i]); // wraps as a 32-bit counter does
    }
    return flag(bound != nullptr);
}

// Reads the suite's key, not the adapter's, so it works with no adapter bound. A missing value, or
// any text other than "1", reads as 0.
uint8_t OV_GetShowIcon(void) {
    const orv::RegKey key = orv::RegKey::openForReading(HKEY_LOCAL_MACHINE, orv::suite::kKey);
    return flag(key.string(orv::suite::kShowIcon).value_or("") == "1");
}

uint8_t OV_SetShowIcon(uint8_t show) {
    const orv::RegKey key =
        orv::RegKey::create(HKEY_LOCAL_MACHINE, orv::suite::kKey, KEY_SET_VALUE);
    return changed(key.setString(orv::suite::kShowIcon, show ? "1" : "0"));
}

uint8_t OV_GetIsRadioOff(void) {
    auto bound = adapter();
    return flag(bound && bound->settings().radioOff);
}

uint8_t OV_SetRadioOff(uint8_t off) {
    auto bound = presentAdapter();
    return bound ? changed(bound->setRadioOff(off != 0)) : 0;
}

// 0 is both the CAM mode and the answer without an adapter.
int OV_GetPowerSaveMode(void) {
    auto bound = adapter();
    return bound ? bound->settings().powerSaveMode : 0;
}

// Like the other setters with a range, it refuses a bad value before it looks for the adapter, so
// nothing is written.
uint8_t OV_SetPowerSaveMode(int mode) {
    if (mode < 0 || mode > 2)
        return 0;
    return changeSettings([&](Settings& s) { s.powerSaveMode = mode; });
}

int OV_GetDefaultEncryptionAlgorithm(void) {
    auto bound = adapter();
    return bound ? bound->settings().encryptionAlgorithm : 0;
}

uint8_t OV_SetDefaultEncryptionAlgorithm(int algorithm) {
    if (algorithm < 0 || algorithm > 2)
        return 0;
    return changeSettings([&](Settings& s) { s.encryptionAlgorithm = algorithm; });
}

int OV_GetChannel(void) {
    auto bound = adapter();
    return bound ? bound->settings().channel : 0;
}

// The range is checked here without regard to the channel plan.
uint8_t OV_SetChannel(int channel) {
    if (channel < 1 || channel > 14)
        return 0;
    return changeSettings([&](Settings& s) { s.channel = channel; });
}

uint8_t OV_GetDriverPath(char* path) {
    auto bound = adapter();
    copyText(bound ? bound->driverKeyName() : "", path, OV_DRIVER_PATH_BUFFER);
    return flag(bound != nullptr);
}

uint8_t OV_Set802_1xStatus(int on) {
    return changeSettings([&](Settings& s) { s.ieee8021x = on != 0; });
}

uint8_t OV_Disassociate(void) {
    auto bound = presentAdapter();
    return bound ? changed(bound->disassociate()) : 0;
}

// Takes exactly 0 or 1, unlike OV_Set802_1xStatus, where any nonzero value means on.
uint8_t OV_SetNetworkType(int infrastructure) {
    if (infrastructure != 0 && infrastructure != 1)
        return 0;
    return changeSettings([&](Settings& s) {
        s.networkType = infrastructure ? NetworkType::Infrastructure : NetworkType::AdHoc;
    });
}

uint8_t OV_SetPreambleMode(int shortPreamble) {
    if (shortPreamble != 0 && shortPreamble != 1)
        return 0;
    return changeSettings([&](Settings& s) { s.preambleMode = shortPreamble; });
}

// Zeros among the four rates are skipped: automatic 0 with 2, 4, 0, 0 stores the list {2, 4}, that
// is 1 and 2 Mb/s.
uint8_t OV_SetRates(int automatic, int rate1, int rate2, int rate3, int rate4) {
    std::vector<std::uint8_t> fixed;
    for (int rate : {rate1, rate2, rate3, rate4}) {
        // Bit 7 is the basic-rate flag, not part of a rate code, hence the limit of 0x7F. The
        // check also applies when automatic is set, so a bad rate refuses the whole call.
        if (rate < 0 || rate > 0x7F)
            return 0;
        if (rate != 0)
            fixed.push_back(static_cast<std::uint8_t>(rate));
    }
    if (!automatic && fixed.empty())
        return 0; // a radio without a rate could not send
    return changeSettings([&](Settings& s) {
        s.automaticRates = automatic != 0;
        // Choosing automatic rates empties the stored list, so earlier fixed rates do not come
        // back later.
        s.fixedRates = automatic ? std::vector<std::uint8_t>{} : fixed;
    });
}

uint8_t OV_SetPrivacy(int mode, int bits) {
    // The range check keeps the cast to PrivacyMode valid. The bits are checked even for mode 0,
    // so a caller switching privacy off must still pass 64 or 128.
    if (mode < 0 || mode > 3 || (bits != 64 && bits != 128))
        return 0;
    return changeSettings([&](Settings& s) {
        s.privacy = static_cast<PrivacyMode>(mode);
        s.privacyBits = bits;
    });
}

uint8_t OV_SetAuthenticaionMode(int mode) {
    if (mode < 0 || mode > 2)
        return 0;
    return changeSettings([&](Settings& s) { s.authMode = static_cast<AuthMode>(mode); });
}

uint8_t OV_SetDefaultKeyID(int index) {
    if (index < 0 || index > 3)
        return 0;
    return changeSettings([&](Settings& s) { s.defaultKeyId = index; });
}

uint8_t OV_SetWEPKey(int index, int length, const uint8_t* key) {
    // 5 and 13 bytes are the 40-bit and 104-bit WEP secrets; the 24-bit initialization vector
    // makes them up to 64 and 128. Negative lengths fail this test as well.
    if (index < 0 || index > 3 || (length != 0 && length != 5 && length != 13) ||
        (length > 0 && !key))
        return 0;
    // With length 0 the key may be null; the range is then empty and the slot is stored empty.
    const std::vector<std::uint8_t> bytes(key, key + length);
    return changeSettings([&](Settings& s) { s.wepKeys[static_cast<std::size_t>(index)] = bytes; });
}

uint8_t OV_SetSSID(const char* ssid) {
    if (!ssid)
        return 0;
    // Reads at most 33 bytes, so an unterminated buffer of that size is not overrun. A result of
    // 33 means no NUL was found in time and the name is too long; 32 is still accepted.
    const std::size_t length = strnlen(ssid, 33);
    if (length == 0 || length > 32)
        return 0;
    auto bound = presentAdapter();
    // Goes through join, not changeSettings, because this call starts the association. A profile's
    // other settings should therefore be set before it.
    return bound ? changed(bound->join(std::string_view(ssid, length))) : 0;
}

} // extern "C"
