#include "platform/lanvox/lanvox_device.h"

#include "platform/lanvox/burst_spin.h"
#include "platform/lanvox/device_io.h"
#include "platform/lanvox/lanvox_controls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace orv::lanvox {

namespace {

// Completed overlapped requests nobody collected are forgotten beyond this.
constexpr std::size_t kKeepDone = 64;
// How long opening waits for the service's answer.
constexpr int kOpenTimeoutSeconds = 10;

bool sendsAFrame(Build build, const Message& m) {
    return m.kind == Kind::Write ||
           (m.kind == Kind::Control && routeControl(build, m.code) == Action::Send);
}

bool sendAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, std::uint8_t* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, into + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// One whole message from a blocking socket; nothing on a closed connection
// or a message that breaks the rules.
std::optional<Message> receiveMessage(int fd) {
    std::array<std::uint8_t, kHeaderSize> header;
    if (!receiveAll(fd, header.data(), header.size()))
        return std::nullopt;
    const auto bodySize = bodySizeFromHeader(header);
    if (!bodySize)
        return std::nullopt;
    std::vector<std::uint8_t> body(*bodySize);
    if (!receiveAll(fd, body.data(), body.size()))
        return std::nullopt;
    return decode(header, body);
}

void setTimeouts(int fd, int seconds) {
    timeval limit{};
    limit.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Why a folder on the way to the service's socket could be changed by
// someone else than its owner (who then could rename it and serve a socket
// of their own in its place), or "": a directory, not a link, writable by
// its owner alone. Its owner comes back in `owner`.
std::string folderProblem(const std::filesystem::path& dir, uid_t& owner) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0)
        return std::string("cannot look at it: ") + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return "it is not a directory";
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return "others than its owner may change it (mode " +
               std::to_string((info.st_mode >> 6) & 7) + std::to_string((info.st_mode >> 3) & 7) +
               std::to_string(info.st_mode & 7) + ")";
    owner = info.st_uid;
    return {};
}

// Whether the socket's folders and its server are the service's: neither the
// machine root nor the socket's folder can be changed by anyone but its
// owner (root, this user or the service's account, whoever made the root),
// and the peer is root or the account that owns the socket's folder. "" when
// they are, otherwise why not.
std::string serviceProblem(int fd) {
    const std::filesystem::path dir = socketDirectory();
    uid_t rootOwner = 0, serviceAccount = 0;
    if (std::string problem = folderProblem(dir.parent_path(), rootOwner); !problem.empty())
        return "the machine root " + dir.parent_path().string() + ": " + problem;
    if (std::string problem = folderProblem(dir, serviceAccount); !problem.empty())
        return "the socket's folder " + dir.string() + ": " + problem;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return std::string("cannot learn who serves it: ") + std::strerror(errno);
    if (peer.uid != 0 && peer.uid != serviceAccount)
        return "it is served by uid " + std::to_string(peer.uid) + " (process " +
               std::to_string(peer.pid) + "), not by root or the owner of " + dir.string() +
               " (uid " + std::to_string(serviceAccount) + ")";
    return {};
}

// A connected socket to the service, or -1 with error set.
int connectToService(DWORD& error) {
    const std::string path = socketPath().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = ERROR_FILE_NOT_FOUND;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return -1;
    }
    int status;
    do
        status = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (status != 0 && errno == EINTR);
    if (status != 0) {
        // No socket, or nobody listening: the driver is not loaded, and its
        // device names do not exist.
        error = errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        ::close(fd);
        return -1;
    }
    if (const std::string problem = serviceProblem(fd); !problem.empty()) {
        std::fprintf(stderr, "refusing the packet service's socket %s: %s\n", path.c_str(),
                     problem.c_str());
        error = ERROR_ACCESS_DENIED;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::shared_ptr<Device> Device::open(Build build, const std::string& name, bool overlapped,
                                     DWORD& error) {
    const int fd = connectToService(error);
    if (fd < 0)
        return nullptr;
    setTimeouts(fd, kOpenTimeoutSeconds);
    Message request;
    request.kind = Kind::Open;
    request.build = build;
    request.name = name;
    const auto bytes = encode(request);
    std::optional<Message> reply;
    if (!bytes.empty() && sendAll(fd, bytes))
        reply = receiveMessage(fd);
    if (!reply || reply->kind != Kind::Reply || reply->status != ERROR_SUCCESS) {
        error = bytes.empty()                         ? ERROR_FILE_NOT_FOUND
                : reply && reply->kind == Kind::Reply ? reply->status
                                                      : ERROR_FILE_NOT_FOUND;
        ::close(fd);
        return nullptr;
    }
    setTimeouts(fd, 0);
    auto device = std::make_shared<Device>(build, overlapped, fd);
    if (device->m_interrupt < 0) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr; // closes the connection
    }
    device->m_completions = std::thread([raw = device.get()] { raw->runCompletions(); });
    error = ERROR_SUCCESS;
    return device;
}

