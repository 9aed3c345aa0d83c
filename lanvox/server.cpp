#include "lanvox/server.h"

#include "lanvox/packet_filter.h"
#include "platform/lanvox/burst_spin.h"
#include "platform/lanvox/device_io.h"
#include "platform/lanvox/lanvox_controls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

namespace orv::lanvox {

namespace {

enum Tag : std::uint32_t {
    kListen = 1,
    kSignal,
    kTimer,
    kConnection,
    kPacket,
    kKept, // a socket that sent an association Start and keeps the answer
    kHive,
    kInterfaces
};

// Looks while a join waits for its association (it comes by itself, 300 ms
// after the join) or while changes cannot be watched; otherwise a slow look
// in case a change slipped past the watches, and one a second while an
// on-demand start waits for its first open.
constexpr long kLookWhileChangingMs = 50;
constexpr long kSlowLookMs = 10000;
constexpr long kGraceLookMs = 1000;
constexpr std::size_t kMaxQueuedFrames = 64;
// A bound on what waits for a client beyond kMaxBacklog: the frames of its
// pending reads; past it the client is dropped.
constexpr std::size_t kMaxOutput = 8 * 1024 * 1024;
constexpr int kFramesPerWakeup = 256;
// A connection held back for its requests is read again once a hundredth of
// a second's worth of them is there: woken 100 times a second at most.
constexpr double kRequestsPerResume = kMaxRequestsPerSecond / 100.0;

std::uint64_t token(std::uint32_t tag, int fd) {
    // Tag in the upper half, descriptor in the lower: kConnection (4) with descriptor 9 gives
    // 0x0000000400000009. The cast to 32 bits keeps a sign extension out of the tag.
    return std::uint64_t{tag} << 32 | static_cast<std::uint32_t>(fd);
}

// Reads errno, so it must be called before anything else can change it.
std::string failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

void log(const std::string& line) {
    std::cerr << "lanvoxd: " << line << std::endl;
}

DWORD errorOfSocketFailure(int error) {
    return error == EPERM || error == EACCES ? ERROR_ACCESS_DENIED : ERROR_DEV_NOT_EXIST;
}

} // namespace

Server::~Server() {
    // Handles own their packet sockets but not the connection descriptor, which is closed here by
    // hand.
    for (auto& [fd, handle] : m_handles)
        ::close(fd);
    m_handles.clear();
    if (m_listen >= 0) {
        ::close(m_listen);
        // Only the socket this service made: another may have taken the name.
        struct stat info {};
        if (::fstatat(m_directory.get(), "lanvoxd.sock", &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISSOCK(info.st_mode) && info.st_ino == m_socketNode)
            ::unlinkat(m_directory.get(), "lanvoxd.sock", 0);
    }
    for (int fd : {m_timer, m_epoll})
        if (fd >= 0)
            ::close(fd);
}

std::string Server::listen(int root, const Account& allowed) {
    m_allowed = allowed;
    const auto directory = socketDirectory();
    const auto replaced = [](const std::filesystem::path& path, const std::string& what) {
        log(path.string() + " was " + what + ": removed it, never followed, and made a new one");
    };

    owned::Opened made = owned::subdirectory(root, "lanvox", 0750);
    if (!made.replaced.empty())
        replaced(directory, made.replaced);
    if (!made.fd.valid())
        return directory.string() + ": " + made.error;
    m_directory = std::move(made.fd);
    struct stat info {};
    if (::fstat(m_directory.get(), &info) != 0)
        return failure("fstat " + directory.string());
    if (info.st_uid != ::geteuid())
        return directory.string() + " belongs to uid " + std::to_string(info.st_uid) +
               ", not to the service's account (uid " + std::to_string(::geteuid()) +
               "): remove it";
    if ((info.st_mode & 07777) != 0750 && ::fchmod(m_directory.get(), 0750) != 0)
        return failure("chmod " + directory.string());
    if (info.st_gid != allowed.gid && ::fchown(m_directory.get(), -1, allowed.gid) != 0)
        return failure("chgrp " + directory.string());

    // One service per machine root: its socket must not be taken from it.
    const auto lockPath = directory / "lanvoxd.lock";
    owned::Opened lock = owned::file(m_directory.get(), "lanvoxd.lock", O_RDWR, 0600);
    if (!lock.replaced.empty())
        replaced(lockPath, lock.replaced);
    if (!lock.fd.valid())
        return lockPath.string() + ": " + lock.error;
    m_lock = std::move(lock.fd);
    if (::flock(m_lock.get(), LOCK_EX | LOCK_NB) != 0)
        return "another lanvoxd serves " + directory.string();

    m_socketPath = socketPath();
    if (m_socketPath.string().size() >= sizeof(sockaddr_un::sun_path))
        return "socket path too long: " + m_socketPath.string();
    // What is left of an earlier run goes; anything but a socket is said.
    if (const std::string what = owned::describe(m_directory.get(), "lanvoxd.sock");
        what != "nothing") {
        if (::unlinkat(m_directory.get(), "lanvoxd.sock", 0) != 0 && errno != ENOENT)
            return failure("cannot remove " + what + " at " + m_socketPath.string());
        if (what != "a socket")
            replaced(m_socketPath, what);
    }
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return failure("socket");
    // Bound by a name relative to the directory opened above, so that no
    // link on the way is followed: from there for the bind, then back.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, "lanvoxd.sock", sizeof "lanvoxd.sock");
    const owned::Fd here(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!here.valid() || ::fchdir(m_directory.get()) != 0)
        return failure("chdir " + directory.string());
    const mode_t mask = ::umask(0117); // born 0660: never open to others, not even briefly
    const int bound = ::bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(mask);
    if (::fchdir(here.get()) != 0)
        return failure("chdir back");
    errno = bindError;
    if (bound != 0)
        return failure("bind " + m_socketPath.string());
    if (::fstatat(m_directory.get(), "lanvoxd.sock", &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISSOCK(info.st_mode))
        return "the socket " + m_socketPath.string() + " went away";
    m_socketNode = info.st_ino;
    if (info.st_gid != allowed.gid &&
        ::fchownat(m_directory.get(), "lanvoxd.sock", static_cast<uid_t>(-1), allowed.gid,
                   AT_SYMLINK_NOFOLLOW) != 0)
        return failure("chgrp " + m_socketPath.string());
    if (::listen(m_listen, 64) != 0)
        return failure("listen");

    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_epoll < 0 || m_timer < 0)
        return failure("epoll/timerfd");
    watch(m_listen, kListen, EPOLLIN);
    watch(m_timer, kTimer, EPOLLIN);
    m_root = root;
    m_watch.watchHive(root);
    m_watch.watchInterfaces();
    if (m_watch.hiveFd() >= 0)
        watch(m_watch.hiveFd(), kHive, EPOLLIN);
    if (m_watch.interfacesFd() >= 0)
        watch(m_watch.interfacesFd(), kInterfaces, EPOLLIN);
    m_idleSince = std::chrono::steady_clock::now();
    look();
    return {};
}

// Registered level-triggered: a descriptor with unread input is reported again in the next round.
// The bounded loops in readRequests and receiveFrames rely on that.
void Server::watch(int fd, std::uint32_t tag, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = token(tag, fd);
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

void Server::rewatch(Handle& h) {
    // A connection whose replies pile up is not read from until they are
    // taken, nor one held back for its requests until its bucket refills.
    const std::uint32_t wanted = (backlogged(h) || h.heldUntil ? 0u : std::uint32_t{EPOLLIN}) |
                                 (h.output.empty() ? 0u : EPOLLOUT);
    if (wanted == h.watched)
        return;
    h.watched = wanted;
    epoll_event event{};
    event.events = wanted;
    event.data.u64 = token(kConnection, h.fd);
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, h.fd, &event);
}

// A dead handle counts as absent, so events still left in the round for a dropped connection are
// ignored.
Server::Handle* Server::handleOf(int fd) {
    const auto it = m_handles.find(fd);
    return it == m_handles.end() || it->second->dead ? nullptr : it->second.get();
}

void Server::run(int signalFd) {
    watch(signalFd, kSignal, EPOLLIN);
    log("serving " + m_socketPath.string());
    std::array<epoll_event, 64> events;
    for (bool stop = false; !stop;) {
        // Right after a frame went by, what answers it is looked for without
        // sleeping (platform/lanvox/burst_spin.h); otherwise the loop sleeps
        // until an event.
        const bool spinning = std::chrono::steady_clock::now() < m_spinUntil;
        const int unopenedDue = closeUnopened();
        const int resumeDue = resumeHeldBack();
        const int due = unopenedDue < 0 || resumeDue < 0 ? std::max(unopenedDue, resumeDue)
                                                         : std::min(unopenedDue, resumeDue);
        const int n = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()),
                                   spinning ? 0 : due);
        if (n == 0) {
            sched_yield(); // whoever else needs the processor has it first
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            log(failure("epoll_wait"));
            break;
        }
        // What the watches report comes first: a request that follows a
        // commit is then answered from the hive as committed.
        bool changed = false;
        for (int i = 0; i < n; ++i) {
            const auto tag = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
            if (tag == kHive)
                m_watch.hiveChanged();
            else if (tag == kInterfaces &&
                     !m_watch.interfacesChanged([this](int index, std::string_view name) {
                         return servesInterface(index, name);
                     }))
                continue; // about other interfaces only
            changed = changed || tag == kHive || tag == kInterfaces;
        }
        for (int i = 0; i < n; ++i) {
            const auto tag = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
            const int fd = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
            switch (tag) {
            case kListen:
                accept();
                break;
            case kSignal: {
                signalfd_siginfo info;
                while (::read(fd, &info, sizeof info) == sizeof info)
                    stop = true;
                break;
            }
            case kTimer: {
                std::uint64_t expirations;
                while (::read(fd, &expirations, sizeof expirations) == sizeof expirations) {
                }
                changed = true;
                break;
            }
            case kHive:
            case kInterfaces:
                break; // taken above
            case kConnection:
                if (Handle* h = handleOf(fd)) {
                    if (events[i].events & (EPOLLHUP | EPOLLERR)) {
                        drop(*h); // hung up: nothing more can be answered
                        break;
                    }
                    if (events[i].events & EPOLLOUT)
                        flush(*h);
                    // Also when a flush ended a backlog: requests may be waiting decoded.
                    if (!h->dead && ((events[i].events & EPOLLIN) || h->decoder.buffered() > 0))
                        readRequests(*h);
                }
                break;
            case kKept:
                for (auto& [key, kept] : m_kept)
                    if (kept.socket && kept.socket->fd() == fd) {
                        receiveKept(kept);
                        break;
                    }
                break;
            case kPacket:
                if (const auto owner = m_packetOwner.find(fd); owner != m_packetOwner.end())
                    if (Handle* h = handleOf(owner->second))
                        receiveFrames(*h);
                break;
            }
        }
        if (changed)
            look();
        closeDropped();
        if (!m_handles.empty())
            m_idleSince.reset();
        else if (!m_idleSince)
            m_idleSince = std::chrono::steady_clock::now();
        if (m_unloadWithLastHandle && lastHandleClosed()) {
            log("the last handle closed: unloading");
            break;
        }
    }
    log("stopping");
}

