// The Lanvox service's loop: one Unix-domain connection per open device
// handle (platform/lanvox/lanvox_wire.h), one AF_PACKET socket per handle bound to
// an adapter, a tick that notices adapters going away and announces new
// associations, and SIGTERM to stop. Single-threaded: nothing is shared.
//
// What a client can have is bounded: at most kMaxConnections connections at
// a time (one more is closed at once), at most kMaxConnectionsPerUser of
// them of one user, so that one user cannot lock the others out; a
// connection that has not opened a device within kOpenWithinMs is closed;
// frames go out through one handle at most kMaxFramesPerSecond a second
// after a burst of kMaxFrameBurst (an EAP-TLS exchange bursts; more fail
// with ERROR_BUSY, so no flood reaches the wire); requests are taken from one
// connection at most kMaxRequestsPerSecond a second after a burst of
// kMaxRequestBurst (a connection beyond that is not read until its bucket
// refills: its client is slowed, never failed, and cannot keep the service
// from others); at most kMaxPendingReads reads waiting per connection, and
// no further requests are read from a connection while kMaxBacklog bytes of
// its replies wait to be sent.
//
// An adapter serves the handles of one user at a time, the first to open
// (or bind) it: another user's open fails with ERROR_SHARING_VIOLATION until
// the last of that user's handles on it has closed (or unbound), so that no
// user sees or disturbs another's EAPOL exchange.
#pragma once

#include "lanvox/adapters.h"
#include "lanvox/association_frames.h"
#include "lanvox/change_watch.h"
#include "lanvox/ndis.h"
#include "lanvox/packet_socket.h"
#include "lanvox/privileges.h"
#include "lanvox/token_bucket.h"
#include "platform/foundation/owned_files.h"
#include "platform/lanvox/lanvox_controls.h"
#include "platform/lanvox/lanvox_wire.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/epoll.h>
#include <vector>

namespace orv::lanvox {

inline constexpr std::size_t kMaxConnections = 64;
inline constexpr std::size_t kMaxConnectionsPerUser = 16;
inline constexpr int kOpenWithinMs = 5000;
inline constexpr int kMaxFramesPerSecond = 100;
inline constexpr int kMaxFrameBurst = 200;
// Ten times what a real client takes at its busiest (two EAP-TLS
// authentications back to back: about 320 requests in half a second).
inline constexpr int kMaxRequestsPerSecond = 2000;
inline constexpr int kMaxRequestBurst = 2000;
inline constexpr std::size_t kMaxPendingReads = 64;
inline constexpr std::size_t kMaxBacklog = 1024 * 1024;
inline constexpr int kOnDemandGraceMs = 30000;

class Server {
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();

    // Makes or takes <root>/lanvox (mode 0750), its lock and its socket
    // (mode 0660) in the machine root opened as `root`, and listens. Runs as
    // `allowed` already (privileges.h): the directory must be this process's
    // own; it and the socket get the account's group. Nothing there is
    // followed: what stands in their place is removed, with a line on stderr
    // saying so. Only that account, its group and root may connect. An empty
    // string on success.
    std::string listen(int root, const Account& allowed);

    // Serves until the signal descriptor reports SIGTERM or SIGINT.
    void run(int signalFd);

    // Loaded by the first open of the 9x device: run() also ends once the
    // last connection has closed after a device was opened, or when none was
    // opened within kOnDemandGraceMs of the start (the opener went away).
    void unloadWithLastHandle() { m_unloadWithLastHandle = true; }

private:
    struct PendingRead {
        std::uint32_t id = 0;
        std::uint32_t capacity = 0;
    };
    struct Handle {
        int fd = -1;
        uid_t uid = 0; // the peer's
        std::chrono::steady_clock::time_point accepted;
        // The frames it may still send, and the requests it may still make.
        TokenBucket sends{kMaxFramesPerSecond, kMaxFrameBurst};
        TokenBucket requests{kMaxRequestsPerSecond, kMaxRequestBurst};
        // Out of requests: not read from until then.
        std::optional<std::chrono::steady_clock::time_point> heldUntil;
        bool allowed = false;
        bool dead = false;
        bool opened = false;
        bool closeWhenFlushed = false;
        std::uint32_t watched = EPOLLIN; // the epoll events asked for now
        Build build = Build::NT;
        StreamDecoder decoder;
        std::vector<std::uint8_t> output;
        std::unique_ptr<Adapter> adapter;
        std::unique_ptr<PacketSocket> socket;
        std::uint32_t filter = ndis::kDefaultPacketFilter;
        bool gone = false; // its adapter went away: every request fails from now on
        std::deque<PendingRead> reads;
        std::deque<ReceivedFrame> frames;
        std::optional<OidAnswer> pushedMedia; // the media state the client was told last
    };

    // What the authenticator sent after the service's association Start
    // while no handle of the adapter was open (lanvox/association_frames.h),
    // and the socket that sent the Start, which receives them.
    struct Kept {
        int interfaceIndex = 0;
        AssociationFrames frames;
        std::unique_ptr<PacketSocket> socket; // reset once nothing more is kept
    };
    struct StartSent {
        std::string driverKey;
        int interfaceIndex = 0;
        MacAddress station{};
        MacAddress bssid{};
        std::unique_ptr<PacketSocket> socket;
    };

