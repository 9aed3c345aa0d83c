// The Lanvox service as a process: which device names open and which do not,
// what an unbound or wrong-build handle answers, that malformed messages end
// only the connection that sent them, and that no client can exhaust it
// (connections beyond the cap, a client that never reads its replies). The
// device calls run in this process; the adapters are bound to the loopback
// interface.
#include "lanvox/server.h"
#include "platform/lanvox/device_io.h"
#include "platform/lanvox/lanvox_wire.h"
#include "platform/win32/events.h"
#include "platform/win32/reg_key.h"
#include "tests/support/eventually.h"
#include "tests/support/lanvox_support.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"
#include "tools/device_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kUnknownGuid = "{00000000-1111-2222-3333-444444444444}";

struct Installed {
    std::string guid;
    std::string instance;
};

Installed install(const std::string& name, void (*adjust)(orv::devinstall::InstallRequest&)) {
    orv::devinstall::InstallRequest request = orv::test::loopbackAdapter(name);
    adjust(request);
    orv::vadapter::DeviceEntry entry;
    EXPECT_TRUE(orv::devinstall::install(request, &entry));
    return {orv::RegKey::open(HKEY_LOCAL_MACHINE, entry.driverKeyPath())
                .string("NetCfgInstanceId")
                .value_or(""),
            entry.driver.substr(entry.driver.rfind('\\') + 1)};
}

HANDLE openDevice(const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

// The 9x bind control, waited for.
DWORD bindTo(HANDLE device, const std::string& instance) {
    char name[5] = {};
    std::strncpy(name, instance.c_str(), 4);
    DWORD returned = 0;
    return DeviceIoControl(device, 0x8000001C, name, 5, name, 5, &returned, nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
}

DWORD queryMediaState(HANDLE device, DWORD code) {
    std::uint8_t record[300] = {};
    const DWORD oid = 0x00010114, length = 100;
    std::memcpy(record, &oid, 4);
    std::memcpy(record + 4, &length, 4);
    DWORD returned = 0;
    return DeviceIoControl(device, code, record, length + 12, record, length + 12, &returned,
                           nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
}

class LanvoxService : public testing::Test {
protected:
    orv::test::TempRoot root;
    Installed started, disabled, unplugged, other;

    void SetUp() override {
        ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
        started = install("wlan0", [](auto&) {});
        disabled = install("wlan1", [](auto& r) { r.disabled = true; });
        unplugged = install("wlan2", [](auto& r) { r.unplugged = true; });
        other = install("eth0", [](auto& r) { r.hardwareIds = {"PCI\\VEN_8086&DEV_100E"}; });
    }
    void TearDown() override { orv::test::stopLanvox(); }

    // A raw connection to the service, for messages no client would send.
    int connectRaw() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = orv::lanvox::socketPath().string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // Whether the service ends the connection (within a generous bound).
    static bool closedByService(int fd) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char buffer[256];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 1000) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
        }
        return false;
    }
};

// Whether a new client is served: the 9x device opens and answers a query.
bool servesANewClient() {
    HANDLE device = openDevice("\\\\.\\Lanvox9x.VXD");
    if (device == INVALID_HANDLE_VALUE)
        return false;
    const bool answered = queryMediaState(device, 0x80000008) == ERROR_NOT_READY;
    CloseHandle(device);
    return answered;
}

