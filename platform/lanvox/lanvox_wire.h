// The messages between a process that opened a packet-driver device and the
// Lanvox service. One Unix stream connection is one open device handle.
//
// Every message is framed as
//
//   u32 size   bytes that follow this field: 5 + the body, at most kMaxMessageSize
//   u8  kind
//   u32 id     the request it belongs to (chosen by the client, echoed in replies)
//   body
//
// all little-endian. Bodies by kind:
//
//   Open     (client)  u8 build (1 NT, 2 9x), u16 name length (<= kMaxNameLength), name:
//                      the device name after "\\.\"; exactly once, first
//   Read     (client)  u32 capacity (<= kMaxData): one frame, truncated to capacity
//   Write    (client)  the frame (<= kMaxData bytes)
//   Control  (client)  u32 code, u32 output capacity (<= kMaxData), input (<= kMaxData)
//   Cancel   (client)  empty: the request `id` is abandoned
//   Reply    (service) u32 status (a Win32 error code, 0 for success), u32 information
//                      (bytes transferred; for a frame, its full size), data (<= kMaxData)
//   Answer   (service) u32 oid, u32 status, data (<= kMaxData): the answer to a query of
//                      that OID as the adapter stood when the frame that the next Reply
//                      to request `id` delivers was handed over (the BSSID, which a
//                      supplicant asks for before it examines each frame). The client
//                      answers the first such query after that frame from it, until
//                      its next read starts, and so saves a round trip per frame.
//                      With id kPushedAnswer it is told unasked: the answer to a query
//                      of that OID as the adapter stands now, sent at the open and
//                      whenever it changes (the media connect state), so that the
//                      client answers such queries itself until the next one comes.
//
// A message that breaks these rules ends the connection; the other side
// never reads past a size it has not checked.
#pragma once

#include "platform/win32/win_types.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::lanvox {

enum class Build : std::uint8_t { NT = 1, Win9x = 2 };

enum class Kind : std::uint8_t {
    Open = 1,
    Read = 2,
    Write = 3,
    Control = 4,
    Cancel = 5,
    Reply = 128,
    Answer = 129,
};

inline constexpr std::size_t kHeaderSize = 9;     // size, kind, id
inline constexpr std::uint32_t kPushedAnswer = 0; // no request of a client has this id
inline constexpr std::size_t kMaxData = 65536;    // frames, control buffers, reply data
inline constexpr std::size_t kMaxNameLength = 64;
inline constexpr std::size_t kMaxMessageSize = 5 + 8 + kMaxData; // the largest: Control, Reply

struct Message {
    Kind kind = Kind::Reply;
    std::uint32_t id = 0;
    // Open
    Build build = Build::NT;
    std::string name;
    // Read: capacity; Control: code and output capacity
    std::uint32_t capacity = 0;
    std::uint32_t code = 0;
    // Answer
    std::uint32_t oid = 0;
    // Reply, Answer
    DWORD status = 0;
    std::uint32_t information = 0;
    // Write: the frame; Control: the input; Reply, Answer: the data
    std::vector<std::uint8_t> data;
};

// The whole framed message; an empty vector when a field is out of bounds.
std::vector<std::uint8_t> encode(const Message& message);

// The size field of a header, or nothing when it is out of bounds.
std::optional<std::size_t> bodySizeFromHeader(std::span<const std::uint8_t, kHeaderSize> header);

// A message from its header and exactly the body the header announced;
// nothing when the kind is unknown or the body breaks its rules.
std::optional<Message> decode(std::span<const std::uint8_t, kHeaderSize> header,
                              std::span<const std::uint8_t> body);

// Takes a byte stream apart into messages as bytes arrive.
class StreamDecoder {
public:
    // Appends received bytes.
    void feed(std::span<const std::uint8_t> bytes);
    // The next whole message, if one has arrived. Sets broken() on a message
    // that breaks the rules; nothing more comes out after that.
    std::optional<Message> next();
    bool broken() const { return m_broken; }
    std::size_t buffered() const { return m_buffer.size() - m_start; }

private:
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start = 0;
    bool m_broken = false;
};

// Where the service listens: <machine root>/lanvox/lanvoxd.sock.
std::filesystem::path socketDirectory();
std::filesystem::path socketPath();

} // namespace orv::lanvox
