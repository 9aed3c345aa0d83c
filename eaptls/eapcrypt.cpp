/*
 * Performs three independent public-key operations through OpenSSL: checking a certificate chain,
 * encrypting to a certificate's RSA key and signing with an RSA key from a PEM file. They share no
 * state, so eapcrypt_encrypt_data does not know whether its certificate was verified; the caller
 * has to call eapcrypt_verify_cert first. Failures are reported through two helpers that also
 * empty OpenSSL's error queue and return -1. The two operations with output release it on entry
 * and again if the RSA step fails, so a result from an earlier call is not mistaken for a new one.
 */
#include "eaptls/eapcrypt.h"

#include "eaptls/openssl_ptr.h"
#include "eaptls/report.h"
#include "eaptls/tls_crypto.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orv {

namespace {

// Fails a step: a diagnostic trace, and the library's error queue is emptied
// so that nothing is left for the next caller.
int traceFailure(const char* message) {
    eaptls_trace("eapcrypt_verify_cert", message);
    ERR_clear_error();
    return -1;
}

int lineFailure(const char* line) {
    eaptls_write("%s", line);
    ERR_clear_error();
    return -1;
}

// Tells two failures apart: bioFailed is set when the blob could not be opened at all, while a
// null result with bioFailed false means its bytes did not parse as a certificate.
X509Ptr firstCertificate(const std::uint8_t* blob, std::size_t length, bool& bioFailed) {
    // BIO_new_mem_buf takes an int, and a negative length would make it look for a terminating NUL
    // instead.
    bioFailed = length > INT_MAX;
    if (bioFailed)
        return nullptr;
    // The BIO reads the caller's bytes in place without copying them, so the blob must stay alive
    // until the certificate is parsed.
    BioPtr bio(BIO_new_mem_buf(blob, static_cast<int>(length)));
    bioFailed = !bio;
    if (!bio)
        return nullptr;
    return X509Ptr(d2i_X509_bio(bio.get(), nullptr));
}

// Hands the pass phrase to the PEM reader; never asks on a terminal.
int passPhraseCallback(char* buffer, int size, int, void* passPhrase) {
    // Returning -1 makes the read fail, so an encrypted key without a pass phrase is an error. A
    // key that is not encrypted never gets here.
    if (!passPhrase || size <= 0)
        return -1;
    const std::size_t length = std::strlen(static_cast<const char*>(passPhrase));
    // A pass phrase longer than the buffer is refused, not cut short. One that fills it exactly is
    // fine, since the length is returned and no terminator is written.
    if (length > static_cast<std::size_t>(size))
        return -1;
    std::memcpy(buffer, passPhrase, length);
    return static_cast<int>(length);
}

// Whether the trusted directory may be used: it exists, and only root or this
// user can change what it holds.
bool trustworthyDirectory(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0)
        return false; // nothing put there: nothing trusted from it
    // The first reason that applies is the one reported. Mode 0755 owned by root passes, as does
    // 0700 owned by this user; mode 0775 is refused for its group write bit, whoever owns it.
    const char* refusal = nullptr;
    if (!S_ISDIR(status.st_mode))
        refusal = "is not a directory";
    else if (status.st_mode & (S_IWGRP | S_IWOTH))
        refusal = "is writable by others";
    else if (status.st_uid != 0 && status.st_uid != ::geteuid())
        refusal = "belongs to another user";
    if (refusal)
        eaptls_write("(EAPTLS) Certificate directory %s %s; not trusted\n", path, refusal);
    return refusal == nullptr;
}

} // namespace

int eapcrypt_verify_cert(const std::uint8_t* blob, std::size_t blobLength, const char* rootPath,
                         const char* trustedDir) {
    StorePtr store(X509_STORE_new());
    if (!store)
        return traceFailure("Error setting lookup\n");
    // The store owns the lookup, so it is not freed here.
    X509_LOOKUP* file = X509_STORE_add_lookup(store.get(), X509_LOOKUP_file());
    if (!file)
        return traceFailure("Error setting lookup\n");
    if (!rootPath || X509_LOOKUP_load_file(file, rootPath, X509_FILETYPE_PEM) != 1)
        return traceFailure("Error loading file");
    // Only the suite's own directory: never the library's default paths, which
    // name the system's store of public CAs (and follow SSL_CERT_DIR).
    if (trustedDir && trustworthyDirectory(trustedDir)) {
        // Reached only for a directory that passed the check. One that did not is left out without
        // failing the call, and verification goes on with the root file alone. Certificates in the
        // directory are looked up by name hash when the chain needs them.
        X509_LOOKUP* directory = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir());
        if (!directory || X509_LOOKUP_add_dir(directory, trustedDir, X509_FILETYPE_PEM) != 1)
            return traceFailure("failed to add lookup");
    }
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx)
        return traceFailure("Failed to create certificate control");
    bool bioFailed = false;
    X509Ptr cert = firstCertificate(blob, blobLength, bioFailed);
    if (bioFailed)
        return traceFailure("Failed to get server cert 1");
    if (!cert)
        return traceFailure("Failed to get server cert 2");
    // The null last argument means no extra certificates are offered, so any intermediate must
    // come from the root file or the directory. X509_verify_cert returns 1 for success, 0 for a
    // bad chain and a negative number for an error, hence the test for <= 0.
    if (X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr) != 1 ||
        X509_verify_cert(ctx.get()) <= 0) {
        char text[256];
        std::snprintf(text, sizeof text, "failed to verify cert error: %s\n",
                      X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
        return traceFailure(text);
    }
    return 0;
}