bool Server::lastHandleClosed() {
    const bool inGrace =
        !m_servedDevice && (!m_idleSince || std::chrono::steady_clock::now() - *m_idleSince <
                                                std::chrono::milliseconds(kOnDemandGraceMs));
    if (!m_handles.empty() || inGrace)
        return false;
    // An opener already waiting to be accepted keeps the driver loaded.
    accept();
    return m_handles.empty();
}

// Admits root, the allowed account, the service's own account, and members of the allowed group,
// whether that is their primary or a supplementary group. A failed lookup counts as a refusal.
bool Server::peerAllowed(int fd) const {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    if (peer.uid == 0 || peer.uid == m_allowed.uid || peer.uid == ::geteuid() ||
        peer.gid == m_allowed.gid)
        return true;
    std::array<gid_t, 256> groups;
    socklen_t groupsSize = sizeof groups;
    // Fails with ERANGE for a peer in more than 256 groups, who is then refused.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &groupsSize) != 0)
        return false;
    // The kernel returns the size in bytes, so 12 means three 4-byte group ids; entries past the
    // count are uninitialised and must not be searched.
    const auto count = groupsSize / sizeof(gid_t);
    return std::find(groups.begin(), groups.begin() + count, m_allowed.gid) !=
           groups.begin() + count;
}

