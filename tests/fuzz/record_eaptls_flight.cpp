// Records the seeds of eaptls_exchange_fuzz: the EAP-TLS client runs a whole
// handshake against a GnuTLS server (TLS 1.0, RSA key exchange, a client
// certificate required) over memory, with the fuzz target's fixed PKI, and
// every request the server's side sends after the Start is written to a seed,
// fragmented as the test authenticator does. The run must end with the
// server's Finished checked, or nothing is written.
//   record_eaptls_flight <directory> [<suite, in GnuTLS's names> <fragment size>]...
#include "eaptls/report.h"
#include "tests/fuzz/eaptls_exchange_support.h"
#include "tests/peers/gnutls_memory_transport.h"

#include <gnutls/gnutls.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

using orv::Bytes;

struct Quiet final : orv::EapTlsReporter {
    void line(std::string_view) override {}
};

// The TLS bytes of a client response's type-data (flags, perhaps the length).
Bytes tlsOf(const Bytes& typeData) {
    if (typeData.empty())
        return {};
    const std::size_t skip = typeData[0] & 0x80 ? 5 : 1;
    return typeData.size() > skip ? Bytes(typeData.begin() + skip, typeData.end()) : Bytes{};
}

// The server's message as requests: the first with its length, all but the last with More.
std::vector<Bytes> fragments(const Bytes& message, std::size_t size) {
    std::vector<Bytes> out;
    for (std::size_t sent = 0; sent < message.size(); sent += size) {
        const std::size_t n = std::min(size, message.size() - sent);
        const bool more = sent + n < message.size();
        Bytes typeData{static_cast<std::uint8_t>((sent == 0 ? 0x80 : 0) | (more ? 0x40 : 0))};
        if (sent == 0)
            for (int shift = 24; shift >= 0; shift -= 8)
                typeData.push_back(static_cast<std::uint8_t>(message.size() >> shift));
        typeData.insert(typeData.end(), message.begin() + static_cast<std::ptrdiff_t>(sent),
                        message.begin() + static_cast<std::ptrdiff_t>(sent + n));
        out.push_back(std::move(typeData));
    }
    return out;
}

bool record(const std::string& suite, std::size_t fragmentSize, Bytes& seed) {
    gnutls_certificate_credentials_t credentials;
    gnutls_certificate_allocate_credentials(&credentials);
    const gnutls_datum_t cert{reinterpret_cast<unsigned char*>(const_cast<char*>(orv::fuzz::kServerCertPem)),
                              static_cast<unsigned>(std::strlen(orv::fuzz::kServerCertPem))};
    const gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(orv::fuzz::kServerKeyPem)),
                             static_cast<unsigned>(std::strlen(orv::fuzz::kServerKeyPem))};
    const gnutls_datum_t ca{reinterpret_cast<unsigned char*>(const_cast<char*>(orv::fuzz::kRootCaPem)),
                            static_cast<unsigned>(std::strlen(orv::fuzz::kRootCaPem))};
    if (gnutls_certificate_set_x509_key_mem(credentials, &cert, &key, GNUTLS_X509_FMT_PEM) < 0 ||
        gnutls_certificate_set_x509_trust_mem(credentials, &ca, GNUTLS_X509_FMT_PEM) <= 0) {
        std::cerr << "cannot load the server's PKI\n";
        return false;
    }
    gnutls_session_t server;
    gnutls_init(&server, GNUTLS_SERVER);
    const std::string priority = "NONE:+VERS-TLS1.0:+RSA:+COMP-NULL:+SIGN-ALL:+CTYPE-X509:" + suite;
    if (gnutls_priority_set_direct(server, priority.c_str(), nullptr) < 0) {
        std::cerr << "priority not accepted: " << priority << "\n";
        return false;
    }
    gnutls_credentials_set(server, GNUTLS_CRD_CERTIFICATE, credentials);
    gnutls_certificate_server_set_request(server, GNUTLS_CERT_REQUIRE);
    orv::test::GnutlsMemoryTransport transport(server);

    orv::eaptls_session session;
    orv::eaptls_init_session(session, nullptr, "OV_Carrie", nullptr);
    const orv::EapTlsConfigLookup lookup = orv::fuzz::exchangeLookup;
    Bytes out;
    const std::uint8_t start[] = {0x20};
    orv::eaptls_decode(session, lookup, start, out);
    bool done = false;
    for (int round = 0; round < 8 && !done && !out.empty(); ++round) {
        // The client's whole message, acknowledging its fragments as the server would.
        Bytes message = tlsOf(out);
        while (!out.empty() && out[0] & 0x40) {
            const std::uint8_t ack[] = {0x00};
            orv::fuzz::appendRequest(seed, ack);
            orv::eaptls_decode(session, lookup, ack, out);
            const Bytes more = tlsOf(out);
            message.insert(message.end(), more.begin(), more.end());
        }
        transport.feed(message);
        const int result = gnutls_handshake(server);
        if (result < 0 && result != GNUTLS_E_AGAIN) {
            std::cerr << "server handshake: " << gnutls_strerror(result) << "\n";
            break;
        }
        done = result == 0;
        const Bytes reply = transport.takeOutput();
        for (const Bytes& request : fragments(reply, fragmentSize)) {
            orv::fuzz::appendRequest(seed, request);
            orv::eaptls_decode(session, lookup, request, out);
        }
    }
    gnutls_deinit(server);
    gnutls_certificate_free_credentials(credentials);
    if (!done || !orv::eaptls_handshake_complete(session)) {
        std::cerr << suite << ": the handshake did not complete\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::cerr << "usage: record_eaptls_flight <directory> [<suite> <fragment size>]...\n";
        return 2;
    }
    Quiet quiet;
    const orv::EapTlsReporterScope quietHere(quiet);
    orv::fuzz::writeExchangePki();
    std::vector<std::pair<std::string, std::size_t>> runs;
    for (int i = 2; i + 1 < argc; i += 2)
        runs.emplace_back(argv[i], std::strtoul(argv[i + 1], nullptr, 10));
    if (runs.empty())
        runs = {{"+ARCFOUR-128:+MD5", 1398}, {"+ARCFOUR-128:+SHA1", 300}, {"+ARCFOUR-128:+MD5", 100}};
    for (const auto& [suite, size] : runs) {
        Bytes seed;
        if (size == 0 || !record(suite, size, seed))
            return 1;
        // "+ARCFOUR-128:+MD5" in fragments of 1398 bytes: ARCFOUR-128_MD5-1398
        std::string name;
        for (const char c : suite + "-" + std::to_string(size))
            if (c != '+')
                name += c == ':' ? '_' : c;
        const std::filesystem::path file = std::filesystem::path(argv[1]) / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
        std::cout << file.string() << ": " << seed.size() << " bytes\n";
    }
    return 0;
}
