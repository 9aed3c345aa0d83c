/*
 * Prints diagnostic lines, builds and emits trace texts, looks up values in a text configuration
 * file and registers the OpenSSL algorithms. A trace goes from trace_packet through format_trace,
 * which fills a fixed buffer by way of BoundedText, to the debug output. A lookup opens the file
 * anew on each call and reads it through EntryScanner until the first match. The algorithm
 * registration is the one part that keeps state between calls, in a once flag.
 */
#include "supplicant/services.h"

#include "eaptls/crypto_providers.h"
#include "platform/win32/debug_log.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

void supp_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

// --- Trace texts ----------------------------------------------------------------------------

namespace {

// Appends formatted text within the capacity; the text is cut at the bound.
class BoundedText {
public:
    BoundedText(char* out, std::size_t capacity) : m_out(out), m_capacity(capacity) {
        // Makes the buffer a valid empty string at once; with capacity 0 nothing is written at
        // all.
        if (m_capacity)
            m_out[0] = '\0';
    }
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (m_used + 1 >= m_capacity)
            return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(m_out + m_used, m_capacity - m_used, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted, not what it wrote, hence the clamp. With
        // capacity 10, 6 used and 8 more characters, it writes 3 and returns 8; m_used becomes
        // min(9, 14) = 9 and full() turns true.
        if (n > 0)
            m_used = std::min(m_capacity - 1, m_used + static_cast<std::size_t>(n));
    }
    bool full() const { return m_used + 1 >= m_capacity; }

private:
    char* m_out;
    std::size_t m_capacity;
    std::size_t m_used = 0;
};

} // namespace

// Writes the routine and message, then a size line and a hex dump when data is given. A negative
// size counts as 0 bytes.
void format_trace(char* out, std::size_t capacity, const char* routine, const std::uint8_t* data,
                  int size, const char* message, TraceForm form) {
    BoundedText text(out, capacity);
    text.add("$$ %s $$: %s", routine ? routine : "", message ? message : "");
    if (!data)
        return;
    const int count = size > 0 ? size : 0;
    switch (form) {
    case TraceForm::Eapol:
        text.add("\nPacket is %d bytes %x hex\n", count, static_cast<unsigned>(count));
        break;
    case TraceForm::EapCore:
    case TraceForm::Method:
        text.add("\nPacket is %d bytes %x hex", count, static_cast<unsigned>(count));
        break;
    }
    for (int i = 0; i < count && !text.full(); ++i) {
        // For this form a new line starts at bytes 0, 16, 32 and so on, which is why its header
        // has no newline of its own.
        if (form == TraceForm::EapCore && i % 16 == 0)
            text.add("\n\t");
        text.add("%2x ", data[i]);
    }
}

void trace_packet(const char* routine, const std::uint8_t* data, int size, const char* message,
                  TraceForm form) {
    // Tested first, so that a disabled log costs no formatting.
    if (!orv::debugLogEnabled())
        return;
    char text[kTraceLimit];
    format_trace(text, sizeof text, routine, data, size, message, form);
    const std::size_t length = std::strlen(text);
    // Ends the output with one newline: an Eapol header with no bytes after it already has one,
    // while a dump ends in a space and gets one added. The length test keeps an empty text from
    // being indexed at -1.
    if (length && text[length - 1] == '\n')
        OutputDebugStringA(text);
    else
        OutputDebugStringA((std::string(text) + "\n").c_str());
}

// --- The configuration file -------------------------------------------------------------------

namespace {

// One white-space-delimited token; longer ones are consumed whole but marked,
// so that they never match.
struct Token {
    std::string text;
    bool tooLong = false;
};

// Reads entries of the form "name = value" with one character of pushback. Line ends are plain
// white space here, so an entry may span lines.
class EntryScanner {
public:
    explicit EntryScanner(std::FILE* file) : m_file(file) {}

    // Skips white space; false at the end of the file.
    bool skipSpace() {
        for (;;) {
            const int c = std::getc(m_file);
            if (c == EOF)
                return false;
            if (!std::isspace(static_cast<unsigned char>(c))) {
                std::ungetc(c, m_file);
                return true;
            }
        }
    }
    // False only when the file ends before a token starts; a token cut off by the end of the file
    // still counts. White space alone ends a token, so "a=b" is read as one token, while "a =b"
    // gives the name a and then the value b.
    bool token(Token& out) {
        out = {};
        if (!skipSpace())
            return false;
        for (;;) {
            const int c = std::getc(m_file);
            if (c == EOF)
                return true;
            if (std::isspace(static_cast<unsigned char>(c))) {
                std::ungetc(c, m_file);
                return true;
            }
            // Keeps at most 79 characters, which leaves room for the terminator in a
            // kConfigValueSize buffer.
            if (out.text.size() + 1 < kConfigValueSize)
                out.text.push_back(static_cast<char>(c));
            else
                out.tooLong = true;
        }
    }
    // The literal "=" after optional white space; a different character stays
    // in the stream and starts the next entry.
    bool equalsSign() {
        if (!skipSpace())
            return false;
        const int c = std::getc(m_file);
        if (c == '=')
            return true;
        std::ungetc(c, m_file);
        return false;
    }

private:
    std::FILE* m_file;
};

} // namespace

// The first matching entry wins, and the caller's buffer stays untouched unless 0 is returned.
int lookup_config_value(const char* path, const char* key, char* value) {
    if (!path || !key || !value)
        return -1;
    std::FILE* file = std::fopen(path, "r");
    if (!file)
        return -1;
    EntryScanner scanner(file);
    const std::string_view wanted(key);
    Token name;
    Token found;
    int result = -1;
    while (scanner.token(name)) {
        // A name without "=" is dropped and reading goes on from the next token: in "a b = c", a
        // is skipped and b = c is still found.
        if (!scanner.equalsSign() || !scanner.token(found))
            continue;
        if (!name.tooLong && !found.tooLong && name.text == wanted) {
            std::memcpy(value, found.text.c_str(), found.text.size() + 1);
            result = 0;
            break;
        }
    }
    std::fclose(file);
    return result;
}

// --- Algorithms ---------------------------------------------------------------------------------

int register_crypto_algorithms() {
    static std::once_flag once;
    // Concurrent first callers wait here until the registration is done, so none returns before
    // the algorithms are available.
    std::call_once(once, [] {
        // DES, RC4 and RC2 live in OpenSSL 3's legacy provider, loaded with the
        // default one. MD2, SHA-0 and the DSA
        // digest names are gone from OpenSSL 3; SHA-1 serves for the latter.
        orv::eaptls_load_providers();
        EVP_add_cipher(EVP_des_cbc());
        EVP_add_cipher(EVP_des_ede3_cbc());
        EVP_add_cipher(EVP_rc4());
        EVP_add_cipher(EVP_rc2_cbc());
        EVP_add_digest(EVP_md5());
        EVP_add_digest(EVP_sha1());
    });
    return 0;
}