void Server::accept() {
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (m_handles.size() >= kMaxConnections) {
            if (!m_refusing)
                log("serving " + std::to_string(kMaxConnections) +
                    " connections already: closing new ones at once");
            m_refusing = true;
            ::close(fd);
            continue;
        }
        if (m_refusing && m_handles.size() < kMaxConnections / 2) {
            log("taking new connections again");
            m_refusing = false;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            ::close(fd);
            continue;
        }
        const auto ofUser = std::count_if(m_handles.begin(), m_handles.end(), [&](const auto& h) {
            return !h.second->dead && h.second->uid == peer.uid;
        });
        if (static_cast<std::size_t>(ofUser) >= kMaxConnectionsPerUser) {
            log("uid " + std::to_string(peer.uid) + " has " +
                std::to_string(kMaxConnectionsPerUser) + " connections already: closing another");
            ::close(fd);
            continue;
        }
        auto handle = std::make_unique<Handle>();
        handle->fd = fd;
        handle->uid = peer.uid;
        handle->accepted = std::chrono::steady_clock::now();
        handle->allowed = peerAllowed(fd);
        m_handles[fd] = std::move(handle);
        watch(fd, kConnection, EPOLLIN);
    }
}

int Server::closeUnopened() {
    const auto now = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(kOpenWithinMs);
    std::optional<std::chrono::steady_clock::duration> next;
    for (auto& [fd, h] : m_handles) {
        if (h->dead || h->opened)
            continue;
        if (now - h->accepted >= limit) {
            drop(*h); // connected, but never asked for a device
            continue;
        }
        const auto left = h->accepted + limit - now;
        next = next ? std::min(*next, left) : left;
    }
    closeDropped();
    if (!next)
        return -1;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next).count());
}