int eapcrypt_encrypt_data(const std::uint8_t* blob, std::size_t blobLength,
                          const std::uint8_t* data, std::size_t dataLength, Bytes& out) {
    eaptls_release(out);
    bool bioFailed = false;
    X509Ptr cert = firstCertificate(blob, blobLength, bioFailed);
    if (bioFailed)
        return lineFailure("Failed to open certificate buffer\n");
    if (!cert)
        return lineFailure("Failed to get certificate\n");
    PkeyPtr key(X509_get_pubkey(cert.get()));
    if (!key)
        return lineFailure("Failed to retrieve key from certificate\n");
    // The server's public key, as a diagnostic.
    if (BioPtr pem(BIO_new(BIO_s_mem())); pem && PEM_write_bio_PUBKEY(pem.get(), key.get()) == 1) {
        char* text = nullptr;
        // The text belongs to the BIO and has no terminating NUL, so it is printed by its length
        // while the BIO is still alive.
        const long length = BIO_get_mem_data(pem.get(), &text);
        if (length > 0)
            eaptls_write("%.*s", static_cast<int>(length), text);
    }
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return lineFailure("Client cert was not RSA type\n");
    const int modulus = EVP_PKEY_get_size(key.get());
    // The size is in bytes: a 1024-bit key gives 128 and a 1536-bit key 192, both within 200,
    // while a 2048-bit key gives 256 and is refused.
    if (modulus <= 0 || static_cast<std::size_t>(modulus) > kEapCryptMaxCiphertext)
        return lineFailure("Memory Error in eapcrypt_encrypt_data()\n");
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // Goes in as the room in the buffer and comes back as the bytes written, which is why out is
    // resized afterwards. The padding takes at least 11 bytes, so a 128-byte modulus holds at most
    // 117 bytes of data.
    std::size_t length = static_cast<std::size_t>(modulus);
    out.assign(length, 0);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), out.data(), &length, data, dataLength) != 1) {
        eaptls_release(out);
        return lineFailure("Failed to encrypt data\n");
    }
    out.resize(length);
    return 0;
}

int eapcrypt_sign_data(const char* keyPath, const std::uint8_t* data, std::size_t dataLength,
                       const char* passPhrase, Bytes& out) {
    eaptls_release(out);
    BioPtr file(keyPath ? BIO_new_file(keyPath, "r") : nullptr);
    if (!file)
        return lineFailure("Could not open Private key file\n");
    // The cast only fits the callback's void pointer; passPhraseCallback reads the text and does
    // not write to it.
    PkeyPtr key(PEM_read_bio_PrivateKey(file.get(), nullptr, passPhraseCallback,
                                        const_cast<char*>(passPhrase)));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return lineFailure("Could not read private key from file\n");
    // MD5 gives 16 bytes and SHA-1 gives 20, which makes the 36 signed below.
    const auto hashes = tls_handshake_hashes({data, dataLength});
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    const int modulus = EVP_PKEY_get_size(key.get());
    // A size that is zero or negative becomes 0, and the condition below then refuses the key
    // before any signing is tried.
    std::size_t length = modulus > 0 ? static_cast<std::size_t>(modulus) : 0;
    out.assign(length, 0);
    // No signature digest: the 36 bytes are padded (PKCS #1 v1.5, block type
    // 1) as they are, which is what the MD5+SHA-1 type of TLS 1.0 means.
    if (!ctx || length == 0 || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_sign(ctx.get(), out.data(), &length, hashes.data(), hashes.size()) != 1) {
        eaptls_release(out);
        return lineFailure("RSA_sign could not sign data\n");
    }
    out.resize(length);
    return 0;
}

} // namespace orv