// The same, asked again within a generous bound while the service notices
// connections that went away.
bool eventuallyServesANewClient() {
    for (int i = 0; i < 400; ++i) {
        if (servesANewClient())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<std::uint8_t> wire(orv::lanvox::Kind kind, std::uint32_t id) {
    orv::lanvox::Message m;
    m.kind = kind;
    m.id = id;
    m.build = orv::lanvox::Build::Win9x;
    if (kind == orv::lanvox::Kind::Control) {
        m.code = 0x80000008; // a statistics query: unbound, answered ERROR_NOT_READY
        m.capacity = 16;
        m.data.assign(8, 0);
    }
    return orv::lanvox::encode(m);
}

// The NT build's names open only while the service runs. Opening the 9x
// build's device loads the driver when it is not loaded, as on Windows 9x
// (tests/integration/packet_driver_9x_test.cpp): it does not open only when
// the service cannot start.
TEST_F(LanvoxService, DevicesOpenOnlyWhileTheServiceRuns) {
    const std::string nt = "\\\\.\\Lanvox_" + started.guid;
    SetLastError(0);
    EXPECT_EQ(openDevice(nt), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(orv::devinstall::registerService("Lanvox", orv::devinstall::StartType::Disabled));
    SetLastError(0);
    EXPECT_EQ(openDevice("\\\\.\\Lanvox9x.VXD"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(orv::devinstall::registerService("Lanvox"));
    ASSERT_TRUE(orv::test::startLanvox());
    HANDLE device = openDevice("\\\\.\\Lanvox9x.VXD");
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(orv::test::stopLanvox());
    // Stopped: the open handle fails cleanly, and the NT build's names do not open.
    EXPECT_EQ(bindTo(device, started.instance), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    EXPECT_EQ(queryMediaState(device, 0x80000008), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    EXPECT_TRUE(CloseHandle(device));
    EXPECT_EQ(openDevice(nt), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(LanvoxService, OnlyAPresentStartedAdapterOpens) {
    ASSERT_TRUE(orv::test::startLanvox());
    const bool mayOpenRawSockets = ::geteuid() == 0;
    std::string lower = started.guid;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const struct {
        const char* name;
        std::string device;
        bool opens;
    } rows[] = {
        {"started adapter", "\\\\.\\Lanvox_" + started.guid, true},
        {"names compare without case", "\\\\.\\LANVOX_" + lower, true},
        {"disabled adapter", "\\\\.\\Lanvox_" + disabled.guid, false},
        {"unplugged adapter", "\\\\.\\Lanvox_" + unplugged.guid, false},
        {"not an Orventa adapter", "\\\\.\\Lanvox_" + other.guid, false},
        {"unknown GUID", std::string("\\\\.\\Lanvox_") + kUnknownGuid, false},
        {"malformed GUID", "\\\\.\\Lanvox_{6B29FC40-CA47}", false},
        {"no GUID", "\\\\.\\Lanvox_", false},
        {"another device", "\\\\.\\Packet_" + started.guid, false},
        {"kernel name", "\\Device\\Lanvox_" + started.guid, false},
        {"a file", "/etc/passwd", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.opens && !mayOpenRawSockets)
            continue; // an adapter handle owns a raw socket: the service needs root for it
        HANDLE device = openDevice(row.device);
        EXPECT_EQ(device != INVALID_HANDLE_VALUE, row.opens);
        if (device != INVALID_HANDLE_VALUE)
            CloseHandle(device);
        else
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
}

TEST_F(LanvoxService, TheNineXBuildBindsOnlyToAPresentStartedAdapter) {
    ASSERT_TRUE(orv::test::startLanvox());
    HANDLE device = openDevice("\\\\.\\Lanvox9x.VXD");
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // Unbound: requests wait for a bind; frames move by control, never by ReadFile.
    EXPECT_EQ(queryMediaState(device, 0x80000008), static_cast<DWORD>(ERROR_NOT_READY));
    char buffer[64];
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(device, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    const struct {
        const char* name;
        std::string instance;
        DWORD error;
    } rows[] = {
        {"disabled", disabled.instance, ERROR_FILE_NOT_FOUND},
        {"unplugged", unplugged.instance, ERROR_FILE_NOT_FOUND},
        {"not an Orventa adapter", other.instance, ERROR_FILE_NOT_FOUND},
        {"unknown", "0099", ERROR_FILE_NOT_FOUND},
        {"started", started.instance,
         static_cast<DWORD>(::geteuid() == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bindTo(device, row.instance), row.error);
    }
    EXPECT_TRUE(CloseHandle(device));
}

TEST_F(LanvoxService, EachBuildRefusesTheOtherBuildsCodes) {
    ASSERT_TRUE(orv::test::startLanvox());
    HANDLE nineX = openDevice("\\\\.\\Lanvox9x.VXD");
    ASSERT_NE(nineX, INVALID_HANDLE_VALUE);
    const struct {
        DWORD code;
        DWORD error;
    } rows[] = {{0x80000018, ERROR_INVALID_FUNCTION},
                {0x80000024, ERROR_INVALID_FUNCTION},
                {0x8000003C, ERROR_NOT_SUPPORTED},
                {0x00220000, ERROR_INVALID_FUNCTION},
                {0x8000000C, ERROR_SUCCESS}}; // reset
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        DWORD returned = 0;
        const BOOL ok =
            DeviceIoControl(nineX, row.code, nullptr, 0, nullptr, 0, &returned, nullptr);
        EXPECT_EQ(ok ? ERROR_SUCCESS : GetLastError(), row.error);
    }
    CloseHandle(nineX);
    if (::geteuid() != 0)
        return; // an NT handle is an adapter handle, with a raw socket
    HANDLE nt = openDevice("\\\\.\\Lanvox_" + started.guid);
    ASSERT_NE(nt, INVALID_HANDLE_VALUE);
    for (DWORD code : {0x8000000Cu, 0x80000010u, 0x80000014u, 0x8000001Cu, 0x80000020u}) {
        SCOPED_TRACE(code);
        DWORD returned = 0;
        EXPECT_FALSE(DeviceIoControl(nt, code, nullptr, 0, nullptr, 0, &returned, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    }
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(nt, 0x80000008, nullptr, 0, nullptr, 0, &returned, nullptr));
    CloseHandle(nt);
}

TEST_F(LanvoxService, MalformedMessagesEndOnlyTheirConnection) {
    ASSERT_TRUE(orv::test::startLanvox());
    const auto bytes = [](std::initializer_list<int> values) {
        std::vector<std::uint8_t> out;
        for (int v : values)
            out.push_back(static_cast<std::uint8_t>(v));
        return out;
    };
    orv::lanvox::Message read;
    read.kind = orv::lanvox::Kind::Read;
    read.capacity = 100;
    orv::lanvox::Message openTwice;
    openTwice.kind = orv::lanvox::Kind::Open;
    openTwice.build = orv::lanvox::Build::Win9x;
    const auto openMessage = orv::lanvox::encode(openTwice);
    auto twice = openMessage;
    twice.insert(twice.end(), openMessage.begin(), openMessage.end());
    orv::lanvox::Message reply;
    reply.kind = orv::lanvox::Kind::Reply;
    auto replyAfterOpen = openMessage;
    const auto replyMessage = orv::lanvox::encode(reply);
    replyAfterOpen.insert(replyAfterOpen.end(), replyMessage.begin(), replyMessage.end());
    orv::lanvox::Message answer;
    answer.kind = orv::lanvox::Kind::Answer;
    auto answerAfterOpen = openMessage;
    const auto answerMessage = orv::lanvox::encode(answer);
    answerAfterOpen.insert(answerAfterOpen.end(), answerMessage.begin(), answerMessage.end());

    const struct {
        const char* name;
        std::vector<std::uint8_t> wire;
    } rows[] = {
        {"size beyond the limit", bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0})},
        {"size below the header", bytes({0, 0, 0, 0, 1, 0, 0, 0, 0})},
        {"unknown kind", bytes({5, 0, 0, 0, 77, 1, 0, 0, 0})},
        {"open name longer than sent", bytes({9, 0, 0, 0, 1, 1, 0, 0, 0, 2, 40, 0, 'a'})},
        {"request before open", orv::lanvox::encode(read)},
        {"opened twice", twice},
        {"a reply from the client", replyAfterOpen},
        {"an answer from the client", answerAfterOpen},
        {"noise", std::vector<std::uint8_t>(4096, 0xEE)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int fd = connectRaw();
        ASSERT_EQ(::send(fd, row.wire.data(), row.wire.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(row.wire.size()));
        EXPECT_TRUE(closedByService(fd));
        ::close(fd);
        // The service serves on.
        HANDLE device = openDevice("\\\\.\\Lanvox9x.VXD");
        EXPECT_NE(device, INVALID_HANDLE_VALUE);
        EXPECT_EQ(queryMediaState(device, 0x80000008), static_cast<DWORD>(ERROR_NOT_READY));
        CloseHandle(device);
    }
    // A header that promises more than ever comes, then a hang-up: the same.
    const int fd = connectRaw();
    const auto promise = bytes({0x00, 0x01, 0x00, 0x00, 3, 1, 0, 0, 0, 1, 2});
    ::send(fd, promise.data(), promise.size(), MSG_NOSIGNAL);
    ::close(fd);
    HANDLE device = openDevice("\\\\.\\Lanvox9x.VXD");
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    CloseHandle(device);
}

TEST_F(LanvoxService, OverlappedRequestsCompleteThroughTheirEvent) {
    ASSERT_TRUE(orv::test::startLanvox());
    HANDLE device = openDevice("\\\\.\\Lanvox9x.VXD");
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr); // signalled: must be reset
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    std::uint8_t record[112] = {};
    DWORD returned = 0;
    ASSERT_FALSE(DeviceIoControl(device, 0x80000000, record, sizeof record, record, sizeof record,
                                 &returned, &overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_EQ(overlapped.Internal, STATUS_PENDING);
    EXPECT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
    EXPECT_FALSE(GetOverlappedResult(device, &overlapped, &returned, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY)); // not bound yet
    EXPECT_NE(overlapped.Internal, STATUS_PENDING);
    // Asked again, the OVERLAPPED tells the same.
    EXPECT_FALSE(GetOverlappedResult(device, &overlapped, &returned, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    CloseHandle(event);
    CloseHandle(device);
    // A closed handle is no handle.
    EXPECT_FALSE(GetOverlappedResult(device, &overlapped, &returned, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CancelIo(device));
}

TEST_F(LanvoxService, AThousandConnectionsDoNotExhaustTheService) {
    ASSERT_TRUE(orv::test::startLanvox());
    // One after another, each opened and closed.
    for (int i = 0; i < 1000; ++i) {
        const int fd = connectRaw();
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_TRUE(eventuallyServesANewClient());

    // Held at once, four times the cap: each sends its Open, and beyond the
    // cap the service closes connections at once instead of answering.
    constexpr std::size_t kHeld = 4 * orv::lanvox::kMaxConnections;
    std::vector<int> held;
    for (std::size_t i = 0; i < kHeld; ++i) {
        held.push_back(connectRaw());
        const auto open = wire(orv::lanvox::Kind::Open, 1);
        ::send(held.back(), open.data(), open.size(), MSG_NOSIGNAL);
    }
    std::size_t answered = 0, closed = 0;
    for (const int fd : held) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 20000) <= 0)
            continue;
        std::uint8_t reply[64];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        (n > 0 ? answered : closed) += 1;
    }
    EXPECT_GE(answered, 1u);
    EXPECT_LE(answered, orv::lanvox::kMaxConnections);
    EXPECT_EQ(answered + closed, kHeld);
    for (const int fd : held)
        ::close(fd);
    EXPECT_TRUE(eventuallyServesANewClient());
}

TEST_F(LanvoxService, AClientThatNeverReadsIsNoLongerReadFrom) {
    ASSERT_TRUE(orv::test::startLanvox());
    const int flood = connectRaw();
    const auto open = wire(orv::lanvox::Kind::Open, 1);
    ASSERT_EQ(::send(flood, open.data(), open.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(open.size()));
    // Requests without ever reading a reply: once its replies pile up, the
    // service stops taking its requests, and the socket fills (EAGAIN) long
    // before the service would hold megabytes for it or drop it.
    constexpr std::size_t kBound = 64 * 1024 * 1024;
    const auto request = wire(orv::lanvox::Kind::Control, 2);
    std::size_t sent = 0, requests = 0;
    std::vector<std::uint8_t> rest;
    while (sent < kBound) {
        const ssize_t n =
            ::send(flood, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
            break;
        }
        sent += static_cast<std::size_t>(n);
        ++requests;
        if (static_cast<std::size_t>(n) < request.size()) {
            rest.assign(request.begin() + n, request.end());
            break;
        }
    }
    EXPECT_LT(sent, kBound);

    // Meanwhile every other client is served.
    EXPECT_TRUE(servesANewClient());

    // Read at last, every request is answered, none lost.
    orv::lanvox::StreamDecoder replies;
    std::size_t answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered < requests + 1 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{flood, static_cast<short>(POLLIN | (rest.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&ready, 1, 1000) <= 0)
            continue;
        if ((ready.revents & POLLOUT) && !rest.empty()) {
            const ssize_t n = ::send(flood, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                rest.erase(rest.begin(), rest.begin() + n);
        }
        if (ready.revents & POLLIN) {
            std::uint8_t chunk[65536];
            const ssize_t n = ::recv(flood, chunk, sizeof chunk, 0);
            ASSERT_GT(n, 0) << "the service closed the connection";
            replies.feed(std::span(chunk, static_cast<std::size_t>(n)));
            while (const auto reply = replies.next()) {
                if (reply->kind == orv::lanvox::Kind::Answer &&
                    reply->id == orv::lanvox::kPushedAnswer)
                    continue; // the media state, told unasked
                EXPECT_EQ(reply->status,
                          reply->id == 1 ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_NOT_READY));
                ++answered;
            }
            ASSERT_FALSE(replies.broken());
        }
    }
    EXPECT_EQ(answered, requests + 1);
    ::close(flood);
    EXPECT_TRUE(eventuallyServesANewClient());
}

} // namespace

// A thread waiting for a request of its own reads the replies itself and
// completes the others' on the way; its wait ends with its request, its time
// limit, a signal of its event from elsewhere, or a cancel. The adapter on the
// loopback interface has no link, so a read stays pending.
TEST_F(LanvoxService, AWaitEndsWithItsRequestItsTimeItsEventOrACancel) {
    ASSERT_TRUE(orv::test::startLanvox());
    HANDLE device = openDevice("\\\\.\\Lanvox_" + started.guid);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    OVERLAPPED read{};
    read.hEvent = event;
    std::uint8_t frame[1514];
    DWORD bytes = 0;
    ASSERT_FALSE(ReadFile(device, frame, sizeof frame, &bytes, &read));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

    EXPECT_FALSE(GetOverlappedResultEx(device, &read, &bytes, 0, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
    EXPECT_FALSE(GetOverlappedResultEx(device, &read, &bytes, 50, FALSE));
    EXPECT_EQ(GetLastError(), WAIT_TIMEOUT);

    // While one thread waits for the read, another's calls are answered.
    DWORD waited = 0;
    std::thread waiter([&] {
        DWORD n = 0;
        waited = GetOverlappedResultEx(device, &read, &n, INFINITE, FALSE) ? ERROR_SUCCESS
                                                                           : GetLastError();
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(queryMediaState(device, 0x80000004), ERROR_SUCCESS) << "call " << i;
    SetEvent(event); // as a supplicant told to stop does
    waiter.join();
    EXPECT_EQ(waited, static_cast<DWORD>(ERROR_IO_INCOMPLETE));
    EXPECT_EQ(read.Internal, STATUS_PENDING);

    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        CancelIo(device);
    });
    EXPECT_FALSE(GetOverlappedResultEx(device, &read, &bytes, INFINITE, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    canceller.join();

    // A request whose caller waits only on its event, started just after a
    // call, completes through the handle's own thread.
    ASSERT_EQ(queryMediaState(device, 0x80000004), ERROR_SUCCESS);
    std::uint8_t record[112] = {0x14, 0x01, 0x01, 0x00, 100};
    OVERLAPPED query{};
    query.hEvent = event;
    EXPECT_FALSE(DeviceIoControl(device, 0x80000004, record, sizeof record, record, sizeof record,
                                 &bytes, &query));
    EXPECT_EQ(WaitForSingleObject(event, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetOverlappedResult(device, &query, &bytes, FALSE));
    CloseHandle(event);
    CloseHandle(device);
}

// A service that goes away ends a wait in progress at once, and a handle with
// nothing pending tells it is lost.
TEST_F(LanvoxService, AWaitEndsWhenTheServiceGoes) {
    ASSERT_TRUE(orv::test::startLanvox());
    HANDLE waiting = openDevice("\\\\.\\Lanvox_" + started.guid);
    HANDLE idle = openDevice("\\\\.\\Lanvox_" + started.guid);
    ASSERT_NE(waiting, INVALID_HANDLE_VALUE);
    ASSERT_NE(idle, INVALID_HANDLE_VALUE);
    OVERLAPPED read{};
    read.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::uint8_t frame[1514];
    DWORD bytes = 0;
    ASSERT_FALSE(ReadFile(waiting, frame, sizeof frame, &bytes, &read));
    DWORD waited = 0;
    std::thread waiter([&] {
        DWORD n = 0;
        waited = GetOverlappedResultEx(waiting, &read, &n, INFINITE, FALSE) ? ERROR_SUCCESS
                                                                            : GetLastError();
    });
    EXPECT_FALSE(orv::deviceServiceLost(idle));
    ASSERT_TRUE(orv::test::stopLanvox());
    waiter.join();
    EXPECT_EQ(waited, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    EXPECT_TRUE(orv::deviceServiceLost(waiting));
    bool lost = false;
    for (int i = 0; i < 400 && !lost; ++i) {
        lost = orv::deviceServiceLost(idle);
        if (!lost)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(lost);
    CloseHandle(read.hEvent);
    CloseHandle(waiting);
    CloseHandle(idle);
}

// An adapter that goes away while a read waits: the media state the client is
// told unasked (ERROR_DEV_NOT_EXIST) comes ahead of the read's failure, so a
// client that answers its media queries itself never answers one after that
// failure from the state before it.
TEST_F(LanvoxService, AGoneAdaptersMediaStateIsToldBeforeItsReadsFail) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "an adapter handle owns a raw socket: the service needs root for it";
    ASSERT_TRUE(orv::test::startLanvox());
    const int fd = connectRaw();
    orv::lanvox::Message open;
    open.kind = orv::lanvox::Kind::Open;
    open.id = 1;
    open.build = orv::lanvox::Build::NT;
    open.name = started.guid;
    orv::lanvox::Message read;
    read.kind = orv::lanvox::Kind::Read;
    read.id = 2;
    read.capacity = 1514;
    auto requests = orv::lanvox::encode(open);
    const auto readBytes = orv::lanvox::encode(read);
    requests.insert(requests.end(), readBytes.begin(), readBytes.end());
    ASSERT_EQ(::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(requests.size()));

    // What the service sends, in order, until the read's reply (a generous bound).
    orv::lanvox::StreamDecoder stream;
    std::vector<orv::lanvox::Message> received;
    const auto receiveUntilReplyTo = [&](std::uint32_t id) {
        const auto deadline =
            std::chrono::steady_clock::now() + orv::test::scaled(std::chrono::seconds(20));
        while (std::chrono::steady_clock::now() < deadline) {
            while (auto message = stream.next()) {
                received.push_back(*message);
                if (message->kind == orv::lanvox::Kind::Reply && message->id == id)
                    return true;
            }
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            std::uint8_t chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            stream.feed(std::span(chunk, static_cast<std::size_t>(n)));
        }
        return false;
    };
    ASSERT_TRUE(receiveUntilReplyTo(1));
    ASSERT_EQ(received.back().status, static_cast<DWORD>(ERROR_SUCCESS));
    received.clear();

    ASSERT_TRUE(orv::devinstall::setPlugged("wlan0", false));
    ASSERT_TRUE(receiveUntilReplyTo(2));
    EXPECT_EQ(received.back().status, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    const auto toldGone = std::find_if(received.begin(), received.end(), [](const auto& m) {
        return m.kind == orv::lanvox::Kind::Answer && m.id == orv::lanvox::kPushedAnswer &&
               m.oid == 0x00010114 && m.status == static_cast<DWORD>(ERROR_DEV_NOT_EXIST);
    });
    EXPECT_NE(toldGone, received.end()) << "the gone adapter's media state, before the read fails";
    ::close(fd);
}