int Server::resumeHeldBack() {
    if (m_heldBack == 0)
        return -1;
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> next;
    for (auto& [fd, h] : m_handles) {
        if (!h->heldUntil)
            continue;
        if (now < *h->heldUntil) {
            const auto left = *h->heldUntil - now;
            next = next ? std::min(*next, left) : left;
            continue;
        }
        h->heldUntil.reset();
        --m_heldBack;
        rewatch(*h);
        readRequests(*h); // what it sent meanwhile may wait decoded already
        if (h->heldUntil) {
            const auto left = *h->heldUntil - now;
            next = next ? std::min(*next, left) : left;
        }
    }
    if (!next)
        return -1;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next).count());
}

bool Server::mayTakeRequest(Handle& h) {
    const auto now = std::chrono::steady_clock::now();
    if (h.requests.ready(now))
        return true;
    if (!h.heldUntil)
        ++m_heldBack;
    h.heldUntil = h.requests.whenHolding(kRequestsPerResume);
    rewatch(h);
    return false;
}

void Server::readRequests(Handle& h) {
    std::array<std::uint8_t, 65536> buffer;
    for (int round = 0;; ++round) {
        // What has arrived is answered first, as far as the connection's
        // request bucket allows; while replies pile up, nothing more is read.
        while (!h.dead && !h.closeWhenFlushed && !backlogged(h) && h.decoder.buffered() > 0 &&
               mayTakeRequest(h)) {
            auto message = h.decoder.next();
            if (!message)
                break;
            h.requests.take(std::chrono::steady_clock::now());
            dispatch(h, *message);
        }
        if (h.decoder.broken()) {
            log("dropping a connection that broke the message rules");
            drop(h);
        }
        // A few reads at a time; what is left in the socket wakes the loop again.
        if (h.dead || h.closeWhenFlushed || backlogged(h) || h.heldUntil || round == 4)
            return;
        const ssize_t n = ::recv(h.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            drop(h);
            return;
        }
        h.decoder.feed(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
}

void Server::dispatch(Handle& h, Message& m) {
    // The first message must be Open; until then the handle has no build by which other requests
    // could be judged.
    if (!h.opened) {
        if (m.kind != Kind::Open)
            return drop(h);
        return open(h, m);
    }
    switch (m.kind) {
    case Kind::Open:
    case Kind::Reply:
    case Kind::Answer:
        return drop(h); // opened once; replies go the other way
    case Kind::Read:
        // Plain reads and writes belong to the NT build; other handles receive and send through
        // control codes, see control().
        if (h.build != Build::NT)
            return reply(h, m.id, ERROR_INVALID_FUNCTION);
        return queueRead(h, m.id, m.capacity);
    case Kind::Write:
        if (h.build != Build::NT)
            return reply(h, m.id, ERROR_INVALID_FUNCTION);
        if (const DWORD error = sendFrame(h, m.data); error != ERROR_SUCCESS)
            return reply(h, m.id, error);
        return reply(h, m.id, ERROR_SUCCESS, static_cast<std::uint32_t>(m.data.size()));
    case Kind::Control:
        return control(h, m);
    // A cancel whose read is no longer pending gets nothing here, because the read left the queue
    // together with its own reply.
    case Kind::Cancel:
        // Answered, so that a caller blocked reading its reply wakes.
        if (std::erase_if(h.reads, [&](const PendingRead& r) { return r.id == m.id; }) > 0)
            reply(h, m.id, ERROR_OPERATION_ABORTED);
        return;
    }
}

void Server::open(Handle& h, const Message& m) {
    h.opened = true;
    h.build = m.build;
    DWORD status = ERROR_SUCCESS;
    if (!h.allowed) {
        status = ERROR_ACCESS_DENIED;
    } else if (m.build == Build::NT) {
        auto adapter = adapterByGuid(m.name, &m_watch);
        status = adapter ? attach(h, std::move(adapter)) : ERROR_FILE_NOT_FOUND;
    } else if (!m.name.empty()) {
        status = ERROR_FILE_NOT_FOUND;
    }
    // The media state follows the reply in the same write: the opener reads
    // the reply alone, and finds the state waiting when it first asks.
    queueReply(h, m.id, status);
    if (status == ERROR_SUCCESS) {
        m_servedDevice = true;
        pushMediaState(h, false);
    } else {
        h.closeWhenFlushed = true;
    }
    flush(h);
}

bool Server::serves(const Handle& h, const Adapter& adapter) {
    return !h.dead && h.adapter &&
           (h.adapter->driverKey() == adapter.driverKey() ||
            h.adapter->interfaceIndex() == adapter.interfaceIndex());
}

std::optional<uid_t> Server::servingOtherUser(const Handle& h, const Adapter& adapter) const {
    for (const auto& [fd, other] : m_handles)
        if (other.get() != &h && other->uid != h.uid && serves(*other, adapter))
            return other->uid;
    return std::nullopt;
}

DWORD Server::attach(Handle& h, std::unique_ptr<Adapter> adapter) {
    // One user's exchange at a time: another's handles would see its frames
    // and could send its Logoff.
    if (servingOtherUser(h, *adapter))
        return ERROR_SHARING_VIOLATION;
    // What the kept socket holds came before the handle's own socket is
    // bound: taken now, so that nothing reaches the handle twice.
    if (const auto kept = m_kept.find(adapter->driverKey()); kept != m_kept.end())
        receiveKept(kept->second);
    auto socket = PacketSocket::open(adapter->interfaceIndex());
    if (!socket) {
        const int error = errno;
        log("no packet socket on " + adapter->interfaceName() + ": " + std::strerror(error));
        return errorOfSocketFailure(error);
    }
    watch(socket->fd(), kPacket, EPOLLIN);
    m_packetOwner[socket->fd()] = h.fd;
    h.socket = std::move(socket);
    h.adapter = std::move(adapter);
    h.filter = ndis::kDefaultPacketFilter;
    h.gone = false;
    handKept(h);
    followInterfaces();
    return ERROR_SUCCESS;
}

bool Server::servedByHandle(const Adapter& adapter) const {
    return std::any_of(m_handles.begin(), m_handles.end(),
                       [&](const auto& entry) { return serves(*entry.second, adapter); });
}

void Server::keepAfterStart(StartSent sent) {
    const auto pending = m_announcer.pendingStart(sent.driverKey);
    if (!pending)
        return;
    if (const auto old = m_kept.find(sent.driverKey); old != m_kept.end()) {
        stopReceivingKept(old->second);
        m_kept.erase(old);
    }
    watch(sent.socket->fd(), kKept, EPOLLIN);
    m_kept.emplace(sent.driverKey,
                   Kept{sent.interfaceIndex,
                        AssociationFrames(pending->association, pending->sentAt, sent.station,
                                          sent.bssid),
                        std::move(sent.socket)});
}

void Server::receiveKept(Kept& kept) {
    const auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerWakeup && kept.socket && !kept.frames.done(now); ++i) {
        ReceivedFrame frame;
        const auto outcome = kept.socket->receive(frame);
        if (outcome == PacketSocket::Receive::Empty)
            return;
        if (outcome == PacketSocket::Receive::Failed)
            break;
        kept.frames.offer(std::move(frame), now);
    }
    // Full, out of time, or the interface failed: nothing more to keep.
    stopReceivingKept(kept);
}

void Server::stopReceivingKept(Kept& kept) {
    if (!kept.socket)
        return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, kept.socket->fd(), nullptr);
    kept.socket.reset();
}

