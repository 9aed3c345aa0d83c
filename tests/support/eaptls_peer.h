// The EAP-TLS test authenticator (tests/peers/eaptls_authenticator) as the
// peer of a test: started in the peer's network namespace of a veth pair,
// its output in a log file that is read for what it did; ended on destruction.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orv::test {

struct EapTlsPeerOptions {
    std::filesystem::path cert; // the server's certificate (PEM), its chain after it
    std::filesystem::path key;  // its private key (PEM)
    std::filesystem::path ca;   // the CA the client's certificate must chain to (PEM)
    std::string priority;       // GnuTLS priority string; empty for the program's own
    int fragmentSize = 1398;    // TLS bytes per EAP-TLS request
    // After one good handshake, answer the identity of a re-authentication
    // (reauthenticate()) with an immediate EAP Success, no TLS (logged
    // "SUCCESS WITHOUT HANDSHAKE").
    bool successWithoutHandshake = false;
};

enum class EapOutcome { None, Success, Failure };

class EapTlsPeer {
public:
    // Null, with the reason in why, when the authenticator does not come up.
    static std::unique_ptr<EapTlsPeer> start(const std::string& netns,
                                             const std::string& interface,
                                             const std::filesystem::path& dir,
                                             const EapTlsPeerOptions& options, std::string& why);
    ~EapTlsPeer();
    EapTlsPeer(const EapTlsPeer&) = delete;
    EapTlsPeer& operator=(const EapTlsPeer&) = delete;

    std::string log() const;
    // The first EAP Success or Failure it logged, waiting for one up to the bound.
    EapOutcome waitForOutcome(std::chrono::milliseconds bound = std::chrono::seconds(60)) const;
    // What the last FAILURE line gave as the reason; empty when none.
    std::string failureReason() const;
    // The cipher suite number of the last completed handshake.
    std::optional<std::uint16_t> negotiatedSuite() const;
    // How many log lines are exactly this text.
    int countLines(const std::string& line) const;
    // Begins a new authentication of the station (SIGUSR1).
    void reauthenticate() const;

private:
    EapTlsPeer() = default;
    bool logHasLine(const std::string& start) const;
    pid_t m_pid = -1;
    std::filesystem::path m_logPath;
};

} // namespace orv::test
