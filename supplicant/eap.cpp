/*
 * Takes one received EAP packet at a time and turns it into a result code and, for a Request,
 * possibly a Response to send. eap_select_method must come first, because the selected type
 * decides where the identity comes from, what the handler reads and how a Success or Failure is
 * judged. eap_decode_packet checks the header, recognises a repeated Request, then routes by code
 * and type to the identity lookup, a method's handler or takeOutcome. Whatever payload results is
 * wrapped by buildResponse and build_eap and remembered for the next repetition. EapEntity carries
 * the state between packets: credentials, the last exchange and the method's own data.
 */
#include "supplicant/eap.h"

#include "platform/foundation/byte_io.h"
#include "supplicant/eap_md5.h"
#include "supplicant/eap_tls.h"
#include "supplicant/services.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// Searched by type.
constexpr EapMethod kMethods[] = {
    {EAP_TYPE_MD5, init_eapchap, eapchap_decode_packet, EapMethodInput::WholePacket,
     EapIdentitySource::CredentialsDialog, eapchap_outcome},
    {EAP_TYPE_TLS, init_eaptls, eaptls_decode_packet, EapMethodInput::TypeData,
     EapIdentitySource::ConfigFile, eaptls_outcome, eaptls_new_authentication},
    {-1, nullptr, nullptr},
};

void coreTrace(const char* message, const std::uint8_t* data = nullptr, int size = 0) {
    trace_packet("eap_decode_packet", data, size, message, TraceForm::EapCore);
}

