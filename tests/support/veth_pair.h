// A veth pair for packet-driver tests: the adapter's end in this network
// namespace (where the Lanvox service opens its AF_PACKET sockets), the
// peer's end in a namespace of the test's own with a raw socket on it. Made
// with iproute2; needs root. Everything made is removed on destruction, and
// what a crashed earlier test left behind is removed on the next make.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::test {

using Mac = std::array<std::uint8_t, 6>;

class VethPair {
public:
    // Null, with the reason in why, when the pair cannot be made.
    static std::unique_ptr<VethPair> make(std::string& why);
    ~VethPair();
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    const std::string& adapterEnd() const { return m_adapterEnd; }
    // The peer's namespace and the name of its end there, for peers run in it.
    const std::string& peerNamespace() const { return m_namespace; }
    static const char* peerEnd();
    Mac adapterAddress() const;
    // Sets the adapter's end down or up (`ip link set ... down|up`), as a
    // cable, a suspend or a driver reset takes the link away and back.
    bool setAdapterEndUp(bool up) const;
    Mac peerAddress() const { return m_peerAddress; }

    // The raw socket on the peer's end (non-blocking).
    void peerSend(std::span<const std::uint8_t> frame) const;
    // The first frame arriving at the peer that the predicate accepts, within
    // the bound; nothing when none came.
    std::optional<std::vector<std::uint8_t>>
    peerReceive(const std::function<bool(std::span<const std::uint8_t>)>& wanted,
                std::chrono::milliseconds bound = std::chrono::seconds(20)) const;

private:
    VethPair() = default;
    std::string m_namespace;
    std::string m_adapterEnd;
    Mac m_peerAddress{};
    int m_peerSocket = -1;
};

// Whether the namespace tests should run: as root, or (CI=true) they must.
// Returns the message to skip with, or empty to go on.
std::string namespaceTestsSkipReason();

// An Ethernet frame: destination, source, EtherType, payload.
std::vector<std::uint8_t> ethernetFrame(const Mac& destination, const Mac& source,
                                        std::uint16_t type, std::span<const std::uint8_t> payload);

} // namespace orv::test
