#include "supplicant/eap_tls.h"

#include "eaptls/method.h"
#include "eaptls/report.h"
#include "eaptls/session.h"
#include "supplicant/eap.h"
#include "supplicant/services.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Where the method's lines, traces and message boxes go while it handles one
// of a context's requests: lines to standard output, traces to the debug log,
// message boxes through the context's user interface. One per call, on the
// context's own thread: no two contexts share it, and no lock is held while a
// box is up.
class ContextReporter final : public orv::EapTlsReporter {
public:
    explicit ContextReporter(EapEntity& entity) : m_entity(entity) {}

    void trace(std::string_view routine, std::string_view message) override {
        const std::string name(routine);
        const std::string text(message);
        trace_packet(name.c_str(), nullptr, 0, text.c_str(), TraceForm::Method);
    }
    void messageBox(std::string_view text, std::string_view caption) override {
        eap_show_message(&m_entity, std::string(text).c_str(), std::string(caption).c_str());
    }

private:
    EapEntity& m_entity;
};

// The method's state for a context: its session, which wipes its secrets as it goes.
struct TlsMethodState final : EapMethodState {
    orv::eaptls_session session;
};

} // namespace

orv::eaptls_session* eaptls_context_session(const EapEntity* entity) {
    auto* state = entity ? dynamic_cast<TlsMethodState*>(entity->methodData.get()) : nullptr;
    return state ? &state->session : nullptr;
}

int init_eaptls(const char* configPath, const char* networkName, EapEntity* entity) {
    if (!entity)
        return -1;
    auto state = std::make_unique<TlsMethodState>();
    std::string phrase = eaptls_pass_phrase_setting();
    orv::eaptls_init_session(state->session, configPath, networkName, phrase.c_str());
    OPENSSL_cleanse(phrase.data(), phrase.size());
    state->session.trusted_cert_dir = eaptls_trusted_cert_dir();
    entity->methodData = std::move(state);
    register_crypto_algorithms();
    orv::eaptls_write("(EAPTLS) Initialized TLS Successfully!\n");
    return 0;
}

int eaptls_decode_packet(const std::uint8_t* data, int length, std::uint8_t** outPayload,
                         int* outLength, EapEntity* entity) {
    *outPayload = nullptr;
    *outLength = 0;
    if (!entity)
        return -1;
    // A context started for another method has no session until a Request of
    // type 13 reaches it: then one in state 0, with no settings.
    orv::eaptls_session* session = eaptls_context_session(entity);
    if (!session) {
        auto state = std::make_unique<TlsMethodState>();
        session = &state->session;
        entity->methodData = std::move(state);
    }
    const char* configPath = session->config_path;
    const orv::EapTlsConfigLookup lookup = [configPath](const char* key, char* value) {
        return lookup_config_value(configPath, key, value);
    };
    orv::Bytes response;
    ContextReporter reporter(*entity);
    const orv::EapTlsReporterScope scope(reporter);
    const int result = orv::eaptls_decode(
        *session, lookup, {data, data && length > 0 ? static_cast<std::size_t>(length) : 0},
        response);
    if (result != 0 || response.empty())
        return result;
    auto* payload = static_cast<std::uint8_t*>(std::malloc(response.size()));
    if (!payload) {
        supp_printf("Malloc failed\n");
        return -1;
    }
    std::memcpy(payload, response.data(), response.size());
    *outPayload = payload;
    *outLength = static_cast<int>(response.size());
    return 0;
}

int eaptls_outcome(std::uint8_t code, const std::uint8_t*, int, EapEntity* entity) {
    if (code == EAP_FAILURE)
        return EAP_RESULT_FAILURE;
    const orv::eaptls_session* session = eaptls_context_session(entity);
    if (session && orv::eaptls_handshake_complete(*session))
        return EAP_RESULT_SUCCESS;
    supp_printf("(EAPTLS) EAP Success before the handshake completed; ignored\n");
    return 0;
}

void eaptls_new_authentication(EapEntity* entity) {
    orv::eaptls_session* session = eaptls_context_session(entity);
    if (!session)
        return;
    ContextReporter reporter(*entity);
    const orv::EapTlsReporterScope scope(reporter);
    orv::eaptls_new_authentication(*session);
}
