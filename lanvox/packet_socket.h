// An AF_PACKET socket on one interface: whole 802.1X (EAPOL) frames in,
// whole frames out. Opening one needs CAP_NET_RAW.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orv::lanvox {

struct ReceivedFrame {
    std::vector<std::uint8_t> bytes; // at most kMaxFrameKept bytes of it
    std::size_t fullSize = 0;
};

class PacketSocket {
public:
    static constexpr std::size_t kMaxFrameKept = 65536;

    // Bound to the interface for EtherType 0x888E alone, with a socket filter
    // that passes nothing else, non-blocking; null with errno set when it
    // cannot be opened.
    static std::unique_ptr<PacketSocket> open(int interfaceIndex);
    ~PacketSocket();
    PacketSocket(const PacketSocket&) = delete;
    PacketSocket& operator=(const PacketSocket&) = delete;

    int fd() const { return m_fd; }

    enum class Receive { Frame, Empty, Failed };
    // The next frame that arrived on the interface (frames leaving it are
    // passed over); Failed with errno set when the interface went away.
    Receive receive(ReceivedFrame& frame);
    // 0, or the errno of a failed send.
    int send(std::span<const std::uint8_t> frame);

private:
    explicit PacketSocket(int fd) : m_fd(fd) {}
    int m_fd;
};

} // namespace orv::lanvox
