#include "platform/lanvox_device.h"

#include "platform/device_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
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

// A stream socket may take only part of the bytes, so this goes on from where the last send
// stopped. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, which would
// end the process.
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

// A result of 0 means the peer closed and counts as failure, even after part of the data. A size
// of 0 succeeds without touching the socket, so a message with an empty body passes.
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
    // Reads exactly the header and the body it announces, nothing beyond. Bytes of a following
    // message stay in the socket for m_inbox, which starts with an empty stream.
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

// Zero seconds removes the limit. The limit holds for each single send or recv; one that runs out
// fails with EAGAIN, which sendAll and receiveAll report as failure.
void setTimeouts(int fd, int seconds) {
    timeval limit{};
    limit.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A connected socket to the service, or -1 with error set.
int connectToService(DWORD& error) {
    const std::string path = socketPath().string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its NUL: with a sun_path of 108 bytes, 107 characters fit and 108 do
    // not.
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
    device->m_reader = std::thread([raw = device.get()] { raw->readReplies(); });
    error = ERROR_SUCCESS;
    return device;
}

Device::Device(Build build, bool overlapped, int fd)
    : m_build(build), m_overlapped(overlapped), m_fd(fd) {}

Device::~Device() {
    ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable())
        m_reader.join();
    ::close(m_fd);
}

// m_signalled is guarded by the wait lock, not by m_mutex, so it is changed through
// changeSignalState.
void Device::setSignal(bool signalled) {
    changeSignalState([this, signalled] { m_signalled = signalled; });
}

// m_sendMutex keeps messages of several threads from mixing on the stream. Call this without
// m_mutex: a send that blocks would otherwise keep the reader from completing replies.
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

std::uint32_t Device::file(const Request& request, const void* key, std::shared_ptr<Event> event) {
    // Ids wrap after 0xFFFFFFFF. Zero is skipped, and so is an id still in m_pending, as its reply
    // would complete the wrong request.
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
    setSignal(true);
    if (pending.event)
        pending.event->set();
    m_changed.notify_all();
}

// Ids ascend in the map, so the oldest go first, save after a wrap: with 66 done and keep at 64,
// two are dropped. Entries without a key belong to a blocking call that still has to read them, so
// they are neither counted nor erased.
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
    std::uint32_t id;
    {
        std::lock_guard lock(m_mutex);
        if (m_unusable)
            return {m_unusableError, 0};
        id = file(request, nullptr, nullptr);
    }
    request.message.id = id;
    if (!send(request.message)) {
        std::lock_guard lock(m_mutex);
        complete(id, {ERROR_DEV_NOT_EXIST, 0}, nullptr);
    }
    // Read replies until ours is among them (another reader may take it first).
    std::unique_lock reading(m_readMutex);
    for (;;) {
        std::optional<Completion> completion;
        {
            std::lock_guard lock(m_mutex);
            if (const auto it = m_pending.find(id); it->second.done) {
                completion = it->second.completion;
                m_pending.erase(it);
            }
        }
        if (completion) {
            // Leave no whole reply behind: the reply thread waits for new bytes only.
            if (!drainInbox())
                connectionEnded();
            return *completion;
        }
        if (!readOne())
            connectionEnded();
    }
}

DWORD Device::start(Request request, const void* key, std::shared_ptr<Event> event) {
    std::uint32_t id;
    {
        std::lock_guard lock(m_mutex);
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
        if (event)
            event->reset();
        id = file(request, key, std::move(event));
    }
    request.message.id = id;
    if (send(request.message))
        return ERROR_IO_PENDING;
    std::lock_guard lock(m_mutex);
    m_pending.erase(id);
    m_byKey.erase(key);
    return ERROR_DEV_NOT_EXIST;
}

Device::Lookup Device::collect(const void* key, Completion& completion) {
    std::lock_guard lock(m_mutex);
    const auto found = m_byKey.find(key);
    if (found == m_byKey.end())
        return Lookup::Unknown;
    const auto it = m_pending.find(found->second);
    if (!it->second.done)
        return Lookup::Pending;
    completion = it->second.completion;
    m_pending.erase(it);
    m_byKey.erase(found);
    return Lookup::Done;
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
    }
    for (const std::uint32_t id : cancelled) {
        Message cancel;
        cancel.kind = Kind::Cancel;
        cancel.id = id;
        send(cancel);
    }
}

bool Device::serviceLost() {
    std::lock_guard lock(m_mutex);
    return m_unusable && m_unusableError == static_cast<DWORD>(ERROR_DEV_NOT_EXIST);
}

void Device::lastHandleClosed() {
    cancelAll();
    {
        std::lock_guard lock(m_mutex);
        // Set before the shutdown, so that endConnection finds an error in place and keeps it.
        m_unusable = true;
        m_unusableError = ERROR_INVALID_HANDLE;
    }
    ::shutdown(m_fd, SHUT_RDWR);
}

bool Device::readOne() {
    for (;;) {
        if (auto message = m_inbox.next()) {
            if (message->kind != Kind::Reply)
                return false;
            std::lock_guard lock(m_mutex);
            complete(message->id, {message->status, message->information}, &message->data);
            return true;
        }
        if (m_inbox.broken())
            return false;
        std::array<std::uint8_t, 16384> chunk;
        const ssize_t n = ::recv(m_fd, chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_inbox.feed(std::span(chunk.data(), static_cast<std::size_t>(n)));
    }
}

bool Device::drainInbox() {
    while (auto message = m_inbox.next()) {
        if (message->kind != Kind::Reply)
            return false;
        std::lock_guard lock(m_mutex);
        complete(message->id, {message->status, message->information}, &message->data);
    }
    return !m_inbox.broken();
}

void Device::connectionEnded() {
    // The service went away (or the handle was closed): nothing will answer.
    ::shutdown(m_fd, SHUT_RDWR);
    std::lock_guard lock(m_mutex);
    if (!m_unusable) {
        m_unusable = true;
        m_unusableError = ERROR_DEV_NOT_EXIST;
    }
    for (auto& [id, pending] : m_pending) {
        if (!pending.done)
            complete(id, {ERROR_DEV_NOT_EXIST, 0}, nullptr);
    }
}

void Device::readReplies() {
    for (;;) {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
            break;
        std::lock_guard reading(m_readMutex);
        if (m_inbox.buffered() > 0) { // the rest of a reply a caller began to read
            if (!readOne() || !drainInbox())
                break;
            continue;
        }
        // A blocking caller may have taken what woke us.
        std::uint8_t first;
        const ssize_t n = ::recv(m_fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        // One read may bring several replies: complete them all before
        // waiting for new bytes.
        if (n <= 0 || !readOne() || !drainInbox())
            break;
    }
    connectionEnded();
}

} // namespace orv::lanvox
