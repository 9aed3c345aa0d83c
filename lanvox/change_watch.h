// What the packet service learns of changes by itself, so that it neither
// reads the hive for every request and frame nor looks at its adapters on a
// clock: commits to the machine hive (inotify on the folders of its system
// and member stores: every commit writes a store's file) and changes of
// network interfaces (rtnetlink's link group: an interface up or down, made,
// renamed or gone). Each moves a generation; what was read from the hive or
// an interface is kept while its generation stands still.
//
// While a watch cannot be had (no registry directory yet, no inotify), the
// generation moves at every look, so everything is read afresh as before.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace orv::lanvox {

class ChangeWatch {
public:
    ChangeWatch() = default;
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;
    ~ChangeWatch();

    // Watches <root>/registry and its member store's folder (reached from the
    // root's descriptor, no link followed; the member folder also once it is
    // made) and the interfaces. False when the hive cannot be watched;
    // watchHive() tries again.
    bool watchHive(int root);
    void watchInterfaces();

    // The descriptors to wait on (-1 when not watched).
    int hiveFd() const { return m_inotify; }
    int interfacesFd() const { return m_netlink; }
    bool watchingHive() const { return m_watchingHive; }
    bool watchingInterfaces() const { return m_netlink >= 0; }

    // Takes what the descriptor reports and moves its generation. The hive's
    // watch may end (the registry folder removed or replaced): watchingHive()
    // then says so.
    void hiveChanged();
    // Whether an interface of concern (by index, or by name) changed: only
    // then does the interfaces' generation move.
    using Concerns = std::function<bool(int index, std::string_view name)>;
    bool interfacesChanged(const Concerns& concerns);
    // Only messages about these interfaces wake the service (an interface
    // made anew under a name comes after the old one is gone).
    void followInterfaces(const std::vector<int>& indexes);

    // The generations, for the adapters' caches. Unwatched, each call is a
    // new generation.
    std::optional<std::uint32_t> hiveGeneration();
    std::uint64_t interfaceGeneration();

private:
    int m_root = -1;
    int m_inotify = -1;
    int m_netlink = -1;
    int m_registryWatch = -1; // the system store's folder
    int m_membersWatch = -1;  // the member store's folder, once it exists
    bool m_watchingHive = false;
    std::uint32_t m_hive = 0;
    std::uint64_t m_interfaces = 0;
    std::vector<int> m_followed{-1};
};

} // namespace orv::lanvox