// The copy comes from new[] with its terminator, so its owner releases it with delete[], as
// askCredentials and ~EapEntity do.
char* copyText(const std::string& text) {
    auto* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

EapUserInterface& userInterface(const EapEntity* entity) {
    return entity->ui ? *entity->ui : eap_user_interface();
}

// Shows the credentials dialog unless the port is authorized and a dialog ran
// before. false when the context is being stopped.
bool askCredentials(EapEntity* entity) {
    // Without a credentials object the dialog runs even on an authorized port, since identityFor
    // reads the user name from that object right after this returns true.
    if (entity->credentials && (entity->suppStatus.load() != 0 || entity->credentialsStand))
        return true;
    entity->credentials = std::make_unique<EapCredentials>(); // the previous one wiped
    userInterface(entity).askCredentials(*entity->credentials, entity->adapterName.c_str(),
                                         &entity->stopRequested);
    // Leaving here keeps the earlier password, user name and credentialsStand as they were; the
    // answer of a dialog cut short by a stop is not taken over.
    if (entity->stopRequested.load() != 0)
        return false;
    // Arms one outcome box for the next Success or Failure; showOutcome disarms it once shown.
    entity->showOutcome = 1;
    std::string& typed = entity->credentials->password;
    // Wiping the whole buffer first also supplies the terminator: at most 127 of the 128 bytes are
    // copied, so a zero follows even a password that had to be cut.
    OPENSSL_cleanse(entity->password, sizeof entity->password);
    std::memcpy(entity->password, typed.data(), std::min(typed.size(), kPasswordSize - 1));
    // The bytes are wiped before clear(), which resets the length but need not erase the
    // characters from the string's storage.
    OPENSSL_cleanse(typed.data(), typed.size());
    typed.clear();
    delete[] entity->userName;
    entity->userName = copyText(entity->credentials->userName);
    // A cancelled dialog answers nothing: a later exchange asks again.
    entity->credentialsStand = !entity->credentials->userName.empty();
    return true;
}

// A request that is byte for byte the last one answered is its retransmission.
bool isRetransmission(const EapEntity* entity, std::span<const std::uint8_t> request) {
    // An empty lastRequest means there is nothing to repeat, as before the first answer or after
    // takeOutcome. The comparison covers length and content, so a Request that reuses an
    // identifier with other data counts as new.
    return !entity->lastRequest.empty() &&
           std::equal(request.begin(), request.end(), entity->lastRequest.begin(),
                      entity->lastRequest.end());
}

// Repeats the stored result with a fresh malloc() copy of the stored Response, because the caller
// owns and frees what it gets while the entity keeps its own. If nothing was sent the first time,
// the outputs stay null and 0 as eap_decode_packet set them.
int answerAgain(const EapEntity* entity, std::uint8_t** outPacket, int* outLength) {
    const std::vector<std::uint8_t>& response = entity->lastResponse;
    if (!response.empty()) {
        *outPacket = static_cast<std::uint8_t*>(std::malloc(response.size()));
        if (!*outPacket) {
            supp_printf("Malloc failed\n");
            return -1;
        }
        std::memcpy(*outPacket, response.data(), response.size());
        *outLength = static_cast<int>(response.size());
    }
    return entity->lastResult;
}

void rememberAnswer(EapEntity* entity, std::span<const std::uint8_t> request,
                    const std::uint8_t* response, int responseLength, int result) {
    entity->lastRequest.assign(request.begin(), request.end());
    // With no Response the pointer is null and the count 0, which leaves lastResponse empty;
    // answerAgain reads that as "nothing was sent".
    entity->lastResponse.assign(response, response + (response ? responseLength : 0));
    entity->lastResult = result;
}

// Shows a box only if a credentials dialog armed it, so repeated outcomes without a new dialog
// stay quiet.
void showOutcome(EapEntity* entity, const char* text, const char* caption) {
    if (!entity->showOutcome)
        return;
    userInterface(entity).showMessage(text, caption, entity->adapterName.c_str(),
                                      &entity->stopRequested);
    entity->showOutcome = 0;
}

// The header of a received packet, read only once the outer length allows:
// the header must have arrived, and the EAP length may claim no more than
// the bytes that did (RFC 2284 section 2.2).
struct EapHeader {
    std::uint8_t code = 0;
    std::uint8_t identifier = 0;
    std::uint16_t length = 0;
};

// Consumes exactly the four header bytes, so the caller's next read from the same reader is the
// type byte.
std::optional<EapHeader> readHeader(orv::ByteReader& reader, std::size_t received, int size) {
    EapHeader header;
    header.code = reader.u8();
    header.identifier = reader.u8();
    header.length = reader.u16be();
    if (reader.failed()) {
        supp_printf("Truncated EAP packet of %d bytes refused\n", size);
        return std::nullopt;
    }
    // With 10 bytes received, a length of 20 is refused as more than arrived and 3 as less than
    // the header itself; 8 is accepted, leaving two trailing bytes outside the EAP packet.
    if (header.length > received || header.length < 4) {
        supp_printf("EAP length %u does not fit the %d bytes received; refused\n", header.length,
                    size);
        return std::nullopt;
    }
    return header;
}

// The identity for a Response/Identity, from where the selected method takes
// it. Nothing when there is none (a reason printed) or the context is being
// stopped (*stopped set).
std::optional<std::string> identityFor(EapEntity* entity, bool* stopped) {
    const EapMethod* selected = eap_find_method(entity->methodType);
    if (selected && selected->identity == EapIdentitySource::CredentialsDialog) {
        if (!askCredentials(entity)) {
            *stopped = true;
            return std::nullopt;
        }
        // After a cancelled dialog this is an empty string, not nullopt: eap_decode_packet then
        // sends nothing but still reports EAP_RESULT_IDENTITY.
        return entity->credentials->userName;
    }
    // The network name is cut to 96 characters before the suffix, so the key has at most 99; a
    // network "office" is looked up as "office:id".
    const std::string name = entity->networkName ? entity->networkName : "";
    const std::string key = name.substr(0, 96) + ":id";
    char value[kConfigValueSize];
    if (lookup_config_value(entity->configPath, key.c_str(), value) != 0) {
        supp_printf("Could not find identity for network %s\n", name.c_str());
        return std::nullopt;
    }
    return std::string(value);
}

// A method's Request goes to the method of its type, with what the selected
// method reads: the type-data or the whole packet. -1 on failure (nothing
// left in *payload), else 0.
int passToMethod(std::uint8_t type, std::span<const std::uint8_t> packet,
                 std::span<const std::uint8_t> typeData, std::uint8_t** payload, int* payloadLength,
                 EapEntity* entity) {
    const EapMethod* method = eap_find_method(type);
    if (!method) {
        supp_printf("Unsupported EAP type\n");
        return -1;
    }
    const EapMethod* selected = eap_find_method(entity->methodType);
    const std::span<const std::uint8_t> input =
        selected && selected->input == EapMethodInput::WholePacket ? packet : typeData;
    if (method->handler(input.data(), static_cast<int>(input.size()), payload, payloadLength,
                        entity) == -1) {
        coreTrace("handler returned -1");
        // The handler may have left a buffer behind before failing. It is freed here because
        // eap_decode_packet returns at once on -1, without reaching its own free().
        std::free(*payload);
        *payload = nullptr;
        return -1;
    }
    coreTrace("handler returned");
    return 0;
}

// An EAP Success or Failure: the selected method's outcome, and the outcome box.
int takeOutcome(std::uint8_t code, std::span<const std::uint8_t> packet, EapEntity* entity) {
    const bool success = code == EAP_SUCCESS;
    int result = 0;
    // With no method selected, or one without an outcome function, the result stays 0.
    if (const EapMethod* selected = eap_find_method(entity->methodType);
        selected && selected->outcome)
        result = selected->outcome(code, packet.data(), static_cast<int>(packet.size()), entity);
    // The exchange is over: its requests are not retransmitted any more, and
    // refused credentials do not stand.
    entity->lastRequest.clear();
    // A Success leaves the credentials standing, so a later Identity request can be answered
    // without a new dialog.
    if (!success)
        entity->credentialsStand = false;
    if (success)
        showOutcome(entity, "Authentication Success", "EAP Message");
    else
        showOutcome(entity, "Authentication Failure", "EAP Authentication");
    coreTrace(success ? "Got and EAP success" : "Got an EAP failure");
    return result;
}

// The Response to the request `identifier` of `type`, around the payload
// (which the caller frees): in *outPacket from malloc(), or nothing when
// there is no payload. -1 when it cannot be made.
int buildResponse(std::uint8_t identifier, std::uint8_t type, const std::uint8_t* payload,
                  int payloadLength, std::uint8_t** outPacket, int* outLength) {
    // A Response must fit its 16-bit length field.
    if (payloadLength > 0xFFFF - 5) {
        // 65530 payload bytes plus the 5-byte header make 65535, the largest value the field
        // holds; 65531 is the first size refused.
        supp_printf("EAP payload of %d bytes too long; nothing sent\n", payloadLength);
        return -1;
    }
    // Not an error: a Success, a Failure or a Request that calls for no data ends here with
    // *outPacket still null.
    if (!payload || payloadLength <= 0) {
        coreTrace("No EAP packet reply");
        return 0;
    }
    coreTrace("the EAP payload to send", payload, payloadLength);
    // build_eap adds at most 5 header bytes, so the buffer has a byte to spare: a 5-byte identity
    // makes a 10-byte packet in 11 bytes.
    auto* response = static_cast<std::uint8_t*>(std::malloc(payloadLength + 6));
    if (!response) {
        supp_printf("Malloc failed\n");
        return -1;
    }
    // *outPacket is set after this succeeds, so on failure the caller does not see the freed
    // buffer.
    if (build_eap(EAP_RESPONSE, identifier, type, payloadLength, payload, response, outLength) !=
        0) {
        std::free(response);
        return -1;
    }
    *outPacket = response;
    coreTrace("the EAP packet to send", response, *outLength);
    return 0;
}

} // namespace