    void accept();
    // Closes connections that have not opened a device in time; the time in
    // milliseconds until the next one is due, or -1 when none waits.
    int closeUnopened();
    // Reads again from connections whose request bucket has refilled; the
    // time in milliseconds until the next one is due, or -1 when none waits.
    int resumeHeldBack();
    void readRequests(Handle& h);
    void dispatch(Handle& h, Message& message);
    void open(Handle& h, const Message& message);
    void control(Handle& h, Message& message);
    void oid(Handle& h, const Message& message, Action action);
    void bind(Handle& h, const Message& message);
    void queueRead(Handle& h, std::uint32_t id, std::uint32_t capacity);
    DWORD sendFrame(Handle& h, std::span<const std::uint8_t> frame);
    void receiveFrames(Handle& h);
    // Hands waiting frames to waiting reads, with the BSSID of the view (or
    // of the adapter as it stands now).
    void deliverFrames(Handle& h, const AdapterView* view = nullptr);
    // Looks at the adapters: announces new associations, fails handles whose
    // adapter went away and tells each client its media state when it
    // changed. Run when the hive or an interface changed, and on the clock
    // only while something changes by itself or cannot be watched.
    void look();
    void pushMediaState(Handle& h, bool flushNow = true);
    // Whether the live handle is bound to the adapter (or its interface).
    static bool serves(const Handle& h, const Adapter& adapter);
    // Whether any handle serves it.
    bool servedByHandle(const Adapter& adapter) const;
    // After the association Start went out unserved: its socket keeps what
    // the authenticator answers, for the first handle to open the adapter.
    void keepAfterStart(StartSent sent);
    void receiveKept(Kept& kept);
    void stopReceivingKept(Kept& kept);
    // Hands the frames kept for the adapter to the handle that just opened
    // it, when they still follow the association's Start; drops them either way.
    void handKept(Handle& h);
    // Drops what no longer follows its adapter's pending Start.
    void dropStaleKept();
    // Only the interfaces of open handles' adapters are followed.
    void followInterfaces();
    // Whether an open handle's adapter is bound to the interface.
    bool servesInterface(int index, std::string_view name) const;
    // How often to look without being told: 0 for only a slow look.
    void scheduleLooks(bool changingByItself);
    // A frame went by: an answer is likely soon (platform/lanvox/burst_spin.h).
    void spinForTheAnswer(std::chrono::microseconds spin);

    // Whether the handle's adapter can serve a request; a gone adapter fails
    // the handle for good. Given a view, fills it from the same look.
    DWORD usable(Handle& h, AdapterView* view = nullptr);
    DWORD wentAway(Handle& h);
    // A packet socket's failure: ERROR_NETWORK_UNREACHABLE while the link is
    // down under it (the handle lives on), else the end of the handle.
    DWORD interfaceFailed(Handle& h, int error);
    // The user whose open handles hold the adapter (or its interface), when
    // it is not the handle's: an adapter serves one user's handles at a time.
    std::optional<uid_t> servingOtherUser(const Handle& h, const Adapter& adapter) const;
    // Binds the handle to the adapter: ERROR_SHARING_VIOLATION while another
    // user's handles hold it.
    DWORD attach(Handle& h, std::unique_ptr<Adapter> adapter);
    void detach(Handle& h, DWORD pendingError);
    void reply(Handle& h, std::uint32_t id, DWORD status, std::uint32_t information = 0,
               std::span<const std::uint8_t> data = {});
    void queueReply(Handle& h, std::uint32_t id, DWORD status, std::uint32_t information = 0,
                    std::span<const std::uint8_t> data = {});
    // Adds a message to what goes out with the next flush.
    void queue(Handle& h, const Message& message);
    void flush(Handle& h);
    void drop(Handle& h);
    void closeDropped();
    bool peerAllowed(int fd) const;
    bool lastHandleClosed();
    bool backlogged(const Handle& h) const { return h.output.size() >= kMaxBacklog; }
    // Whether a request may be taken now; if not, the connection is held
    // back (not read from) until its bucket has refilled a little.
    bool mayTakeRequest(Handle& h);
    void watch(int fd, std::uint32_t tag, std::uint32_t events);
    void rewatch(Handle& h);
    Handle* handleOf(int fd);

    int m_epoll = -1;
    int m_listen = -1;
    int m_timer = -1;
    owned::Fd m_directory;
    owned::Fd m_lock;
    std::filesystem::path m_socketPath;
    ino_t m_socketNode = 0;  // the socket's inode, removed at the end if still there
    bool m_refusing = false; // at the connection cap, said once
    std::size_t m_heldBack = 0; // connections out of requests
    Account m_allowed;
    std::map<int, std::unique_ptr<Handle>> m_handles; // by connection
    std::map<int, int> m_packetOwner;                 // packet socket -> connection
    std::vector<int> m_dropped;
    AssociationAnnouncer m_announcer;
    std::map<std::string, Kept> m_kept; // by driver key
    bool m_unloadWithLastHandle = false;
    bool m_servedDevice = false; // a device was opened since the start
    std::optional<std::chrono::steady_clock::time_point> m_idleSince; // without a connection
    ChangeWatch m_watch;
    int m_root = -1;
    long m_lookEveryMs = 0; // the clock's period now
    std::chrono::steady_clock::time_point m_spinUntil{}; // events are looked for without sleeping
};

} // namespace orv::lanvox
