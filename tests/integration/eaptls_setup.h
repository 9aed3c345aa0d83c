// What an EAP-TLS end-to-end test lays out: keys and certificates made now
// (1024-bit RSA under one CA), the client's certificate (DER), its key (PEM,
// encrypted under the installed pass phrase), the roots it trusts, the
// supplicant configuration file for the network "OV_Carrie", and the options
// of the GnuTLS test authenticator; and a CA certificate installed into a
// hashed certificate directory, as c_rehash names it.
#pragma once

#include "orvlib/layout.h"
#include "platform/foundation/suite_keys.h"
#include "tests/support/eaptls_peer.h"
#include "tests/support/tls_test_pki.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace orv::test {

// UntrustedServer: the root file holds another CA of the same name.
// ServerCaNotInTheRootFile: the root file holds only a CA of another name, so
// that the server's CA must come from somewhere else (a certificate directory).
enum class EapTlsFault { None, WrongClientKey, UntrustedServer, ServerCaNotInTheRootFile };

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
    writeKey(dir / "client.key", clientKey, orv::suite::kInstalledPassPhrase);
    if (fault == EapTlsFault::ServerCaNotInTheRootFile) {
        Cert another =
            makeCert("Another Root CA", other.caKey.get(), nullptr, nullptr, -3600, 86400, true);
        writePemCerts(dir / "root.pem", {another.get()});
    } else {
        writePemCerts(dir / "root.pem",
                      {fault == EapTlsFault::UntrustedServer ? other.ca.get() : pki.ca.get()});
    }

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

// Copies the CA certificate of a PEM file into a directory under its hashed
// name (<subject hash>.0), where a hashed-directory lookup finds it. Returns
// the file written, or empty when the PEM holds no certificate.
inline std::filesystem::path installHashed(const std::filesystem::path& caPem,
                                           const std::filesystem::path& dir) {
    std::FILE* file = std::fopen(caPem.c_str(), "r");
    if (!file)
        return {};
    Cert ca(PEM_read_X509(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    int ok = 0;
    const unsigned long hash =
        ca ? X509_NAME_hash_ex(X509_get_subject_name(ca.get()), nullptr, nullptr, &ok) : 0;
    if (!ok)
        return {};
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", hash);
    std::filesystem::create_directories(dir);
    const std::filesystem::path installed = dir / name;
    writePemCerts(installed, {ca.get()});
    return installed;
}

} // namespace orv::test