void Server::handKept(Handle& h) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        Kept& kept = it->second;
        if (it->first != h.adapter->driverKey() &&
            kept.interfaceIndex != h.adapter->interfaceIndex()) {
            ++it;
            continue;
        }
        if (it->first == h.adapter->driverKey()) {
            auto frames = kept.frames.take(m_announcer.pendingStart(it->first),
                                           AssociationAnnouncer::startable(*h.adapter), now);
            if (!frames.empty())
                log("handing " + std::to_string(frames.size()) + " frame(s) that came after " +
                    "the association's EAPOL-Start on " + h.adapter->interfaceName() +
                    " to the first handle");
            for (auto& frame : frames)
                h.frames.push_back(std::move(frame));
        }
        stopReceivingKept(kept);
        it = m_kept.erase(it);
    }
}

void Server::dropStaleKept() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (it->second.frames.current(m_announcer.pendingStart(it->first), now)) {
            ++it;
            continue;
        }
        stopReceivingKept(it->second);
        it = m_kept.erase(it);
    }
}

void Server::detach(Handle& h, DWORD pendingError) {
    if (h.socket) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, h.socket->fd(), nullptr);
        m_packetOwner.erase(h.socket->fd());
        h.socket.reset();
    }
    h.adapter.reset();
    followInterfaces();
    h.frames.clear();
    // The media state goes ahead of the failed reads: a client that reads
    // their replies and asks next is answered from it, so it must hold by then.
    pushMediaState(h, false);
    while (!h.reads.empty()) {
        const PendingRead read = h.reads.front();
        h.reads.pop_front();
        reply(h, read.id, pendingError);
    }
}

// Checks that the handle has a present adapter, and detaches it if the adapter has vanished. With
// a view pointer it fills in the snapshot and judges by that, so the caller works on the same
// state that was checked.
DWORD Server::usable(Handle& h, AdapterView* view) {
    if (h.gone)
        return ERROR_DEV_NOT_EXIST;
    if (!h.adapter)
        return ERROR_NOT_READY; // a 9x handle not bound yet
    if (view ? !(*view = h.adapter->view()).present : !h.adapter->present())
        return wentAway(h);
    return ERROR_SUCCESS;
}

