// The virtual 802.11b adapter and its miniport, as every process of the
// machine sees it: settings in its driver key, networks in range from the
// scenario, and a link derived from stored time stamps, so that two processes
// asking at the same moment get the same answers. OrvLib answers its calls
// from here, and so does the packet-driver service (media connect state,
// BSSID, SSID, station address).
#pragma once

#include "orvlib/association.h"
#include "orvlib/devices.h"
#include "orvlib/link_metrics.h"
#include "orvlib/scenario.h"
#include "orvlib/settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orv::vadapter {

// Milliseconds of the system clock: the same in every process.
using Clock = std::function<std::int64_t()>;
std::int64_t systemClockMs();

// A number that moves whenever the machine hive may have changed; nothing
// when it cannot be told. By default the hive's own change counter (one read
// of the file per look); a process that learns of every commit by itself
// (the packet service watches the hive's directory) gives its own and so
// answers from what it holds without reading the file.
using ChangeCounter = std::function<std::optional<std::uint32_t>()>;

class VirtualAdapter {
public:
    // The first Orventa adapter in device order that is plugged in and enabled.
    static std::unique_ptr<VirtualAdapter> firstPresent(Clock clock = systemClockMs);
    // The adapter with this driver key name ("{4D36E972-...}\0003" or "0003"),
    // present or not; nothing when no device has it.
    static std::unique_ptr<VirtualAdapter> byDriverKey(std::string_view driver,
                                                       Clock clock = systemClockMs);

    VirtualAdapter(DeviceEntry device, Clock clock, ChangeCounter changes = {});
    VirtualAdapter(const VirtualAdapter&) = delete;
    VirtualAdapter& operator=(const VirtualAdapter&) = delete;

    // The driver key below the class root: "{4D36E972-...}\0000".
    const std::string& driverKeyName() const { return m_device.driver; }
    // The driver key below HKEY_LOCAL_MACHINE.
    std::string driverKeyPath() const { return m_device.driverKeyPath(); }

    // Installed, plugged in and enabled; false once it is removed.
    bool present() const;
    std::string interfaceName() const;
    // The bound interface's address (/sys/class/net/<if>/address).
    MacAddress stationAddress() const;
    std::string driverVersion() const;
    // Since the adapter was plugged in or enabled; 0 while it is not present.
    std::uint32_t upTimeTenths() const;

    // Plugged in and enabled, the link and the station address, from one
    // look at the hive (the packet driver asks for them with every frame).
    struct Status {
        bool present = false;
        Link link;
        MacAddress station{};
    };
    Status status() const;

    Settings settings() const;
    // The settings and run-time stamps are kept from this user (the members
    // of the machine's group read them, others are refused): then settings()
    // gives defaults and link() no link, which are not the adapter's.
    bool settingsWithheld() const;
    Link link() const;
    // The NDIS media connect state: a link with a peer.
    bool mediaConnected() const { return link().mediaConnected; }
    std::vector<Network> networksInRange() const;
    // How long a site survey listens: a dwell on each channel of the plan,
    // within 1 to 3 seconds.
    std::int64_t scanDurationMs() const;
    Counts counters() const;
    Signal signal() const;
    std::array<std::uint8_t, 8> rates() const;

    // Changes, each one committed at once for every process. A settings
    // change keeps the current join; the others below begin a new one.
    LONG changeSettings(const std::function<void(Settings&)>& change);
    // Sets the SSID to join (or "ANY") and begins the join.
    LONG join(std::string_view ssid);
    // Leaves the network and forgets the SSID until the next join.
    LONG disassociate();
    // Off: nothing in range, no link. On again: the SSID is joined anew.
    LONG setRadioOff(bool off);
    // A scan; without a link the SSID is joined anew.
    LONG rescan();
    // The adapter (re)starts, as when plugged in or enabled: up time and
    // counters restart and the SSID is joined anew.
    LONG start();

private:
    struct Snapshot {
        bool present = false;
        bool settingsWithheld = false;
        Settings settings;
        Runtime runtime;
        std::vector<Network> scenario;
        MacAddress station{};
        std::string interfaceName;
        std::string version;
    };
    std::shared_ptr<const Snapshot> snapshot() const;
    Snapshot load() const;
    Link linkOf(const Snapshot& state, std::int64_t now) const;
    LONG mutate(const std::function<void(Settings&, Runtime&, const Link&, std::int64_t)>& change);

    DeviceEntry m_device;
    Clock m_clock;
    ChangeCounter m_changes;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const Snapshot> m_cached;
    mutable std::optional<std::uint32_t> m_cachedCounter;
};

// The interface's hardware address; zero when it cannot be read.
MacAddress interfaceAddress(const std::string& interfaceName);

} // namespace orv::vadapter
