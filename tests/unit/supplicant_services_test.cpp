// The supplicant's configuration file lookup and trace texts.
#include "supplicant/services.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// One lookup case. A null value on a row with result 0 means that the text is checked by its
// length of 79 instead; on rows with result -1 the value is not compared.
struct LookupRow {
    const char* name;
    std::string file;
    const char* key;
    int result;
    const char* value;
};

TEST(ConfigLookup, Entries) {
    // One character more than the 79 that value_of_79 gets back, so this entry has to be skipped
    // and the search has to go on to the next one with the same key.
    const std::string v80(80, 'v');
    // 77 letters and ":id" make 80 characters. The file holds the same key, so its length alone
    // causes the miss.
    const std::string k80 = std::string(77, 'k') + ":id";
    // The explicit length of 13 keeps the zero bytes; built from a plain C string, the junk would
    // end at the first of them.
    const std::string junk("\x01\xff\x00\x80 = \x00\x00 ==\n", 13);
    const LookupRow rows[] = {
        {"found", "Lab:id = alice\n", "Lab:id", 0, "alice"},
        {"case_sensitive", "lab:id = alice\n", "Lab:id", -1, ""},
        {"first_of_duplicates", "Lab:id = first\nLab:id = second\n", "Lab:id", 0, "first"},
        {"value_without_space", "Lab:id =alice\n", "Lab:id", 0, "alice"},
        {"key_without_space_never_matches", "Lab:id= alice\nLab:id=bob\n", "Lab:id", -1, ""},
        {"no_space_then_good_entry", "Lab:id=alice Lab:id = bob\n", "Lab:id", 0, "bob"},
        {"missing_equals", "Lab:id alice\n", "Lab:id", -1, ""},
        {"long_value_passed_over", "Lab:id = " + v80 + "\nLab:id = short\n", "Lab:id", 0, "short"},
        {"value_of_79", "Lab:id = " + std::string(79, 'w') + "\n", "Lab:id", 0, nullptr},
        {"long_key_never_matches", k80 + " = x\n", k80.c_str(), -1, ""},
        {"line_breaks_are_space", "Lab:id\n=\nalice", "Lab:id", 0, "alice"},
        {"binary_junk", junk + "Lab:id = ok\n", "Lab:id", 0, "ok"},
        {"only_junk", junk, "Lab:id", -1, ""},
        {"empty_file", "", "Lab:id", -1, ""},
        {"equals_at_end", "Lab:id =", "Lab:id", -1, ""},
        {"other_items", "Lab:cert = c.pem\nLab:id = a\n", "Lab:cert", 0, "c.pem"},
    };
    orv::test::TempRoot root;
    for (const LookupRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = root.path() / "supplicant.conf";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the lookup opens it. Opening also truncates what the previous row wrote.
        std::ofstream(path, std::ios::binary) << row.file;
        char value[kConfigValueSize];
        std::memset(value, 0, sizeof value);
        EXPECT_EQ(lookup_config_value(path.c_str(), row.key, value), row.result);
        if (row.result == 0 && row.value) {
            EXPECT_STREQ(value, row.value);
        }
        if (row.result == 0 && !row.value) {
            EXPECT_EQ(std::strlen(value), 79u);
        }
    }
    char value[kConfigValueSize];
    EXPECT_EQ(lookup_config_value("/nonexistent/file", "Lab:id", value), -1);
    // A null path has to give the same -1 as a file that cannot be opened.
    EXPECT_EQ(lookup_config_value(nullptr, "Lab:id", value), -1);
}

struct TraceRow {
    const char* name;
    TraceForm form;
    std::vector<std::uint8_t> data;
    bool withData;
    const char* text;
};

TEST(Trace, Forms) {
    // One byte more than a 16-byte dump line, so the core form has to wrap and put the last byte
    // on a line of its own.
    std::vector<std::uint8_t> seventeen(17, 0xAB);
    const TraceRow rows[] = {
        {"header_only", TraceForm::Eapol, {}, false, "$$ r $$: m"},
        {"eapol",
         TraceForm::Eapol,
         {0x01, 0xff},
         true,
         "$$ r $$: m\nPacket is 2 bytes 2 hex\n 1 ff "},
        {"method",
         TraceForm::Method,
         {0x01, 0xff},
         true,
         "$$ r $$: m\nPacket is 2 bytes 2 hex 1 ff "},
        {"core", TraceForm::EapCore, seventeen, true,
         "$$ r $$: m\nPacket is 17 bytes 11 hex\n\tab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab "
         "\n\tab "},
    };
    for (const TraceRow& row : rows) {
        SCOPED_TRACE(row.name);
        char text[kTraceLimit];
        // A null data pointer asks for the header alone, without the "Packet is" part.
        format_trace(text, sizeof text, "r", row.withData ? row.data.data() : nullptr,
                     static_cast<int>(row.data.size()), "m", row.form);
        EXPECT_STREQ(text, row.text);
    }
}

TEST(Trace, LongDumpsAreCutAtTheBound) {
    // At three characters a byte this dump needs at least 7200 characters. The expected length of
    // kTraceLimit - 1 means a full buffer that still has its terminator.
    std::vector<std::uint8_t> big(2400, 0x5A);
    char text[kTraceLimit];
    format_trace(text, sizeof text, "r", big.data(), static_cast<int>(big.size()), "m",
                 TraceForm::EapCore);
    EXPECT_EQ(std::strlen(text), kTraceLimit - 1);
}

// A null name skips that half of the check. A fetch returns null when no active provider offers
// the algorithm, and the free functions accept null.
bool fetchable(const char* cipher, const char* digest) {
    EVP_CIPHER* c = cipher ? EVP_CIPHER_fetch(nullptr, cipher, nullptr) : nullptr;
    EVP_MD* d = digest ? EVP_MD_fetch(nullptr, digest, nullptr) : nullptr;
    const bool ok = (!cipher || c) && (!digest || d);
    EVP_CIPHER_free(c);
    EVP_MD_free(d);
    return ok;
}

// Runs in a process of its own, where nothing has loaded a provider yet.
// 0 when the first call makes MD5 and RC4 available and a second call, after
// the legacy provider was taken back, loads nothing again.
int registrationOutcome() {
    if (fetchable("RC4", nullptr))
        return 1; // RC4 was there before the call: the check would prove nothing
    if (register_crypto_algorithms() != 0)
        return 2;
    // RC4 and RC2-CBC come from OpenSSL's legacy provider, MD5 and SHA1 from the default one, so
    // both have to be active.
    if (!fetchable("RC4", "MD5") || !fetchable("RC2-CBC", "SHA1"))
        return 3;
    // Take back the first call's load of the legacy provider (and this one).
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Provider loads are counted: the load just above added one to that of the registration, so it
    // takes two unloads before RC4 disappears.
    OSSL_PROVIDER_unload(legacy);
    OSSL_PROVIDER_unload(legacy);
    if (fetchable("RC4", nullptr))
        return 4;
    if (register_crypto_algorithms() != 0)
        return 5;
    if (fetchable("RC4", nullptr))
        return 6; // the second call registered again
    return 0;
}

TEST(CryptoRegistration, OnceAndMd5Available) {
    // The threadsafe style starts the test program afresh for the child, so providers loaded by
    // earlier tests are not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The outcome becomes the exit code, so a failure names the step that broke. _Exit skips
    // static destructors and exit handlers.
    EXPECT_EXIT(std::_Exit(registrationOutcome()), testing::ExitedWithCode(0), "");
}

} // namespace
