#include "lanvox/adapters.h"

#include "lanvox/packet_filter.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi.h"

#include <algorithm>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace orv::lanvox {

namespace {

int indexOf(const std::string& interfaceName) {
    if (interfaceName.empty() || interfaceName.size() >= IF_NAMESIZE)
        return 0;
    return static_cast<int>(::if_nametoindex(interfaceName.c_str()));
}

std::unique_ptr<Adapter> adapterFor(vadapter::DeviceEntry device, ChangeWatch* watch) {
    if (!device.isOrventaAdapter() || !device.running())
        return nullptr;
    const int index = indexOf(device.interfaceName);
    if (index == 0)
        return nullptr;
    return std::make_unique<Adapter>(std::move(device), index, watch);
}

std::string guidOf(const vadapter::DeviceEntry& device) {
    const auto key = orv::RegKey::openForReading(HKEY_LOCAL_MACHINE, device.driverKeyPath());
    return key ? key.string("NetCfgInstanceId").value_or("") : "";
}

// Any socket answers interface ioctls; a Unix-domain one needs no privilege
// and no address family beyond what the service already uses.
int ioctlSocket() {
    static const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd;
}

} // namespace

Adapter::Adapter(vadapter::DeviceEntry device, int interfaceIndex, ChangeWatch* watch)
    : m_device(device), m_interfaceIndex(interfaceIndex), m_watch(watch),
      m_model(std::move(device), vadapter::systemClockMs,
              watch ? vadapter::ChangeCounter([watch] { return watch->hiveGeneration(); })
                    : vadapter::ChangeCounter()) {}

bool Adapter::usable() const {
    return m_model.present() && indexOf(m_device.interfaceName) == m_interfaceIndex;
}

bool Adapter::interfaceRunning() const {
    // Asked with every frame: kept until an interface changes.
    const auto generation = m_watch ? std::optional(m_watch->interfaceGeneration()) : std::nullopt;
    if (generation && generation == m_runningGeneration)
        return m_running;
    m_running = interfaceFlagsRunning();
    m_runningGeneration = generation;
    return m_running;
}

bool Adapter::interfaceFlagsRunning() const {
    ifreq request{};
    if (m_device.interfaceName.size() >= sizeof request.ifr_name)
        return false;
    std::memcpy(request.ifr_name, m_device.interfaceName.data(), m_device.interfaceName.size());
    if (::ioctl(ioctlSocket(), SIOCGIFFLAGS, &request) != 0)
        return false;
    const unsigned flags = static_cast<unsigned short>(request.ifr_flags);
    return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
}

AdapterView Adapter::view() const {
    const vadapter::VirtualAdapter::Status status = m_model.status();
    AdapterView view;
    view.present = status.present;
    // Associated as far as the adapter knows, but no frame passes while its
    // interface is down: the media state says so.
    view.mediaConnected = status.link.mediaConnected && interfaceRunning();
    view.joined = status.link.joined();
    view.bssid = status.link.bssid;
    view.ssid = status.link.ssid;
    view.station = status.station;
    return view;
}

std::unique_ptr<Adapter> adapterByGuid(std::string_view guid, ChangeWatch* watch) {
    GUID wanted;
    if (!parseGuid(guid, wanted))
        return nullptr;
    for (vadapter::DeviceEntry& device : vadapter::listNetDevices()) {
        GUID own;
        if (parseGuid(guidOf(device), own) && own == wanted)
            return adapterFor(std::move(device), watch);
    }
    return nullptr;
}

std::unique_ptr<Adapter> adapterByInstance(std::string_view instance, ChangeWatch* watch) {
    if (instance.empty())
        return nullptr;
    for (vadapter::DeviceEntry& device : vadapter::listNetDevices()) {
        const auto slash = device.driver.rfind('\\');
        if (slash != std::string::npos && device.driver.substr(slash + 1) == instance)
            return adapterFor(std::move(device), watch);
    }
    return nullptr;
}

std::optional<AssociationKey> announceable(const vadapter::Link& link) {
    if (!link.mediaConnected || !link.network || !link.network->uses8021x)
        return std::nullopt;
    return AssociationKey{link.joinSerial, link.since};
}

std::optional<AssociationKey> AssociationAnnouncer::startable(const Adapter& adapter) {
    auto key = announceable(adapter.link());
    // A link that comes back up is told as a new association is: the
    // authenticator may have dropped the station meanwhile, and its
    // supplicant, authorized before, would not start anew.
    if (key && !adapter.interfaceRunning())
        key.reset();
    return key;
}

void AssociationAnnouncer::poll(const Send& send) {
    const auto counter = reg::hiveChangeCounter(HKEY_LOCAL_MACHINE);
    if (!counter || counter != m_hiveCounter) {
        m_hiveCounter = counter;
        m_adapters.clear();
        for (vadapter::DeviceEntry& device : vadapter::listNetDevices()) {
            if (auto adapter = adapterFor(std::move(device), nullptr))
                m_adapters.push_back(std::move(adapter));
        }
    }
    for (const auto& adapter : m_adapters) {
        const auto key = startable(*adapter);
        if (!key) {
            m_told.erase(adapter->driverKey());
            continue;
        }
        const auto told = m_told.find(adapter->driverKey());
        if (told != m_told.end() && told->second.association == *key)
            continue;
        Told now{*key, std::nullopt};
        if (send(*adapter, eapolStartFrame(adapter->station())))
            now.sentAt = std::chrono::steady_clock::now();
        m_told[adapter->driverKey()] = now;
    }
}

std::optional<std::chrono::milliseconds>
AssociationAnnouncer::startLeftToStation(const Adapter& adapter) {
    const auto key = startable(adapter);
    if (!key)
        return std::nullopt; // no Start passes now; the association, when it comes, is told
    auto [told, added] = m_told.try_emplace(adapter.driverKey(), Told{*key, std::nullopt});
    if (!added && told->second.association != *key)
        told->second = Told{*key, std::nullopt};
    if (!told->second.sentAt)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 *told->second.sentAt);
}

void AssociationAnnouncer::stationSent(const Adapter& adapter) {
    if (const auto key = startable(adapter))
        m_told[adapter.driverKey()] = Told{*key, std::nullopt};
}

std::optional<PendingStart> AssociationAnnouncer::pendingStart(const std::string& driverKey) const {
    const auto told = m_told.find(driverKey);
    if (told == m_told.end() || !told->second.sentAt)
        return std::nullopt;
    return PendingStart{told->second.association, *told->second.sentAt};
}

bool AssociationAnnouncer::associating() const {
    return std::any_of(m_adapters.begin(), m_adapters.end(),
                       [](const auto& adapter) { return adapter->associating(); });
}

} // namespace orv::lanvox