DWORD Server::wentAway(Handle& h) {
    log("adapter " + h.adapter->driverKey() + " went away");
    h.gone = true; // told with the media state, ahead of the reads' failures
    detach(h, ERROR_DEV_NOT_EXIST);
    flush(h);
    return ERROR_DEV_NOT_EXIST;
}

void Server::control(Handle& h, Message& m) {
    const Action action = routeControl(h.build, m.code);
    switch (action) {
    case Action::OidQuery:
    case Action::OidSet:
    case Action::OidQueryStatistics:
        return oid(h, m, action);
    case Action::Reset:
        return reply(h, m.id, ERROR_SUCCESS);
    case Action::Receive:
        return queueRead(h, m.id, m.capacity);
    case Action::Send:
        if (const DWORD error = sendFrame(h, m.data); error != ERROR_SUCCESS)
            return reply(h, m.id, error);
        return reply(h, m.id, ERROR_SUCCESS);
    case Action::Bind:
        return bind(h, m);
    case Action::Unbind:
        detach(h, ERROR_OPERATION_ABORTED);
        h.gone = false;
        pushMediaState(h, false); // before the reply: it holds once the reply is read
        return reply(h, m.id, ERROR_SUCCESS);
    case Action::NotProvided:
        return reply(h, m.id, ERROR_NOT_SUPPORTED);
    case Action::Invalid:
        return reply(h, m.id, ERROR_INVALID_FUNCTION);
    }
}

void Server::bind(Handle& h, const Message& m) {
    // The instance name: four digits and a NUL, as the adapter object sends it.
    const auto instance = parseInstanceName(m.data);
    if (!instance)
        return reply(h, m.id, ERROR_INVALID_PARAMETER);
    detach(h, ERROR_OPERATION_ABORTED);
    h.gone = false;
    auto adapter = adapterByInstance(*instance, &m_watch);
    const DWORD status = adapter ? attach(h, std::move(adapter)) : ERROR_FILE_NOT_FOUND;
    pushMediaState(h, false); // before the reply: it holds once the reply is read
    reply(h, m.id, status);
}

void Server::oid(Handle& h, const Message& m, Action action) {
    AdapterView view;
    if (const DWORD error = usable(h, &view); error != ERROR_SUCCESS)
        return reply(h, m.id, error);
    const auto request = parseOidRequest(m.data);
    if (!request)
        return reply(h, m.id, ERROR_INVALID_PARAMETER);
    // The 9x build carries the OIDs of that range on 0x80000008 and on no other code.
    if ((action == Action::OidQueryStatistics) != (h.build == Build::Win9x &&
                                                   inStatisticsRange(request->oid)))
        return reply(h, m.id, ERROR_INVALID_PARAMETER);
    if (action == Action::OidSet)
        return reply(h, m.id, applySet(request->oid, request->data, h.filter));
    const OidAnswer answer =
        request->oid == ndis::OID_ORV_ASSOCIATION_START
            ? associationStartAnswer(m_announcer.startLeftToStation(*h.adapter))
            : answerQuery(request->oid, view, h.filter);
    if (answer.error != ERROR_SUCCESS)
        return reply(h, m.id, answer.error);
    if (answer.data.size() > oidAnswerRoom(*request, m.capacity))
        return reply(h, m.id, ERROR_INSUFFICIENT_BUFFER);
    const auto record = oidAnswerRecord(request->oid, answer.data);
    reply(h, m.id, ERROR_SUCCESS, static_cast<std::uint32_t>(record.size()), record);
}

void Server::queueRead(Handle& h, std::uint32_t id, std::uint32_t capacity) {
    if (const DWORD error = usable(h); error != ERROR_SUCCESS)
        return reply(h, id, error);
    if (h.reads.size() >= kMaxPendingReads)
        return reply(h, id, ERROR_NOT_ENOUGH_MEMORY);
    // Queued first and then matched, so a frame that is already waiting completes the read
    // immediately.
    h.reads.push_back({id, capacity});
    deliverFrames(h);
}

DWORD Server::sendFrame(Handle& h, std::span<const std::uint8_t> frame) {
    AdapterView view;
    if (const DWORD error = usable(h, &view); error != ERROR_SUCCESS)
        return error;
    if (frame.size() < kEthernetHeaderSize)
        return ERROR_INVALID_PARAMETER;
    if (!mayBeSentBy(view.station, frame))
        return ERROR_ACCESS_DENIED; // 802.1X from the station only
    if (!view.mediaConnected)
        return ERROR_NETWORK_UNREACHABLE; // frames pass only while associated
    if (!h.sends.take(std::chrono::steady_clock::now()))
        return ERROR_BUSY; // a flood reaches the wire at this rate at most
    const int error = h.socket->send(frame);
    if (error == 0) {
        m_announcer.stationSent(*h.adapter);
        spinForTheAnswer(authenticatorAnswerSpin());
        return ERROR_SUCCESS;
    }
    if (error == EMSGSIZE)
        return ERROR_INVALID_PARAMETER;
    if (error == ENETDOWN || error == ENXIO || error == ENODEV)
        return interfaceFailed(h, error);
    return ERROR_GEN_FAILURE;
}

