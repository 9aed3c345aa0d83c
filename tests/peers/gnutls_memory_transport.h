// A GnuTLS session's transport over memory, for TLS carried inside EAP: what
// the other side sent is fed in, what the session writes is taken out. A read
// with nothing fed reports EAGAIN, so a handshake runs only as far as the bytes
// that arrived take it; the EAP side keeps the time.
#pragma once

#include <gnutls/gnutls.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace orv::test {

class GnutlsMemoryTransport {
public:
    explicit GnutlsMemoryTransport(gnutls_session_t session) : m_session(session) {
        gnutls_transport_set_ptr(session, this);
        gnutls_transport_set_push_function(session, &GnutlsMemoryTransport::push);
        gnutls_transport_set_pull_function(session, &GnutlsMemoryTransport::pull);
        gnutls_transport_set_pull_timeout_function(session, &GnutlsMemoryTransport::pullTimeout);
        gnutls_handshake_set_timeout(session, 0);
    }
    GnutlsMemoryTransport(const GnutlsMemoryTransport&) = delete;
    GnutlsMemoryTransport& operator=(const GnutlsMemoryTransport&) = delete;

    void feed(std::span<const std::uint8_t> bytes) {
        m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> takeOutput() { return std::exchange(m_output, {}); }

private:
    static ssize_t push(gnutls_transport_ptr_t self, const void* data, std::size_t size) {
        auto& output = static_cast<GnutlsMemoryTransport*>(self)->m_output;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        output.insert(output.end(), bytes, bytes + size);
        return static_cast<ssize_t>(size);
    }
    static ssize_t pull(gnutls_transport_ptr_t self, void* data, std::size_t size) {
        auto* transport = static_cast<GnutlsMemoryTransport*>(self);
        auto& input = transport->m_input;
        if (input.empty()) {
            gnutls_transport_set_errno(transport->m_session, EAGAIN);
            return -1;
        }
        const std::size_t n = std::min(size, input.size());
        std::memcpy(data, input.data(), n);
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<ssize_t>(n);
    }
    static int pullTimeout(gnutls_transport_ptr_t self, unsigned int) {
        return static_cast<GnutlsMemoryTransport*>(self)->m_input.empty() ? 0 : 1;
    }

    gnutls_session_t m_session;
    std::vector<std::uint8_t> m_input;
    std::vector<std::uint8_t> m_output;
};

} // namespace orv::test
