#include "supplicant/eap_md5.h"

#include "platform/foundation/byte_io.h"
#include "supplicant/eap.h"
#include "supplicant/services.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kDigestSize = 16;

// MD5 from the provider, looked up once: EVP_md5() is looked up again in the
// provider's tables at every digest, which on a cold cache costs more than
// the rest of the answer.
const EVP_MD* md5() {
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched ? fetched : EVP_md5();
}

void methodTrace(const char* routine, const std::uint8_t* data, int size, const char* message) {
    trace_packet(routine, data, size, message, TraceForm::Method);
}

// MD5 over identifier, password and challenge (RFC 1994 section 4.1). The
// input holds the password, so it is wiped before it is released.
bool challengeDigest(std::uint8_t identifier, const char* password,
                     std::span<const std::uint8_t> challenge, std::uint8_t* digest) {
    const std::size_t passwordLength = std::strlen(password);
    std::vector<std::uint8_t> input(1 + passwordLength + challenge.size());
    input[0] = identifier;
    std::memcpy(input.data() + 1, password, passwordLength);
    if (!challenge.empty())
        std::memcpy(input.data() + 1 + passwordLength, challenge.data(), challenge.size());
    unsigned int size = 0;
    const bool ok =
        EVP_Digest(input.data(), input.size(), digest, &size, md5(), nullptr) == 1 &&
        size == kDigestSize;
    OPENSSL_cleanse(input.data(), input.size());
    return ok;
}

int answerChallenge(std::span<const std::uint8_t> packet, std::uint8_t** outPayload, int* outLength,
                    EapEntity* entity) {
    orv::ByteReader reader(packet);
    reader.u8(); // code
    const std::uint8_t identifier = reader.u8();
    const std::uint16_t length = reader.u16be();
    reader.u8(); // type, dispatched on by the EAP core
    const std::uint8_t valueSize = reader.u8();
    // The challenge and the name must lie within the EAP length, and the EAP
    // length within the bytes received.
    if (reader.failed() || length > packet.size() || length < 6u + valueSize) {
        supp_printf("(EAPCHAP) Malformed MD5-Challenge refused\n");
        return -1;
    }
    const auto challenge = reader.bytes(valueSize);
    const auto name = reader.bytes(length - 6u - valueSize);

    std::uint8_t digest[kDigestSize];
    if (!challengeDigest(identifier, entity->password, challenge, digest)) {
        supp_printf("(EAPCHAP) MD5 failed\n");
        return -1;
    }
    methodTrace("eapchap_decode_packet", digest, kDigestSize, " MD5 result");
    methodTrace("eapchap_decode_packet", name.data(), static_cast<int>(name.size()),
                "Name of Radius Server");

    const std::size_t userLength = entity->userName ? std::strlen(entity->userName) : 0;
    const std::size_t size = 1 + kDigestSize + userLength;
    auto* payload = static_cast<std::uint8_t*>(std::malloc(size));
    if (!payload) {
        supp_printf("Malloc failed\n");
        return -1;
    }
    orv::FixedByteWriter writer({payload, size});
    writer.u8(kDigestSize).bytes(digest).text({entity->userName ? entity->userName : "", userLength});
    if (!writer.complete()) {
        supp_printf("(EAPCHAP) Response did not fit its buffer; nothing sent\n");
        std::free(payload);
        return -1;
    }
    *outPayload = payload;
    *outLength = static_cast<int>(size);
    methodTrace("eapchap_decode_packet", payload, static_cast<int>(size), "return message");
    entity->methodState = EAPCHAP_STATE_ANSWERED;
    return 0;
}

// The text after the 4-byte header of a Success, up to the EAP length and
// never beyond the bytes received; shown as plain text.
void showSuccessText(std::span<const std::uint8_t> packet, EapEntity* entity) {
    orv::ByteReader reader(packet);
    reader.skip(2); // code, identifier
    // With 46 bytes received and an EAP length of 12, 8 characters are shown. A packet too short
    // for its header, or a length of 4 or less, brings up no box.
    const std::size_t length = std::min<std::size_t>(reader.u16be(), packet.size());
    if (reader.failed() || length <= 4)
        return;
    const auto message = reader.bytes(length - 4);
    const std::string text(message.begin(), message.end());
    eap_show_message(entity, text.c_str(), "CHAP Authentication Success:");
}

} // namespace

int init_eapchap(const char* configPath, const char* networkName, EapEntity* entity) {
    entity->networkName = networkName;
    entity->configPath = configPath;
    entity->methodState = EAPCHAP_STATE_INIT;
    supp_printf("(EAPCHAP) Changed state to 0\n");
    supp_printf("Initilizae EAP-CHAP protocol...\n");
    supp_printf("Please provide the password for private keys: ");
    if (register_crypto_algorithms() != 0)
        return -1;
    md5(); // looked up before the first challenge, not while it waits
    trace_packet("init_eapchap", nullptr, 0, "(EAPCHAP) Initialized CHAP Successfully!\n",
                 TraceForm::Method);
    return 0;
}

int eapchap_decode_packet(const std::uint8_t* packet, int size, std::uint8_t** outPayload,
                          int* outLength, EapEntity* entity) {
    *outPayload = nullptr;
    *outLength = 0;
    methodTrace("##eapchap_decode_packet##: ", nullptr, 0, " entered function\n");
    const std::span<const std::uint8_t> bytes(packet, packet && size > 0 ? size : 0);
    int result = -1;
    switch (orv::ByteReader(bytes).u8()) { // the code; 0 (none) for an empty packet
    case EAP_REQUEST:
        result = answerChallenge(bytes, outPayload, outLength, entity);
        break;
    case EAP_SUCCESS:
        showSuccessText(bytes, entity);
        entity->methodState = EAPCHAP_STATE_SUCCESS;
        // Reached only once the message box is closed or given up, since showing it blocks this
        // thread. The core passes this value, like the 4 for a Failure, on as its own result.
        result = 3;
        break;
    case EAP_FAILURE:
        entity->methodState = EAPCHAP_STATE_FAILURE;
        result = 4;
        break;
    default:
        methodTrace("eapchap_decode_packet", nullptr, 0,
                    "Recieved packet with incorrect code field");
        break;
    }
    methodTrace("eapchap_decode_packet", nullptr, 0, "existing function");
    return result;
}

int eapchap_outcome(std::uint8_t, const std::uint8_t* packet, int size, EapEntity* entity) {
    std::uint8_t* unused = nullptr;
    int unusedLength = 0;
    const int result = eapchap_decode_packet(packet, size, &unused, &unusedLength, entity);
    std::free(unused);
    return result;
}
