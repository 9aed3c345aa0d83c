// CPU cost of the EAP-TLS client's side of a whole handshake with 1024-bit RSA keys,
// and of its two RSA operations alone: encrypting the pre-master secret and
// signing the handshake hashes (the latter includes reading the PEM key under
// its pass phrase, as every handshake does).
#include "eaptls/eapcrypt.h"
#include "eaptls/method.h"
#include "eaptls/report.h"
#include "eaptls/session.h"
#include "tests/support/tls_test_pki.h"
#include "tests/unit/tls_reference.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

using orv::Bytes;

const char* const kPass = "maple";

struct Setup {
    orv::test::TestPki pki;
    std::filesystem::path dir;
    Bytes serverRandom = Bytes(32, 0x11);
    Bytes serverFlight;
    Bytes serverCert;

    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "eaptls-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        orv::test::writeBytes(dir / "client.der", orv::test::der(pki.client.get()));
        orv::test::writeKey(dir / "client.key", pki.clientKey.get(), kPass);
        orv::test::writePemCerts(dir / "root.pem", {pki.ca.get()});
        serverCert = orv::test::der(pki.server.get());
        serverFlight = orv::test::record(
            22, orv::test::serverFirstMessages(0x0004, serverRandom, serverCert));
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

// One EAP-TLS type-data packet with the L flag: the whole message at once.
Bytes whole(const Bytes& message) {
    const auto n = static_cast<std::uint32_t>(message.size());
    Bytes packet{0x80, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                 static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    packet.insert(packet.end(), message.begin(), message.end());
    return packet;
}

// The server's ChangeCipherSpec and Finished for the session's handshake,
// made the way the server does (outside the measured time).
Bytes serverFinished(const orv::eaptls_session& session, const Bytes& serverRandom) {
    namespace t = orv::test;
    const Bytes master(session.master_secret.begin(), session.master_secret.end());
    const Bytes clientRandom(session.client_random.begin(), session.client_random.end());
    const t::ReferenceSuite& suite = t::kReferenceSuites[1]; // 0x0004
    const auto keys = t::referenceSideKeys(suite, master, clientRandom, serverRandom, false);
    const Bytes finished =
        t::cat(t::fromHex("1400000c"),
               t::referencePrf(master, "server finished",
                               t::md5sha1(session.handshake_messages), 12));
    return t::cat(t::record(20, {1}), t::record(22, t::referenceProtect(suite, keys, finished)));
}

// A whole handshake through the method's framing, as the supplicant runs it:
// Start, the server's first flight, the final flight, the server's Finished checked.
void BM_ClientHandshake(benchmark::State& state) {
    Quiet quiet;
    const orv::EapTlsReporterScope quietHere(quiet);
    const Setup& s = setup();
    const orv::EapTlsConfigLookup lookup = [&s](const char* key, char* value) {
        const std::string_view k(key);
        const char* file = k.ends_with(":cert")  ? "client.der"
                           : k.ends_with(":key") ? "client.key"
                                                 : "root.pem";
        std::snprintf(value, orv::kEapTlsSettingSize, "%s", (s.dir / file).c_str());
        return 0;
    };
    const Bytes start{0x20};
    for (auto _ : state) {
        orv::eaptls_session session;
        orv::eaptls_init_session(session, "unused", "Lab", kPass);
        Bytes out;
        if (orv::eaptls_decode(session, lookup, start, out) != 0 ||
            orv::eaptls_decode(session, lookup, whole(s.serverFlight), out) != 0) {
            state.SkipWithError("handshake failed");
            break;
        }
        state.PauseTiming();
        const Bytes last = whole(serverFinished(session, s.serverRandom));
        state.ResumeTiming();
        if (orv::eaptls_decode(session, lookup, last, out) != 0 ||
            !orv::eaptls_handshake_complete(session)) {
            state.SkipWithError("server Finished refused");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ClientHandshake)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_RsaEncryptPreMaster(benchmark::State& state) {
    Quiet quiet;
    const orv::EapTlsReporterScope quietHere(quiet);
    const Setup& s = setup();
    const Bytes secret(48, 0x42);
    for (auto _ : state) {
        Bytes out;
        orv::eapcrypt_encrypt_data(s.serverCert.data(), s.serverCert.size(), secret.data(),
                                   secret.size(), out);
        benchmark::DoNotOptimize(out.data());
    }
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