// Unlike showOutcome, this neither checks nor clears the entity's showOutcome flag, so a method's
// message does not use up the outcome box.
void eap_show_message(EapEntity* entity, const char* text, const char* caption) {
    userInterface(entity).showMessage(text, caption, entity->adapterName.c_str(),
                                      &entity->stopRequested);
}

// Type 0, the value of methodType before a selection, is not in the table and gives null, so
// callers must check the result.
const EapMethod* eap_find_method(int type) {
    for (const EapMethod* method = kMethods; method->type != -1; ++method)
        if (method->type == type)
            return method;
    return nullptr;
}

// The entity keeps references to the five variables, so they must outlive it; writes through it
// are seen directly by their owner.
EapEntity::EapEntity(std::atomic<int>& suppStatus_, std::atomic<int>& eapFail_, int& previousId_,
                     int& receivedId_, std::atomic<int>& stopRequested_)
    : suppStatus(suppStatus_), eapFail(eapFail_), previousId(previousId_), receivedId(receivedId_),
      stopRequested(stopRequested_) {}

EapEntity::~EapEntity() {
    OPENSSL_cleanse(password, sizeof password);
    delete[] userName;
}

int eap_select_method(const char* configPath, const char* networkName, int type,
                      EapEntity* entity) {
    // The pointers are stored, not the text, so both strings must stay valid while the entity uses
    // them.
    entity->configPath = configPath;
    entity->networkName = networkName;
    const EapMethod* method = eap_find_method(type);
    if (!method) {
        supp_printf("[Error:]Unknown Authentication Type\n");
        return -1;
    }
    method->init(configPath, networkName, entity);
    // The table's types, 4 and 13, fit in eight bits, so the cast loses nothing.
    entity->methodType = static_cast<std::uint8_t>(type);
    return 0;
}

// Does nothing for a method whose table entry has no restart function, as with EAP-MD5.
void eap_new_authentication(EapEntity* entity) {
    if (const EapMethod* method = eap_find_method(entity->methodType); method && method->restart)
        method->restart(entity);
}

void eap_end_method(EapEntity* entity) {
    // Harmless when the method kept no state. Pointers obtained from it, such as the TLS session,
    // are invalid afterwards.
    entity->methodData.reset();
}

