#include "lanvox/change_watch.h"

#include "platform/foundation/byte_io.h"
#include "platform/foundation/hive_trust.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::lanvox {

namespace {

// A commit writes the file (and makes and removes its journal); a hive made
// anew or moved into place arrives by a create or a move.
constexpr std::uint32_t kHiveEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_ONLYDIR;

// The member store's folder below the root, as the registry names it beside
// the system store's registry folder (it may be made only later).
std::filesystem::path memberFolder() {
    return std::filesystem::path(memberStorePath("registry/HKEY_LOCAL_MACHINE.db")).parent_path();
}

// A watch on the folder at `relative` below the root, as found there, never
// through a link: the watch is put on what the descriptor names. -1 when
// there is none.
int watchBelow(int inotify, int root, const std::filesystem::path& relative) {
    int directory = ::dup(root);
    for (const auto& part : relative) {
        const int next = directory < 0 ? -1
                                       : ::openat(directory, part.c_str(),
                                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (directory >= 0)
            ::close(directory);
        directory = next;
    }
    if (directory < 0)
        return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(directory);
    const int watch = ::inotify_add_watch(inotify, path.c_str(), kHiveEvents);
    ::close(directory);
    return watch;
}

// Whether any link message in the datagram is about an interface of
// concern, by index or by name (one made anew under the name).
bool concernsAny(std::span<const std::uint8_t> datagram, const ChangeWatch::Concerns& concerns) {
    ByteReader messages(datagram);
    while (messages.rest().size() >= 16) {
        ByteReader header(messages.rest());
        const std::uint32_t length = header.u32();
        const std::uint16_t type = header.u16();
        if (length < 16 || !messages.need(length))
            return true; // cut short: take it as a change
        ByteReader message(messages.bytes(length));
        messages.skip(
            std::min<std::size_t>(((length + 3u) & ~3u) - length, messages.rest().size()));
        if (type != RTM_NEWLINK && type != RTM_DELLINK)
            continue;
        message.skip(16 + 4); // header; family, pad, device type
        const auto index = static_cast<int>(message.u32());
        message.skip(8); // flags, change
        std::string name;
        while (!message.failed() && message.rest().size() >= 4) {
            const std::uint16_t attributeLength = message.u16();
            const std::uint16_t attributeType = message.u16();
            if (attributeLength < 4)
                break;
            const auto value = message.bytes(attributeLength - 4u);
            message.skip(std::min<std::size_t>(((attributeLength + 3u) & ~3u) - attributeLength,
                                               message.rest().size()));
            if (attributeType == IFLA_IFNAME && !value.empty())
                name.assign(value.begin(), std::find(value.begin(), value.end(), 0));
        }
        if (!message.failed() && concerns(index, name))
            return true;
    }
    return false;
}

} // namespace

ChangeWatch::~ChangeWatch() {
    for (const int fd : {m_inotify, m_netlink})
        if (fd >= 0)
            ::close(fd);
}

bool ChangeWatch::watchHive(int root) {
    m_root = root;
    if (m_inotify < 0)
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        return false;
    if (m_membersWatch >= 0) // a folder the registry folder held before it went
        ::inotify_rm_watch(m_inotify, m_membersWatch);
    m_registryWatch = watchBelow(m_inotify, root, "registry");
    m_membersWatch = m_registryWatch >= 0 ? watchBelow(m_inotify, root, memberFolder()) : -1;
    // A member folder not made yet is covered: its making is a change in the
    // registry folder, after which it is watched.
    m_watchingHive = m_registryWatch >= 0;
    ++m_hive; // whatever was read before the watch began is read again
    return m_watchingHive;
}

void ChangeWatch::watchInterfaces() {
    if (m_netlink >= 0)
        return;
    m_netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_netlink < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    if (::bind(m_netlink, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_netlink);
        m_netlink = -1;
    }
}

void ChangeWatch::hiveChanged() {
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            // A folder removed or replaced: whatever lies at its place is
            // watched anew (the registry folder's at the next look).
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                if (event.wd == m_registryWatch)
                    m_watchingHive = false;
                if (event.wd == m_membersWatch) {
                    ::inotify_rm_watch(m_inotify, m_membersWatch);
                    m_membersWatch = -1;
                }
            }
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    ++m_hive;
    // The member folder made (or back) since: watched from now on, before
    // the hive is read again.
    if (m_watchingHive && m_membersWatch < 0 && m_root >= 0)
        m_membersWatch = watchBelow(m_inotify, m_root, memberFolder());
}

void ChangeWatch::followInterfaces(const std::vector<int>& indexes) {
    if (m_netlink < 0 || indexes == m_followed)
        return;
    m_followed = indexes;
    // In the kernel, so that the service does not wake for every interface
    // of the machine: a link message passes when its interface index (after
    // the 16-byte message header, the 4 bytes of family and type) is one of
    // these. Loads read big-endian, the index is in host order.
    std::vector<sock_filter> code;
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16 + 4));
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const auto wanted = __builtin_bswap32(static_cast<std::uint32_t>(indexes[i]));
        const auto toPass = static_cast<std::uint8_t>(indexes.size() - i);
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, wanted, toPass, 0));
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu));
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    if (indexes.size() > 200 ||
        ::setsockopt(m_netlink, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
        ::setsockopt(m_netlink, SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0); // every message, then
}

bool ChangeWatch::interfacesChanged(const Concerns& concerns) {
    // A lost message (ENOBUFS) may have been about anything.
    bool changed = false;
    std::array<std::uint8_t, 16384> buffer;
    for (;;) {
        const ssize_t n = ::recv(m_netlink, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == ENOBUFS) {
            changed = true;
            continue;
        }
        if (n <= 0)
            break;
        changed =
            changed || concernsAny(std::span(buffer.data(), static_cast<std::size_t>(n)), concerns);
    }
    if (changed)
        ++m_interfaces;
    return changed;
}

std::optional<std::uint32_t> ChangeWatch::hiveGeneration() {
    return m_watchingHive ? m_hive : ++m_hive;
}

std::uint64_t ChangeWatch::interfaceGeneration() {
    return m_netlink >= 0 ? m_interfaces : ++m_interfaces;
}

} // namespace orv::lanvox
