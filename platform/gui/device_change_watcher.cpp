/*
 * Turns two kernel event sources into the one signal deviceChanged: inotify events for the device
 * change file, and netlink messages for the interfaces that installed adapters are bound to.
 * Socket notifiers call the drain methods, which read their non-blocking descriptor until nothing
 * more comes and emit at most once per call, so a burst gives one signal. The bound interfaces are
 * read from the device database and compiled into a socket filter, at the start and again when the
 * change file is touched, before the signal goes out. If one source cannot be set up, the other
 * still works.
 */
#include "platform/gui/device_change_watcher.h"

#include "platform/win32/device_change.h"
#include "platform/win32/device_db.h"
#include "platform/win32/reg_key.h"
#include "platform/win32/registry.h"

#include <QSocketNotifier>

#include <cstdint>
#include <cstring>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace orv {

namespace {

// The Linux interfaces that installed adapters are bound to.
std::set<std::string> boundInterfaces() {
    std::set<std::string> names;
    devdb::forEachInstance([&](const std::string&, const RegKey& instance) {
        char text[64] = {};
        DWORD size = sizeof text - 1;
        // The text need not end with a zero: strnlen stops at the first zero or at the size
        // returned, whichever comes first.
        if (RegQueryValueExA(instance.get(), devdb::kInterface, nullptr, nullptr,
                             reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS)
            names.emplace(text, strnlen(text, size));
    });
    return names;
}

// The interface name carried by a link message, read within its bounds.
std::string linkName(const nlmsghdr* message) {
    // Tested first, because the unsigned subtraction below would wrap for a shorter message.
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return {};
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    int remaining = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
    for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, remaining);
         attribute = RTA_NEXT(attribute, remaining)) {
        if (attribute->rta_type == IFLA_IFNAME) {
            const auto* text = static_cast<const char*>(RTA_DATA(attribute));
            return std::string(text, strnlen(text, RTA_PAYLOAD(attribute)));
        }
    }
    return {};
}

// A socket filter that passes the link messages of these interfaces alone,
// so that the GUI thread does not wake for every interface of the machine
// (containers, tunnels, other programs' pairs). The kernel puts the name
// first among a link message's attributes (after the 16-byte message header
// and the 16-byte interface header), NUL-terminated and padded with zeros;
// a message laid out otherwise passes, and is judged here as before.
std::vector<sock_filter> linkFilter(const std::set<std::string>& names) {
    constexpr std::uint32_t kAttributes = 32;
    std::vector<sock_filter> code;
    std::vector<std::size_t> toAccept; // jumps (false branch or always) to the accept
    // Loads the first attribute's 16-bit type, which follows its 16-bit length and so lies at
    // offset 34.
    code.push_back(BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kAttributes + 2));
    toAccept.push_back(code.size());
    // The type is in host order but is loaded as big-endian: IFLA_IFNAME, 3, lies as 03 00 on a
    // little-endian machine and loads as 0x0300, hence the shift. On another type the false
    // branch, filled in at the end, goes to the accept.
    code.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IFLA_IFNAME << 8, 0, 0)); // loads read big-endian
    for (const std::string& name : names) {
        // The closing zero is compared too, so eth1 does not match eth10. With it eth0 has 5
        // bytes, padded to 8, which makes two words to compare.
        std::string padded = name + '\0';
        padded.resize((padded.size() + 3) / 4 * 4, '\0');
        std::vector<std::size_t> toNext;
        for (std::size_t at = 0; at < padded.size(); at += 4) {
            const auto byte = [&](std::size_t i) {
                return std::uint32_t(std::uint8_t(padded[at + i]));
            };
            // The text follows the 4-byte attribute header, so its words lie at offsets 36, 40 and
            // so on.
            code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                    static_cast<std::uint32_t>(kAttributes + 4 + at)));
            toNext.push_back(code.size());
            // Put together in the order in which the load delivers the bytes: "eth0" gives
            // 0x65746830 for its first word.
            code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                                    byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3), 0, 0));
        }
        toAccept.push_back(code.size());
        // Reached when all words of this name matched; the distance to the accept is not known
        // yet.
        code.push_back(BPF_STMT(BPF_JMP | BPF_JA, 0));
        for (const std::size_t jump : toNext)
            code[jump].jf = static_cast<std::uint8_t>(code.size() - jump - 1);
    }
    // Keeping 0 bytes drops the message. With no names at all, each message that begins with a
    // name attribute ends here.
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    const std::size_t accept = code.size();
    code.push_back(BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu));
    // The first entry is a conditional jump with an 8-bit distance in jf, the others are plain
    // jumps with a 32-bit one in k. For eth0 alone the accept is instruction 8: the jump at 1 gets
    // 6, and the one at 6 gets 1.
    code[toAccept.front()].jf = static_cast<std::uint8_t>(accept - toAccept.front() - 1);
    for (std::size_t i = 1; i < toAccept.size(); ++i)
        code[toAccept[i]].k = static_cast<std::uint32_t>(accept - toAccept[i] - 1);
    return code;
}

} // namespace