int build_eap(std::uint8_t code, std::uint8_t identifier, std::uint8_t type, int length,
              const std::uint8_t* payload, std::uint8_t* out, int* outLength) {
    trace_packet("build_eap", nullptr, 0, "entered function", TraceForm::EapCore);
    const int header = type != 0 ? 5 : 4;
    if (type == 0)
        supp_printf("base header chosen\n");
    // The length field counts the header too: 22 bytes of type-data with a type give 27.
    const int total = length + header;
    // The caller's buffer holds the header and `length` payload bytes.
    orv::FixedByteWriter writer({out, static_cast<std::size_t>(total)});
    writer.u8(code).u8(identifier).u16be(static_cast<std::uint16_t>(total));
    if (type != 0)
        writer.u8(type);
    if (payload && length > 0)
        writer.bytes({payload, static_cast<std::size_t>(length)});
    if (writer.failed()) {
        supp_printf("EAP packet of %d bytes did not fit its buffer; nothing sent\n", total);
        return -1;
    }
    *outLength = total;
    return 0;
}

int eap_decode_packet(const std::uint8_t* packet, int size, std::uint8_t** outPacket,
                      int* outLength, EapEntity* entity) {
    *outPacket = nullptr;
    *outLength = 0;
    // A null pointer or a size of 0 or less becomes an empty span, which readHeader refuses as
    // truncated.
    const std::span<const std::uint8_t> bytes(packet, packet && size > 0 ? size : 0);
    orv::ByteReader reader(bytes);
    const std::optional<EapHeader> header = readHeader(reader, bytes.size(), size);
    if (!header)
        return -1;
    coreTrace("the received EAP packet", packet, size);
    // Cuts off bytes after the EAP length, so two copies of a Request that differ only in trailing
    // padding still compare equal.
    const auto received = bytes.first(header->length);
    // Must come before the dispatch: handling a repeated Request again would restart the method or
    // run its handler twice, and could reopen the dialog.
    if (header->code == EAP_REQUEST && isRetransmission(entity, received)) {
        supp_printf("EAP request %u again: the same response again\n", header->identifier);
        return answerAgain(entity, outPacket, outLength);
    }

    std::uint8_t* payload = nullptr;
    int payloadLength = 0;
    std::string identity;
    int result = 0;
    std::uint8_t type = 0;
    switch (header->code) {
    case EAP_REQUEST: {
        coreTrace("Got an EAP request");
        // A length of 4 passes readHeader but has no room for a type. Refusing it also keeps the
        // unsigned subtraction below from wrapping round.
        if (header->length < 5) {
            supp_printf("EAP request without a type refused\n");
            return -1;
        }
        // Both lie within the EAP length, which lies within the bytes received.
        type = reader.u8();
        const auto typeData = reader.bytes(header->length - 5u);
        if (type == EAP_TYPE_IDENTITY) {
            coreTrace("Type is Identity");
            entity->receivedId = header->identifier;
            // Comes before the identity lookup, so the method has dropped its earlier conclusions
            // by the time the new exchange is answered.
            eap_new_authentication(entity);
            bool stopped = false;
            // Returning without an identity skips rememberAnswer, so a retransmission of this
            // Request tries the lookup again.
            std::optional<std::string> found = identityFor(entity, &stopped);
            if (!found)
                return stopped ? EAP_RESULT_STOPPED : -1;
            identity = std::move(*found);
            result = EAP_RESULT_IDENTITY;
        } else if (type == EAP_TYPE_NOTIFICATION) {
            supp_printf("Received EAP Notify\n");
        } else if (type == EAP_TYPE_NAK) {
            supp_printf("Received EAP NAK\n");
        } else if (passToMethod(type, bytes, typeData, &payload, &payloadLength, entity) == -1) {
            return -1;
        }
        break;
    }
    case EAP_RESPONSE:
        coreTrace("Got an EAP response");
        supp_printf("received EAP_RESPONSE packet -- error\n");
        return -1;
    case EAP_SUCCESS:
    case EAP_FAILURE:
        result = takeOutcome(header->code, bytes, entity);
        break;
    default:
        // An unknown code is ignored rather than failed: the result stays 0 and nothing is sent.
        supp_printf("Unknown EAP code type\n");
        break;
    }

    // Only the Identity branch fills this string, and that branch calls no handler, so no method
    // payload is overwritten. The copy uses malloc() so that one free() below serves both sources.
    if (!identity.empty()) {
        payloadLength = static_cast<int>(identity.size());
        payload = static_cast<std::uint8_t*>(std::malloc(identity.size()));
        if (!payload) {
            supp_printf("Malloc failed\n");
            return -1;
        }
        std::memcpy(payload, identity.data(), identity.size());
    }
    const int built =
        buildResponse(header->identifier, type, payload, payloadLength, outPacket, outLength);
    // Requests that got no Response are remembered too, but one whose Response could not be built
    // is not, so its retransmission is processed afresh.
    if (built != -1 && header->code == EAP_REQUEST)
        rememberAnswer(entity, received, *outPacket, *outLength, result);
    std::free(payload);
    if (built == -1)
        return -1;
    coreTrace("about to leave function");
    return result;
}