Device::Device(Build build, bool overlapped, int fd)
    : m_build(build), m_overlapped(overlapped), m_fd(fd),
      m_interrupt(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Device::~Device() {
    ::shutdown(m_fd, SHUT_RDWR);
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_backgroundTurn.notify_all();
    interruptReader();
    if (m_completions.joinable())
        m_completions.join();
    ::close(m_fd);
    if (m_interrupt >= 0)
        ::close(m_interrupt);
}

void Device::setSignal(bool signalled) {
    changeSignalState([this, signalled] { m_signalled = signalled; });
}

bool Device::send(const Message& message) {
    const auto bytes = encode(message);
    if (bytes.empty())
        return false;
    std::lock_guard lock(m_sendMutex);
    if (sendAll(m_fd, bytes))
        return true;
    // A message cut short leaves the stream unusable.
    ::shutdown(m_fd, SHUT_RDWR);
    return false;
}

Device::Answered Device::answered(const AnswerAhead& answer, const OidRequest& query,
                                  std::uint32_t capacity) {
    if (answer.status != ERROR_SUCCESS)
        return {{answer.status, 0}, {}};
    if (answer.data.size() > oidAnswerRoom(query, capacity))
        return {{static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), 0}, {}};
    auto record = oidAnswerRecord(query.oid, answer.data);
    const auto size = static_cast<DWORD>(record.size());
    return {{ERROR_SUCCESS, size}, std::move(record)};
}

std::optional<Device::Answered> Device::answerAhead(std::unique_lock<std::mutex>& lock,
                                                    const Request& request) {
    const Message& m = request.message;
    const bool read = m.kind == Kind::Read ||
                      (m.kind == Kind::Control && routeControl(m_build, m.code) == Action::Receive);
    if (read) {
        m_answersAhead.clear(); // they belong to the frame before this one
        return std::nullopt;
    }
    if ((m_answersAhead.empty() && m_pushed.empty()) || m.kind != Kind::Control)
        return std::nullopt;
    const Action action = routeControl(m_build, m.code);
    if (action != Action::OidQuery && action != Action::OidQueryStatistics)
        return std::nullopt;
    // Anything the service would refuse, it refuses itself.
    const auto query = parseOidRequest(m.data);
    if (!query || (action == Action::OidQueryStatistics) !=
                      (m_build == Build::Win9x && inStatisticsRange(query->oid)))
        return std::nullopt;
    if (const auto found = m_answersAhead.find(query->oid);
        found != m_answersAhead.end() && action == Action::OidQuery) {
        const AnswerAhead answer = std::move(found->second);
        m_answersAhead.erase(found); // once: a later query asks the adapter again
        return answered(answer, *query, m.capacity);
    }
    // What the service told unasked stands until it tells otherwise: what
    // has arrived is taken first.
    if (!m_pushed.contains(query->oid))
        return std::nullopt;
    catchUp(lock);
    if (m_unusable)
        return Answered{{m_unusableError, 0}, {}};
    const auto found = m_pushed.find(query->oid);
    if (found == m_pushed.end())
        return std::nullopt;
    return answered(found->second, *query, m.capacity);
}

std::uint32_t Device::file(const Request& request, const void* key, std::shared_ptr<Event> event) {
    std::uint32_t id = m_nextId.fetch_add(1);
    while (id == 0 || m_pending.contains(id))
        id = m_nextId.fetch_add(1);
    Pending pending;
    pending.out = request.out;
    pending.outCapacity = request.outCapacity;
    pending.key = key;
    pending.event = std::move(event);
    m_pending.emplace(id, std::move(pending));
    if (key)
        m_byKey[key] = id;
    return id;
}

