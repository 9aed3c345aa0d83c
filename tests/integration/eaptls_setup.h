// What an EAP-TLS end-to-end test lays out: keys and certificates made now
// (1024-bit RSA under one CA), the client's certificate (DER), its key (PEM,
// encrypted under the installed pass phrase), the roots it trusts, the
// supplicant configuration file for the network "OV_Carrie", and the options
// of the GnuTLS test authenticator.
#pragma once

#include "orvlib/layout.h"
#include "tests/support/eaptls_peer.h"
#include "tests/support/tls_test_pki.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace orv::test {

enum class EapTlsFault { None, WrongClientKey, UntrustedServer };

// The GnuTLS priority string that allows TLS 1.0 with RSA key exchange and
// the one suite given in GnuTLS's names ("+ARCFOUR-128:+MD5" is 0x0004).
inline std::string tls10Priority(const std::string& suite) {
    return "NONE:+VERS-TLS1.0:+RSA:+COMP-NULL:+SIGN-ALL:+CTYPE-X509:" + suite;
}

struct EapTlsSetup {
    std::filesystem::path configFile;
    EapTlsPeerOptions peer;
};

inline EapTlsSetup makeEapTlsSetup(const std::filesystem::path& dir, EapTlsFault fault,
                                   const std::string& suite = "+ARCFOUR-128:+MD5") {
    std::filesystem::create_directories(dir);
    TestPki pki;
    TestPki other;
    writePemCerts(dir / "ca.pem", {pki.ca.get()});
    writePemCerts(dir / "server.pem", {pki.server.get()});
    writeKey(dir / "server.key", pki.serverKey.get());
    writeBytes(dir / "client.der", der(pki.client.get()));
    EVP_PKEY* clientKey =
        fault == EapTlsFault::WrongClientKey ? other.clientKey.get() : pki.clientKey.get();
    writeKey(dir / "client.key", clientKey, vadapter::kInstalledPassPhrase);
    writePemCerts(dir / "root.pem",
                  {fault == EapTlsFault::UntrustedServer ? other.ca.get() : pki.ca.get()});

    EapTlsSetup setup;
    setup.configFile = dir / "supplicant.conf";
    std::ofstream(setup.configFile) << "OV_Carrie:id = client\n"
                                    << "OV_Carrie:cert = " << (dir / "client.der").string() << "\n"
                                    << "OV_Carrie:key = " << (dir / "client.key").string() << "\n"
                                    << "OV_Carrie:root = " << (dir / "root.pem").string() << "\n";
    setup.peer.cert = dir / "server.pem";
    setup.peer.key = dir / "server.key";
    setup.peer.ca = dir / "ca.pem";
    setup.peer.priority = tls10Priority(suite);
    return setup;
}

} // namespace orv::test
