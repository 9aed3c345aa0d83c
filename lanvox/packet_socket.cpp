#include "lanvox/packet_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::lanvox {

std::unique_ptr<PacketSocket> PacketSocket::open(int interfaceIndex) {
    // Protocol 0 receives nothing until bound, so no frame of another
    // interface slips in before the bind.
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = interfaceIndex;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return std::unique_ptr<PacketSocket>(new PacketSocket(fd));
}

PacketSocket::~PacketSocket() {
    ::close(m_fd);
}

PacketSocket::Receive PacketSocket::receive(ReceivedFrame& frame) {
    for (;;) {
        frame.bytes.resize(kMaxFrameKept);
        sockaddr_ll from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, frame.bytes.data(), frame.bytes.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Receive::Empty : Receive::Failed;
        }
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        frame.fullSize = static_cast<std::size_t>(n);
        frame.bytes.resize(std::min(frame.fullSize, kMaxFrameKept));
        return Receive::Frame;
    }
}

int PacketSocket::send(std::span<const std::uint8_t> frame) {
    for (;;) {
        const ssize_t n = ::send(m_fd, frame.data(), frame.size(), 0);
        if (n >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace orv::lanvox