void Device::complete(std::uint32_t id, Completion completion,
                      const std::vector<std::uint8_t>* data) {
    const auto it = m_pending.find(id);
    if (it == m_pending.end() || it->second.done)
        return; // cancelled before the reply came, or not ours
    Pending& pending = it->second;
    if (data && pending.out) {
        const std::size_t n = std::min<std::size_t>(data->size(), pending.outCapacity);
        std::copy_n(data->begin(), n, pending.out);
    }
    pending.done = true;
    pending.completion = completion;
    // The service fails every request of a gone adapter so, until a 9x
    // handle is bound anew.
    if (completion.error != static_cast<DWORD>(ERROR_OPERATION_ABORTED))
        m_adapterGone = completion.error == static_cast<DWORD>(ERROR_DEV_NOT_EXIST);
    if (completion.error == ERROR_SUCCESS && !pending.answersAhead.empty())
        m_answersAhead = std::move(pending.answersAhead); // it delivered a frame
    setSignal(true);
    if (pending.event)
        pending.event->set();
    m_changed.notify_all();
}

void Device::forgetDone(std::size_t keep) {
    std::size_t done = 0;
    for (const auto& [id, pending] : m_pending)
        done += pending.done && pending.key ? 1 : 0;
    for (auto it = m_pending.begin(); it != m_pending.end() && done > keep;) {
        if (it->second.done && it->second.key) {
            m_byKey.erase(it->second.key);
            it = m_pending.erase(it);
            --done;
        } else {
            ++it;
        }
    }
}

Completion Device::call(Request request) {
    std::unique_lock lock(m_mutex);
    if (m_unusable)
        return {m_unusableError, 0};
    if (auto answered = answerAhead(lock, request)) {
        if (request.out)
            std::copy_n(answered->data.begin(),
                        std::min<std::size_t>(answered->data.size(), request.outCapacity),
                        request.out);
        return answered->completion;
    }
    const std::uint32_t id = file(request, nullptr, nullptr);
    // Counted as waiting before the request leaves, so that the completion
    // thread hands over the reading turn while the service works on it.
    ++m_waiters;
    if (m_backgroundReading)
        interruptReader();
    lock.unlock();
    request.message.id = id;
    const bool sent = send(request.message);
    if (sent && sendsAFrame(m_build, request.message))
        spinForTheAnswer();
    lock.lock();
    --m_waiters;
    if (!sent)
        complete(id, {ERROR_DEV_NOT_EXIST, 0}, nullptr);
    waitFor(lock, id, std::nullopt, nullptr);
    const auto it = m_pending.find(id);
    const Completion completion = it->second.completion;
    m_pending.erase(it);
    return completion;
}

DWORD Device::start(Request request, const void* key, std::shared_ptr<Event> event) {
    std::uint32_t id;
    {
        std::unique_lock lock(m_mutex);
        if (m_unusable)
            return m_unusableError;
        if (const auto found = m_byKey.find(key); found != m_byKey.end()) {
            if (!m_pending.at(found->second).done)
                return ERROR_INVALID_PARAMETER; // one request per OVERLAPPED at a time
            m_pending.erase(found->second);
            m_byKey.erase(found);
        }
        forgetDone(kKeepDone);
        setSignal(false);
        if (event) {
            event->reset();
            event->setSignaller(weak_from_this());
        }
        id = file(request, key, std::move(event));
        if (auto answered = answerAhead(lock, request)) {
            complete(id, answered->completion, &answered->data);
            return ERROR_IO_PENDING;
        }
    }
    request.message.id = id;
    if (send(request.message)) {
        if (sendsAFrame(m_build, request.message))
            spinForTheAnswer();
        return ERROR_IO_PENDING;
    }
    std::lock_guard lock(m_mutex);
    m_pending.erase(id);
    m_byKey.erase(key);
    return ERROR_DEV_NOT_EXIST;
}

Device::Lookup Device::collect(const void* key, Completion& completion) {
    std::unique_lock lock(m_mutex);
    auto found = m_byKey.find(key);
    if (found == m_byKey.end())
        return Lookup::Unknown;
    if (!m_pending.at(found->second).done && !m_reading && !m_ended) {
        readingTurn(lock, Clock::now(), false); // what has arrived, without waiting
        found = m_byKey.find(key);
        if (found == m_byKey.end())
            return Lookup::Unknown;
    }
    const auto it = m_pending.find(found->second);
    if (!it->second.done)
        return Lookup::Pending;
    completion = it->second.completion;
    m_pending.erase(it);
    m_byKey.erase(found);
    return Lookup::Done;
}

