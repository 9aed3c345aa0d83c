// CPU cost of the EAP-TLS client's side of a handshake with 1024-bit RSA keys,
// and of its two RSA operations alone: encrypting the pre-master secret and
// signing the handshake hashes (the latter includes reading the PEM key under
// its pass phrase, as every handshake does).
#include "eaptls/eapcrypt.h"
#include "eaptls/report.h"
#include "eaptls/session.h"
#include "eaptls/tls_handshake.h"
#include "eaptls/tls_records.h"
#include "tests/unit/tls_test_pki.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

using orv::Bytes;

const char* const kPass = "maple";

Bytes handshakeMessage(std::uint8_t type, const Bytes& body) {
    Bytes m{type, static_cast<std::uint8_t>(body.size() >> 16),
            static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

struct Setup {
    orv::test::TestPki pki;
    std::filesystem::path dir;
    Bytes serverFlight;
    Bytes serverCert;

    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "eaptls-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        orv::test::writeBytes(dir / "client.der", orv::test::der(pki.client.get()));
        orv::test::writeKey(dir / "client.key", pki.clientKey.get(), kPass);
        orv::test::writePemCerts(dir / "root.pem", {pki.ca.get()});
        serverCert = orv::test::der(pki.server.get());
        Bytes hello{3, 1};
        hello.resize(2 + 32 + 1, 0x11);
        hello.back() = 0;
        hello.insert(hello.end(), {0x00, 0x04, 0x00});
        const std::size_t n = serverCert.size();
        Bytes cert{0, static_cast<std::uint8_t>((n + 3) >> 8), static_cast<std::uint8_t>(n + 3),
                   0, static_cast<std::uint8_t>(n >> 8),       static_cast<std::uint8_t>(n)};
        cert.insert(cert.end(), serverCert.begin(), serverCert.end());
        Bytes messages = handshakeMessage(2, hello);
        for (const Bytes& m : {handshakeMessage(11, cert), handshakeMessage(14, {})})
            messages.insert(messages.end(), m.begin(), m.end());
        serverFlight = {22, 3, 1, static_cast<std::uint8_t>(messages.size() >> 8),
                        static_cast<std::uint8_t>(messages.size())};
        serverFlight.insert(serverFlight.end(), messages.begin(), messages.end());
    }
    ~Setup() { std::filesystem::remove_all(dir); }

    void paths(orv::eaptls_session& s) const {
        std::snprintf(s.client_cert_path, sizeof s.client_cert_path, "%s",
                      (dir / "client.der").c_str());
        std::snprintf(s.private_key_path, sizeof s.private_key_path, "%s",
                      (dir / "client.key").c_str());
        std::snprintf(s.root_cert_path, sizeof s.root_cert_path, "%s", (dir / "root.pem").c_str());
        s.pass_phrase = kPass;
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// Quiet: the client's diagnostic lines would otherwise go to standard output.
struct Quiet : orv::EapTlsReporter {
    void line(std::string_view) override {}
};

void BM_ClientHandshake(benchmark::State& state) {
    Quiet quiet;
    orv::set_eaptls_reporter(&quiet);
    const Setup& s = setup();
    for (auto _ : state) {
        orv::eaptls_session session;
        s.paths(session);
        Bytes hello, final;
        orv::eaptls_make_randoms(session);
        orv::eaptls_build_client_hello(session, hello);
        if (orv::eaptls_parse_record_bytes(session, s.serverFlight) != 0 ||
            orv::eapcrypt_verify_cert(session.server_cert.data(), session.server_cert.size(),
                                      session.root_cert_path) != 0 ||
            orv::eaptls_build_client_final(session, final) != 0) {
            state.SkipWithError("handshake failed");
            break;
        }
        benchmark::DoNotOptimize(final.data());
    }
    orv::set_eaptls_reporter(nullptr);
}
BENCHMARK(BM_ClientHandshake)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_RsaEncryptPreMaster(benchmark::State& state) {
    Quiet quiet;
    orv::set_eaptls_reporter(&quiet);
    const Setup& s = setup();
    const Bytes secret(48, 0x42);
    for (auto _ : state) {
        Bytes out;
        orv::eapcrypt_encrypt_data(s.serverCert.data(), s.serverCert.size(), secret.data(),
                                   secret.size(), out);
        benchmark::DoNotOptimize(out.data());
    }
    orv::set_eaptls_reporter(nullptr);
}
BENCHMARK(BM_RsaEncryptPreMaster)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_RsaSignHandshake(benchmark::State& state) {
    const Setup& s = setup();
    const Bytes handshake(3000, 0x33);
    const std::string key = (s.dir / "client.key").string();
    for (auto _ : state) {
        Bytes out;
        orv::eapcrypt_sign_data(key.c_str(), handshake.data(), handshake.size(), kPass, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RsaSignHandshake)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
