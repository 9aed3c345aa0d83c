#include "platform/gui/device_change_watcher.h"

#include "platform/win32/device_change.h"
#include "platform/win32/device_db.h"
#include "platform/win32/registry.h"

#include <QSocketNotifier>

#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv {

namespace {

// The Linux interfaces that installed adapters are bound to.
std::set<std::string> boundInterfaces() {
    std::set<std::string> names;
    HKEY enumRoot = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, devdb::kEnumRoot, 0, KEY_READ, &enumRoot) !=
        ERROR_SUCCESS)
        return names;
    // Enumerator, device id, instance: three levels below the root.
    auto forEachSubkey = [](HKEY key, auto&& visit) {
        char name[REG_MAX_KEY_NAME + 1];
        DWORD chars = sizeof name;
        for (DWORD i = 0; RegEnumKeyExA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) ==
                          ERROR_SUCCESS;
             ++i, chars = sizeof name) {
            HKEY child = nullptr;
            if (RegOpenKeyExA(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
                visit(child);
                RegCloseKey(child);
            }
        }
    };
    forEachSubkey(enumRoot, [&](HKEY enumerator) {
        forEachSubkey(enumerator, [&](HKEY device) {
            forEachSubkey(device, [&](HKEY instance) {
                char text[64] = {};
                DWORD size = sizeof text - 1;
                if (RegQueryValueExA(instance, devdb::kInterface, nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS)
                    names.emplace(text, strnlen(text, size));
            });
        });
    });
    RegCloseKey(enumRoot);
    return names;
}

// The interface name carried by a link message, read within its bounds.
std::string linkName(const nlmsghdr* message) {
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
        m_netlinkNotifier = new QSocketNotifier(m_netlinkFd, QSocketNotifier::Read, this);
        connect(m_netlinkNotifier, &QSocketNotifier::activated, this,
                &DeviceChangeWatcher::drainNetlink);
    }
}

DeviceChangeWatcher::~DeviceChangeWatcher() {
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
            if (next > length)
                break;
            const char* name = buffer + offset + sizeof event;
            if (event.len > 0 && wanted == std::string(name, strnlen(name, event.len)))
                changed = true;
            offset = next;
        }
    }
    if (changed)
        emit deviceChanged();
}

void DeviceChangeWatcher::drainNetlink() {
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
    const auto bound = boundInterfaces();
    for (const std::string& name : names) {
        if (bound.contains(name)) {
            emit deviceChanged();
            return;
        }
    }
}

} // namespace orv