Device::Lookup Device::await(const void* key, const std::shared_ptr<WaitableObject>& event,
                             DWORD ms, Completion& completion) {
    const Lookup now = collect(key, completion);
    if (now != Lookup::Pending || ms == 0)
        return now;
    std::optional<Clock::time_point> deadline;
    if (ms != INFINITE)
        deadline = Clock::now() + std::chrono::milliseconds(ms);
    // A signal of the event from elsewhere ends the wait, as it would end a
    // wait on the event; the completion's own signal is taken with it.
    std::optional<WaitableObject::Watch> watch;
    if (event)
        watch.emplace(event, [this] { interruptReader(); });
    {
        std::unique_lock lock(m_mutex);
        const auto found = m_byKey.find(key);
        if (found == m_byKey.end())
            return Lookup::Unknown; // collected meanwhile by another thread
        const std::uint32_t id = found->second;
        bool signalled = false;
        waitFor(lock, id, deadline, [&] { return signalled = watch && watch->take(); });
        if (!m_pending.at(id).done)
            return signalled ? Lookup::Pending : Lookup::TimedOut;
        if (watch)
            watch->take();
    }
    return collect(key, completion);
}

void Device::cancelAll() {
    std::vector<std::uint32_t> cancelled;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, pending] : m_pending) {
            if (!pending.done)
                cancelled.push_back(id);
        }
        for (const std::uint32_t id : cancelled)
            complete(id, {ERROR_OPERATION_ABORTED, 0}, nullptr);
        if (!cancelled.empty() && m_reading)
            interruptReader(); // it may be waiting for one of them
    }
    for (const std::uint32_t id : cancelled) {
        Message cancel;
        cancel.kind = Kind::Cancel;
        cancel.id = id;
        send(cancel);
    }
}

bool Device::serviceLost() {
    std::unique_lock lock(m_mutex);
    // With nothing pending nobody reads: look whether the connection ended.
    if (!m_reading && !m_ended)
        readingTurn(lock, Clock::now(), false);
    return m_unusable && m_unusableError == static_cast<DWORD>(ERROR_DEV_NOT_EXIST);
}

void Device::catchUp(std::unique_lock<std::mutex>& lock) {
    // A thread holding the reading turn takes what arrives as it arrives;
    // otherwise what has arrived is read now, without waiting.
    if (!m_reading && !m_ended)
        readingTurn(lock, Clock::now(), false);
}

bool Device::ended() {
    if (serviceLost())
        return true;
    std::lock_guard lock(m_mutex);
    return m_adapterGone;
}

void Device::lastHandleClosed() {
    cancelAll();
    {
        std::lock_guard lock(m_mutex);
        m_unusable = true;
        m_unusableError = ERROR_INVALID_HANDLE;
    }
    ::shutdown(m_fd, SHUT_RDWR);
}

void Device::waitFor(std::unique_lock<std::mutex>& lock, std::uint32_t id,
                     std::optional<Clock::time_point> deadline, const std::function<bool()>& stop) {
    ++m_waiters;
    if (m_backgroundReading)
        interruptReader();
    for (;;) {
        if (m_pending.at(id).done || (stop && stop()))
            break;
        if (deadline && Clock::now() >= *deadline)
            break;
        if (!m_reading && !m_ended)
            readingTurn(lock, deadline, false);
        else if (deadline)
            m_changed.wait_until(lock, *deadline);
        else
            m_changed.wait(lock);
    }
    --m_waiters;
    if (backgroundMayRead())
        m_backgroundTurn.notify_one(); // others wait on their events
}

void Device::readingTurn(std::unique_lock<std::mutex>& lock,
                         std::optional<Clock::time_point> deadline, bool background) {
    m_reading = true;
    m_backgroundReading = background;
    m_readingThread = std::this_thread::get_id();
    lock.unlock();
    int timeoutMs = -1;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        timeoutMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
    }
    const bool alive = readAvailable(timeoutMs);
    lock.lock();
    m_readingThread = std::thread::id();
    m_reading = false;
    m_backgroundReading = false;
    if (!alive)
        endConnection();
    // The turn is free: a waiting thread takes it, or else the completion thread.
    m_changed.notify_all();
    if (!background && backgroundMayRead())
        m_backgroundTurn.notify_one();
}