DWORD Server::interfaceFailed(Handle& h, int error) {
    // The interface went down under the socket (a link down, a suspend, a
    // driver reset): the socket stays bound to it and receives again once it
    // is up, so the handle lives on; only an interface that is gone ends it.
    if (error == ENETDOWN && h.adapter->usable()) {
        log("the link of " + h.adapter->interfaceName() +
            " is down: frames pass again once it is up");
        return ERROR_NETWORK_UNREACHABLE;
    }
    return wentAway(h);
}

void Server::receiveFrames(Handle& h) {
    if (!h.socket)
        return;
    std::optional<AdapterView> view; // taken with the first frame, for all of them
    for (int i = 0; i < kFramesPerWakeup && h.socket; ++i) {
        ReceivedFrame frame;
        const auto outcome = h.socket->receive(frame);
        if (outcome == PacketSocket::Receive::Empty)
            break;
        if (outcome == PacketSocket::Receive::Failed) {
            if (interfaceFailed(h, errno) == ERROR_DEV_NOT_EXIST)
                return;
            break; // the link is down; what was read before stays
        }
        if (!view)
            view = h.adapter->view();
        if (!view->mediaConnected || !isEapolFrame(frame.bytes) ||
            !passesFilter(h.filter, view->station, frame.bytes))
            continue;
        h.frames.push_back(std::move(frame));
        if (h.frames.size() > kMaxQueuedFrames)
            h.frames.pop_front();
        // Handed over at once: a reader waiting for it need not wait for the
        // look that finds the socket empty.
        deliverFrames(h, &*view);
    }
}

void Server::deliverFrames(Handle& h, const AdapterView* view) {
    std::optional<OidAnswer> bssid; // asked once for all
    while (!h.reads.empty() && !h.frames.empty()) {
        const PendingRead read = h.reads.front();
        h.reads.pop_front();
        const ReceivedFrame frame = std::move(h.frames.front());
        h.frames.pop_front();
        // The BSSID a supplicant asks for next, to tell whether the frame is
        // from its access point: sent with the frame, in the same write.
        if (!bssid && h.adapter)
            bssid = answerQuery(ndis::OID_802_11_BSSID, view ? *view : h.adapter->view(),
                                h.filter);
        if (bssid) {
            Message answer;
            answer.kind = Kind::Answer;
            answer.id = read.id;
            answer.oid = ndis::OID_802_11_BSSID;
            answer.status = bssid->error;
            answer.data = bssid->data;
            queue(h, answer);
        }
        // Truncated to the reader's room; the information is the frame's full size.
        const std::size_t kept = std::min<std::size_t>(frame.bytes.size(), read.capacity);
        reply(h, read.id, ERROR_SUCCESS, static_cast<std::uint32_t>(frame.fullSize),
              std::span(frame.bytes).first(kept));
        spinForTheAnswer(clientAnswerSpin());
    }
}

void Server::spinForTheAnswer(std::chrono::microseconds spin) {
    if (spin.count() > 0)
        m_spinUntil = std::max(m_spinUntil, std::chrono::steady_clock::now() + spin);
}

void Server::look() {
    if (!m_watch.watchingHive() && m_root >= 0 && m_watch.watchHive(m_root))
        log("watching the hive again");
    std::vector<StartSent> unserved;
    m_announcer.poll([&](const Adapter& adapter, std::span<const std::uint8_t> frame) {
        auto socket = PacketSocket::open(adapter.interfaceIndex());
        const int error = socket ? socket->send(frame) : errno;
        log(error == 0 ? "EAPOL-Start sent on " + adapter.interfaceName()
                       : "cannot send EAPOL-Start on " + adapter.interfaceName() + ": " +
                             std::strerror(error));
        // With a handle open, its own socket receives the answer.
        if (error == 0 && !servedByHandle(adapter))
            unserved.push_back({adapter.driverKey(), adapter.interfaceIndex(), adapter.station(),
                                adapter.link().bssid, std::move(socket)});
        return error == 0;
    });
    for (StartSent& sent : unserved)
        keepAfterStart(std::move(sent));
    dropStaleKept();
    bool changingByItself = m_announcer.associating();
    for (auto& [fd, handle] : m_handles) {
        if (handle->dead || !handle->opened)
            continue;
        if (!handle->gone && handle->adapter && !handle->adapter->usable())
            wentAway(*handle);
        pushMediaState(*handle);
        changingByItself = changingByItself || (handle->adapter && handle->adapter->associating());
    }
    scheduleLooks(changingByItself);
}

