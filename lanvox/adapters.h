// The adapters the packet driver serves: running virtual Orventa adapters of
// the device database, each with the Linux interface it is bound to.
#pragma once

#include "lanvox/change_watch.h"
#include "lanvox/oid_answers.h"
#include "orvlib/virtual_adapter.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::lanvox {

class Adapter {
public:
    // With a watch, what it reads from the hive and the interface is kept
    // until the watch reports a change (the watch outlives the adapter).
    Adapter(vadapter::DeviceEntry device, int interfaceIndex, ChangeWatch* watch = nullptr);

    const std::string& driverKey() const { return m_device.driver; }
    const std::string& interfaceName() const { return m_device.interfaceName; }
    int interfaceIndex() const { return m_interfaceIndex; }

    // Still plugged in and enabled (cheap: asked before each request).
    bool present() const { return m_model.present(); }
    // Present, and its interface the one it was bound to (asked at each tick).
    bool usable() const;
    // Its interface is up and has a carrier: a link down (ip link set down,
    // a cable, a suspend, a driver reset) is a lost link, not a lost adapter.
    bool interfaceRunning() const;
    // The link as it will stand without any change to the hive: whether a
    // join in progress still waits for its association.
    bool associating() const { return link().state == vadapter::LinkState::Checking; }
    vadapter::Link link() const { return m_model.link(); }
    // The adapter as OID answers and frames see it now, from one look at the hive.
    AdapterView view() const;
    MacAddress station() const { return m_model.stationAddress(); }

private:
    bool interfaceFlagsRunning() const;

    vadapter::DeviceEntry m_device;
    int m_interfaceIndex;
    ChangeWatch* m_watch;
    vadapter::VirtualAdapter m_model;
    mutable std::optional<std::uint64_t> m_runningGeneration; // of m_running
    mutable bool m_running = false;
};

// The running Orventa adapter with this interface GUID ("{...}", any case),
// or this instance name ("0003"); null when none runs or its interface is missing.
std::unique_ptr<Adapter> adapterByGuid(std::string_view guid, ChangeWatch* watch = nullptr);
std::unique_ptr<Adapter> adapterByInstance(std::string_view instance, ChangeWatch* watch = nullptr);

// One association, as far as telling the authenticator goes.
using AssociationKey = std::pair<std::uint32_t, std::int64_t>; // join serial, since

// The association to announce: a link with a peer on a network that uses 802.1X.
std::optional<AssociationKey> announceable(const vadapter::Link& link);

// The service's EAPOL-Start of an association, while it stands for the
// station's: no frame of the station's has followed it.
struct PendingStart {
    AssociationKey association;
    std::chrono::steady_clock::time_point sentAt;
};

// Tells each network's authenticator once per association that the station
// has associated: one EAPOL-Start from the station to the PAE group address;
// once more when the interface's link comes back up. An association whose
// station starts the authentication itself is not told: a second Start would
// make the authenticator abort the exchange the first one began. The station
// starts it by sending an EAPOL frame through the service, or by asking
// first (a supplicant entering CONNECTING); when the service's Start went out
// already and no frame of the station's has followed it, it stands for the
// asking supplicant's own.
class AssociationAnnouncer {
public:
    // Sends the frame on the adapter's interface; false when it did not go out.
    using Send = std::function<bool(const Adapter&, std::span<const std::uint8_t> frame)>;
    void poll(const Send& send);
    // Whether an adapter's join waits for its association: it changes by
    // itself, so it is looked at again soon.
    bool associating() const;

    // For a supplicant about to send an EAPOL-Start on the adapter's
    // association: how long ago the service sent that association's Start,
    // while no frame of the station's has followed it (the exchange it began
    // waits for the station); otherwise (or without an association to start)
    // nothing, and the Start is left to the station from now on.
    std::optional<std::chrono::milliseconds> startLeftToStation(const Adapter& adapter);
    // The station sent an EAPOL frame on the adapter: it takes part in this
    // association's authentication, and starts any new exchange of it itself.
    void stationSent(const Adapter& adapter);
    // The Start the service sent for the adapter's association as last
    // looked at, while no frame of the station's has followed it.
    std::optional<PendingStart> pendingStart(const std::string& driverKey) const;

    // The association the station may start now, if any: one with an
    // 802.1X network over an interface that is up.
    static std::optional<AssociationKey> startable(const Adapter& adapter);

private:
    struct Told {
        AssociationKey association;
        // When the service's Start went out; empty when it did not, or a
        // frame of the station's has followed it.
        std::optional<std::chrono::steady_clock::time_point> sentAt;
    };
    std::optional<std::uint32_t> m_hiveCounter;
    std::vector<std::unique_ptr<Adapter>> m_adapters;
    std::map<std::string, Told> m_told; // by driver key
};

} // namespace orv::lanvox