bool Device::backgroundMayRead() const {
    return m_eventWaiters > 0 && m_waiters == 0 && !m_reading && !m_ended &&
           std::any_of(m_pending.begin(), m_pending.end(),
                       [](const auto& entry) { return !entry.second.done; });
}

void Device::runCompletions() {
    std::unique_lock lock(m_mutex);
    while (!m_ended) {
        if (backgroundMayRead())
            readingTurn(lock, std::nullopt, true);
        else
            m_backgroundTurn.wait(lock);
    }
}

void Device::eventWaitBegins() {
    std::lock_guard lock(m_mutex);
    ++m_eventWaiters;
    if (backgroundMayRead())
        m_backgroundTurn.notify_one();
}

std::function<void()> Device::waitBegins() {
    eventWaitBegins();
    return [self = shared_from_this()] { self->eventWaitEnds(); };
}

void Device::eventWaitEnds() {
    std::lock_guard lock(m_mutex);
    if (--m_eventWaiters == 0 && m_backgroundReading)
        interruptReader(); // nobody left to read for
}

bool Device::readAvailable(int timeoutMs) {
    std::array<pollfd, 2> ready{{{m_fd, POLLIN, 0}, {m_interrupt, POLLIN, 0}}};
    // Right after a frame of this handle went out, the answer is likely soon
    // (burst_spin.h): it is looked for without sleeping for a while.
    int n = 0;
    while (timeoutMs != 0 && Clock::now().time_since_epoch().count() < m_spinUntil.load()) {
        n = ::poll(ready.data(), ready.size(), 0);
        if (n != 0)
            break;
        sched_yield(); // whoever else needs the processor has it first
    }
    if (n == 0)
        n = ::poll(ready.data(), ready.size(), timeoutMs);
    if (n < 0)
        return errno == EINTR;
    if (ready[1].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t drained = ::read(m_interrupt, &count, sizeof count);
    }
    if (ready[0].revents == 0)
        return true;
    std::array<std::uint8_t, 16384> chunk;
    const ssize_t got = ::recv(m_fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (got <= 0)
        return false;
    m_inbox.feed(std::span(chunk.data(), static_cast<std::size_t>(got)));
    // One read may bring several replies: complete them all.
    while (auto message = m_inbox.next()) {
        std::lock_guard lock(m_mutex);
        if (message->kind == Kind::Answer && message->id == kPushedAnswer) {
            // The media state told at each change says so too when the adapter went away.
            m_adapterGone = message->status == static_cast<DWORD>(ERROR_DEV_NOT_EXIST);
            m_pushed[message->oid] = {message->status, std::move(message->data)};
            continue;
        }
        if (message->kind == Kind::Answer) {
            // Kept with the read it belongs to, if that still waits for its frame.
            const auto it = m_pending.find(message->id);
            if (it != m_pending.end() && !it->second.done)
                it->second.answersAhead[message->oid] = {message->status, std::move(message->data)};
            continue;
        }
        if (message->kind != Kind::Reply)
            return false;
        complete(message->id, {message->status, message->information}, &message->data);
    }
    return !m_inbox.broken();
}

void Device::spinForTheAnswer() {
    if (const auto spin = authenticatorAnswerSpin(); spin.count() > 0)
        m_spinUntil = (Clock::now() + spin).time_since_epoch().count();
}

void Device::interruptReader() {
    // The reading thread itself (completing a request of its own) is awake.
    if (m_readingThread.load() == std::this_thread::get_id())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_interrupt, &one, sizeof one);
}

void Device::endConnection() {
    // The service went away (or the handle was closed): nothing will answer.
    ::shutdown(m_fd, SHUT_RDWR);
    m_ended = true;
    if (!m_unusable) {
        m_unusable = true;
        m_unusableError = ERROR_DEV_NOT_EXIST;
    }
    for (auto& [id, pending] : m_pending) {
        if (!pending.done)
            complete(id, {ERROR_DEV_NOT_EXIST, 0}, nullptr);
    }
    m_backgroundTurn.notify_all();
}

} // namespace orv::lanvox
