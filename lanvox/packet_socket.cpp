#include "lanvox/packet_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <iterator>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::lanvox {

namespace {

// Frames whose EtherType (offset 12) is 802.1X, whole; every other frame is
// dropped in the kernel. Only 802.1X frames reach a socket bound to
// ETH_P_PAE anyway: the filter keeps it so should the binding ever widen.
bool attachEapolFilter(int fd) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_PAE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

} // namespace

std::unique_ptr<PacketSocket> PacketSocket::open(int interfaceIndex) {
    // Protocol 0 receives nothing until bound, so no frame of another
    // interface or type slips in before the filter and the bind.
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_PAE);
    address.sll_ifindex = interfaceIndex;
    if (!attachEapolFilter(fd) ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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
