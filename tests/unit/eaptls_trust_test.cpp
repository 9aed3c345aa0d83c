// Whom the EAP-TLS client trusts: the root file of its configuration and the
// suite's own certificate directory, never the system's store of public CAs.
// The system store is stood in for by a directory and a file of the test's
// own, named through SSL_CERT_DIR and SSL_CERT_FILE, which is where the
// library's default paths look.
#include "eaptls/eapcrypt.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"
#include "tests/unit/tls_reference.h"
#include "tests/unit/tls_test_pki.h"

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TestPki;

// The name c_rehash gives a CA certificate: its subject hash and ".0".
std::string hashedName(X509* cert) {
    int ok = 0;
    const unsigned long hash =
        X509_NAME_hash_ex(X509_get_subject_name(cert), nullptr, nullptr, &ok);
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", hash);
    return ok ? name : "";
}

using orv::test::ScopedEnv;

// Where the test's CA goes, and what the client then concludes.
enum class Place {
    RootFile,             // the configuration's root file
    SuiteDirectory,       // the suite's directory, under its hashed name
    SuiteDirectoryPlain,  // the suite's directory, under a name that is no hash
    SuiteDirectoryShared, // the suite's directory, writable by others
    SystemDirectory,      // the stand-in system directory (SSL_CERT_DIR), hashed
    SystemFile,           // the stand-in system bundle (SSL_CERT_FILE)
};

struct TrustRow {
    const char* name;
    Place place;
    int result;
    const char* trace; // empty when none is expected
    bool refusedDirectoryLine;
};

const char* const kUnknownIssuer =
    "failed to verify cert error: unable to get local issuer certificate\n";

const TrustRow kTrustRows[] = {
    {"ca_in_the_root_file", Place::RootFile, 0, "", false},
    {"ca_in_the_suite_directory", Place::SuiteDirectory, 0, "", false},
    {"ca_in_the_suite_directory_without_a_hashed_name", Place::SuiteDirectoryPlain, -1,
     kUnknownIssuer, false},
    {"ca_in_a_suite_directory_others_may_write", Place::SuiteDirectoryShared, -1, kUnknownIssuer,
     true},
    {"ca_only_in_the_system_directory", Place::SystemDirectory, -1, kUnknownIssuer, false},
    {"ca_only_in_the_system_bundle", Place::SystemFile, -1, kUnknownIssuer, false},
};

class Trust : public ::testing::TestWithParam<TrustRow> {
protected:
    test::TempRoot dir;
    TestPki pki; // issues the server's certificate
    // The configuration's root file always holds another CA, of another name.
    test::Key anotherKey = test::rsaKey(1024);
    test::Cert anotherCa =
        test::makeCert("Another Root CA", anotherKey.get(), nullptr, nullptr, -3600, 86400, true);
    fs::path rootFile = dir.path() / "root.pem";
    fs::path suiteDir = dir.path() / "certs";
    fs::path systemDir = dir.path() / "system-certs";
    fs::path systemFile = dir.path() / "system-bundle.pem";

    void SetUp() override {
        fs::create_directories(suiteDir);
        fs::create_directories(systemDir);
        fs::permissions(suiteDir, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
        test::writePemCerts(systemFile, {anotherCa.get()});
    }

    void place(Place where) {
        switch (where) {
        case Place::RootFile:
            test::writePemCerts(rootFile, {anotherCa.get(), pki.ca.get()});
            return;
        case Place::SuiteDirectory:
        case Place::SuiteDirectoryShared:
            test::writePemCerts(suiteDir / hashedName(pki.ca.get()), {pki.ca.get()});
            if (where == Place::SuiteDirectoryShared)
                fs::permissions(suiteDir, fs::perms::others_write, fs::perm_options::add);
            break;
        case Place::SuiteDirectoryPlain:
            test::writePemCerts(suiteDir / "server-ca.pem", {pki.ca.get()});
            break;
        case Place::SystemDirectory:
            test::writePemCerts(systemDir / hashedName(pki.ca.get()), {pki.ca.get()});
            break;
        case Place::SystemFile:
            test::writePemCerts(systemFile, {pki.ca.get()});
            break;
        }
        test::writePemCerts(rootFile, {anotherCa.get()});
    }

    // What the library's default paths conclude: the stand-ins are where it looks.
    bool defaultPathsTrust(X509* server) const {
        X509_STORE* store = X509_STORE_new();
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        const bool trusted = store && ctx && X509_STORE_set_default_paths(store) == 1 &&
                             X509_STORE_CTX_init(ctx, store, server, nullptr) == 1 &&
                             X509_verify_cert(ctx) == 1;
        X509_STORE_CTX_free(ctx);
        X509_STORE_free(store);
        return trusted;
    }
};

TEST_P(Trust, OnlyTheRootFileAndTheSuiteDirectory) {
    const TrustRow& row = GetParam();
    place(row.place);
    const ScopedEnv certDir("SSL_CERT_DIR", systemDir.c_str());
    const ScopedEnv certFile("SSL_CERT_FILE", systemFile.c_str());
    if (row.place == Place::SystemDirectory || row.place == Place::SystemFile) {
        ASSERT_TRUE(defaultPathsTrust(pki.server.get()))
            << "the stand-in system store is not where the library's default paths look";
    }

    const Bytes blob = test::der(pki.server.get());
    test::RecordingReporter reporter;
    EXPECT_EQ(eapcrypt_verify_cert(blob.data(), blob.size(), rootFile.c_str(), suiteDir.c_str()),
              row.result);
    if (*row.trace) {
        ASSERT_EQ(reporter.traces.size(), 1u);
        EXPECT_EQ(reporter.traces[0], std::string("eapcrypt_verify_cert: ") + row.trace);
    } else {
        EXPECT_TRUE(reporter.traces.empty()) << reporter.traces.front();
    }
    const std::string refused = "(EAPTLS) Certificate directory " + suiteDir.string() +
                                " is writable by others; not trusted\n";
    if (row.refusedDirectoryLine)
        EXPECT_EQ(reporter.allLines(), refused);
    else
        EXPECT_TRUE(reporter.lines.empty()) << reporter.allLines();
}

INSTANTIATE_TEST_SUITE_P(Places, Trust, ::testing::ValuesIn(kTrustRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Trust, AMissingDirectoryTrustsNothingAndSaysNothing) {
    test::writePemCerts(rootFile, {anotherCa.get()});
    const Bytes blob = test::der(pki.server.get());
    test::RecordingReporter reporter;
    const fs::path missing = dir.path() / "no-certs";
    EXPECT_EQ(eapcrypt_verify_cert(blob.data(), blob.size(), rootFile.c_str(), missing.c_str()),
              -1);
    EXPECT_TRUE(reporter.lines.empty());
    ASSERT_EQ(reporter.traces.size(), 1u);
    EXPECT_EQ(reporter.traces[0], std::string("eapcrypt_verify_cert: ") + kUnknownIssuer);
}

} // namespace
} // namespace orv
