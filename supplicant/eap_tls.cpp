#include "supplicant/eap_tls.h"

#include "eaptls/method.h"
#include "eaptls/report.h"
#include "supplicant/eap.h"
#include "supplicant/services.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Where the method's lines, traces and message boxes go inside the supplicant:
// lines to standard output, traces to the debug log, message boxes through the
// user interface of the context whose request is being handled.
class SupplicantReporter : public orv::EapTlsReporter {
public:
    void trace(std::string_view routine, std::string_view message) override {
        const std::string name(routine);
        const std::string text(message);
        trace_packet(name.c_str(), nullptr, 0, text.c_str(), TraceForm::Method);
    }
    void messageBox(std::string_view text, std::string_view caption) override {
        EapEntity* entity = m_entity.load();
        if (!entity)
            return;
        entity->ui->showMessage(std::string(text).c_str(), std::string(caption).c_str(),
                                &entity->stopRequested);
    }
    // The context whose request is being handled, for the duration of the call.
    void handling(EapEntity* entity) { m_entity.store(entity); }

private:
    std::atomic<EapEntity*> m_entity{nullptr};
};

// The method's record is one per process; each supplicant context's
// authentication thread takes it in turn.
std::mutex g_sessionMutex;

SupplicantReporter& reporter() {
    static SupplicantReporter instance;
    return instance;
}

} // namespace

int init_eaptls(const char* configPath, const char* networkName, EapEntity*) {
    std::lock_guard lock(g_sessionMutex);
    orv::set_eaptls_reporter(&reporter());
    std::string phrase = eaptls_pass_phrase_setting();
    orv::eaptls_init_session(orv::eaptls_process_session(), configPath, networkName,
                             phrase.c_str());
    OPENSSL_cleanse(phrase.data(), phrase.size());
    register_crypto_algorithms();
    orv::eaptls_write("(EAPTLS) Initialized TLS Successfully!\n");
    return 0;
}

int eaptls_decode_packet(const std::uint8_t* data, int length, std::uint8_t** outPayload,
                         int* outLength, EapEntity* entity) {
    *outPayload = nullptr;
    *outLength = 0;
    std::lock_guard lock(g_sessionMutex);
    orv::eaptls_session& session = orv::eaptls_process_session();
    const char* configPath = session.config_path;
    const orv::EapTlsConfigLookup lookup = [configPath](const char* key, char* value) {
        return lookup_config_value(configPath, key, value);
    };
    orv::Bytes response;
    reporter().handling(entity);
    const int result = orv::eaptls_decode(
        session, lookup, {data, data && length > 0 ? static_cast<std::size_t>(length) : 0},
        response);
    reporter().handling(nullptr);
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

int eaptls_outcome(std::uint8_t code, EapEntity*) {
    if (code == EAP_FAILURE)
        return EAP_RESULT_FAILURE;
    std::lock_guard lock(g_sessionMutex);
    if (orv::eaptls_handshake_complete(orv::eaptls_process_session()))
        return EAP_RESULT_SUCCESS;
    supp_printf("(EAPTLS) EAP Success before the handshake completed; ignored\n");
    return 0;
}