void Server::followInterfaces() {
    std::vector<int> indexes;
    for (const auto& [fd, handle] : m_handles)
        if (!handle->dead && handle->adapter)
            indexes.push_back(handle->adapter->interfaceIndex());
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    m_watch.followInterfaces(indexes);
}

bool Server::servesInterface(int index, std::string_view name) const {
    return std::any_of(m_handles.begin(), m_handles.end(), [&](const auto& entry) {
        const Adapter* adapter = entry.second->adapter.get();
        return adapter && (adapter->interfaceIndex() == index || adapter->interfaceName() == name);
    });
}

void Server::pushMediaState(Handle& h, bool flushNow) {
    // What a media-connect query would be answered now, told only when it
    // changed, so that a client answers its own queries (the tray asks twice
    // a second) without a round trip.
    OidAnswer answer;
    if (h.gone)
        answer.error = ERROR_DEV_NOT_EXIST;
    else if (!h.adapter)
        answer.error = ERROR_NOT_READY;
    else
        answer = answerQuery(ndis::OID_GEN_MEDIA_CONNECT_STATUS, h.adapter->view(), h.filter);
    if (h.pushedMedia && h.pushedMedia->error == answer.error && h.pushedMedia->data == answer.data)
        return;
    Message pushed;
    pushed.kind = Kind::Answer;
    pushed.id = kPushedAnswer;
    pushed.oid = ndis::OID_GEN_MEDIA_CONNECT_STATUS;
    pushed.status = answer.error;
    pushed.data = answer.data;
    h.pushedMedia = std::move(answer);
    queue(h, pushed);
    if (flushNow)
        flush(h);
}

void Server::scheduleLooks(bool changingByItself) {
    long everyMs = kSlowLookMs;
    if (changingByItself || !m_watch.watchingHive() || !m_watch.watchingInterfaces())
        everyMs = kLookWhileChangingMs;
    else if (m_unloadWithLastHandle && !m_servedDevice)
        everyMs = kGraceLookMs;
    if (everyMs == m_lookEveryMs)
        return;
    m_lookEveryMs = everyMs;
    itimerspec every{};
    every.it_interval.tv_sec = everyMs / 1000;
    every.it_interval.tv_nsec = everyMs % 1000 * 1000000L;
    every.it_value = every.it_interval;
    ::timerfd_settime(m_timer, 0, &every, nullptr);
}

void Server::reply(Handle& h, std::uint32_t id, DWORD status, std::uint32_t information,
                   std::span<const std::uint8_t> data) {
    queueReply(h, id, status, information, data);
    flush(h);
}

void Server::queueReply(Handle& h, std::uint32_t id, DWORD status, std::uint32_t information,
                        std::span<const std::uint8_t> data) {
    if (h.dead)
        return;
    Message m;
    m.kind = Kind::Reply;
    m.id = id;
    m.status = status;
    m.information = information;
    m.data.assign(data.begin(), data.end());
    queue(h, m);
}

// Appends without sending, so that several messages can leave in one write.
void Server::queue(Handle& h, const Message& message) {
    if (h.dead)
        return;
    const auto bytes = encode(message);
    h.output.insert(h.output.end(), bytes.begin(), bytes.end());
}

// Sends as much as the socket takes without blocking and keeps the rest for the next EPOLLOUT,
// which rewatch() requests while output remains.
void Server::flush(Handle& h) {
    if (h.dead)
        return;
    std::size_t sent = 0;
    while (sent < h.output.size()) {
        const ssize_t n = ::send(h.fd, h.output.data() + sent, h.output.size() - sent,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return drop(h); // the client is gone
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    // Only the part sent goes: if 300 of 1000 bytes were taken, the other 700 move to the front.
    h.output.erase(h.output.begin(), h.output.begin() + static_cast<std::ptrdiff_t>(sent));
    if (h.output.size() > kMaxOutput)
        return drop(h);
    rewatch(h);
    if (h.output.empty() && h.closeWhenFlushed)
        drop(h);
}

void Server::drop(Handle& h) {
    if (h.dead)
        return;
    h.dead = true;
    if (h.heldUntil) {
        h.heldUntil.reset();
        --m_heldBack;
    }
    if (h.socket) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, h.socket->fd(), nullptr);
        m_packetOwner.erase(h.socket->fd());
        h.socket.reset();
    }
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, h.fd, nullptr);
    m_dropped.push_back(h.fd);
}

void Server::closeDropped() {
    // Closed only between rounds of events, so that no descriptor number is
    // reused while events for the old one may still be waiting in this round.
    for (const int fd : m_dropped) {
        m_handles.erase(fd);
        ::close(fd);
    }
    if (!m_dropped.empty())
        followInterfaces();
    m_dropped.clear();
}

} // namespace orv::lanvox