DeviceChangeWatcher::DeviceChangeWatcher(QObject* parent) : QObject(parent) {
    const auto file = deviceChangeFile();
    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The directory is watched, so that the file may come and go.
    if (m_inotifyFd >= 0 &&
        ::inotify_add_watch(m_inotifyFd, file.parent_path().c_str(),
                            IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(m_inotifyFd);
        m_inotifyFd = -1;
    }
    if (m_inotifyFd >= 0) {
        m_inotifyNotifier = new QSocketNotifier(m_inotifyFd, QSocketNotifier::Read, this);
        connect(m_inotifyNotifier, &QSocketNotifier::activated, this,
                &DeviceChangeWatcher::drainInotify);
    }

    m_netlinkFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    if (m_netlinkFd >= 0 &&
        ::bind(m_netlinkFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_netlinkFd);
        m_netlinkFd = -1;
    }
    if (m_netlinkFd >= 0) {
        // Messages that arrived between the bind and this filter are still queued; drainNetlink
        // checks the names itself, so they do no harm.
        followBoundInterfaces();
        m_netlinkNotifier = new QSocketNotifier(m_netlinkFd, QSocketNotifier::Read, this);
        connect(m_netlinkNotifier, &QSocketNotifier::activated, this,
                &DeviceChangeWatcher::drainNetlink);
    }
}

DeviceChangeWatcher::~DeviceChangeWatcher() {
    // The notifiers go before the descriptors are closed, so that none is left watching a closed
    // number. As children they would otherwise live until after this body.
    delete m_inotifyNotifier;
    delete m_netlinkNotifier;
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
    if (m_netlinkFd >= 0)
        ::close(m_netlinkFd);
}

void DeviceChangeWatcher::drainInotify() {
    const std::string wanted = deviceChangeFile().filename().string();
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(m_inotifyFd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            const ssize_t next = offset + static_cast<ssize_t>(sizeof event + event.len);
            // An event whose name would reach past the bytes read is not looked at.
            if (next > length)
                break;
            const char* name = buffer + offset + sizeof event;
            // The watch covers the whole directory, so other files' events arrive too and are told
            // apart by name. The kernel pads the name with zeros, which strnlen cuts off.
            if (event.len > 0 && wanted == std::string(name, strnlen(name, event.len)))
                changed = true;
            offset = next;
        }
    }
    if (changed) {
        followBoundInterfaces(); // an adapter may have been installed or bound anew
        emit deviceChanged();
    }
}

void DeviceChangeWatcher::followBoundInterfaces() {
    // drainInotify calls this even when there is no netlink socket.
    if (m_netlinkFd < 0)
        return;
    auto code = linkFilter(boundInterfaces());
    // Jumps reach at most 255 instructions ahead: with more names, every message passes.
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    // The size is tested before attaching, because a longer program may hold distances cut to 8
    // bits. A name of 4 to 7 characters takes 5 instructions beside the 4 fixed ones, so 49 such
    // names give 249 and still fit. Without a filter only more wake-ups follow, since drainNetlink
    // compares the names again.
    if (code.size() > 250 ||
        ::setsockopt(m_netlinkFd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
        ::setsockopt(m_netlinkFd, SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0);
}

void DeviceChangeWatcher::drainNetlink() {
    // A set, so that many messages about one interface lead to one comparison.
    std::set<std::string> names;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        const ssize_t length = ::recv(m_netlinkFd, buffer, sizeof buffer, 0);
        if (length <= 0)
            break;
        int remaining = static_cast<int>(length);
        for (const auto* message = reinterpret_cast<const nlmsghdr*>(buffer);
             NLMSG_OK(message, remaining); message = NLMSG_NEXT(message, remaining)) {
            if (message->nlmsg_type == RTM_NEWLINK || message->nlmsg_type == RTM_DELLINK)
                names.insert(linkName(message));
        }
    }
    if (names.empty())
        return;
    // Read anew for each batch, so the answer follows the database as it is now and does not
    // depend on the filter.
    const auto bound = boundInterfaces();
    for (const std::string& name : names) {
        if (bound.contains(name)) {
            emit deviceChanged();
            // One match is enough, as the signal does not say which interface changed.
            return;
        }
    }
}

} // namespace orv
