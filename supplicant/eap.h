// The EAP peer layer (RFC 2284): the EAP core's record, the method table and
// interface, method selection, decoding of received EAP packets and building
// of EAP packets.
#pragma once

#include "supplicant/eap_user_interface.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct EapEntity;

// EAP codes and the types the core knows itself.
constexpr std::uint8_t EAP_REQUEST = 1;
constexpr std::uint8_t EAP_RESPONSE = 2;
constexpr std::uint8_t EAP_SUCCESS = 3;
constexpr std::uint8_t EAP_FAILURE = 4;
constexpr std::uint8_t EAP_TYPE_IDENTITY = 1;
constexpr std::uint8_t EAP_TYPE_NOTIFICATION = 2;
constexpr std::uint8_t EAP_TYPE_NAK = 3;
constexpr std::uint8_t EAP_TYPE_MD5 = 4;
constexpr std::uint8_t EAP_TYPE_TLS = 13;

// Results of eap_decode_packet besides -1 (error) and 0 (other request).
constexpr int EAP_RESULT_IDENTITY = 1;
constexpr int EAP_RESULT_SUCCESS = 3;
constexpr int EAP_RESULT_FAILURE = 4;
constexpr int EAP_RESULT_STOPPED = 5;

// The method interface. The initialiser is called once when a context starts
// with the method's type (0 ready, -1 failure); the path and the name live as
// long as the context. The packet handler sets both outs to null and 0 first,
// and may then hand back a buffer from malloc() with the Response type-data,
// which the core frees; it returns -1 on failure, else a non-negative value.
using EapMethodInit = int (*)(const char* configPath, const char* networkName, EapEntity* entity);
using EapMethodHandler = int (*)(const std::uint8_t* data, int length, std::uint8_t** outPayload,
                                 int* outLength, EapEntity* entity);
// The core's result for an EAP Success or Failure (code 3 or 4, the whole
// packet) while the method is selected: 3, 4, or 0 when the packet does not count.
using EapMethodOutcome = int (*)(std::uint8_t code, const std::uint8_t* packet, int size,
                                 EapEntity* entity);
// A new authentication begins on the context (see eap_new_authentication):
// nothing the method concluded in an earlier one may count in this one.
using EapMethodRestart = void (*)(EapEntity* entity);

// What the selected method's handler is given of a Request: its type-data, or
// the whole EAP packet (EAP-MD5 reads the identifier and length itself).
enum class EapMethodInput { TypeData, WholePacket };
// Where the identity for a Response/Identity comes from while the method is
// selected: the credentials dialog, or the configuration file ("<network>:id").
enum class EapIdentitySource { ConfigFile, CredentialsDialog };

struct EapMethod {
    int type; // -1 ends the table
    EapMethodInit init;
    EapMethodHandler handler;
    EapMethodInput input = EapMethodInput::TypeData;
    EapIdentitySource identity = EapIdentitySource::ConfigFile;
    EapMethodOutcome outcome = nullptr;
    EapMethodRestart restart = nullptr;
};

// The method of `type` in the method table; null when it has none.
const EapMethod* eap_find_method(int type);

// What a method keeps of its own for a context (EAP-TLS: its session). The
// context's end (eap_end_method) destroys it, and its destructor wipes the
// secrets it holds.
class EapMethodState {
public:
    virtual ~EapMethodState() = default;
};

constexpr std::size_t kPasswordSize = 128;

struct EapEntity {
    EapEntity(std::atomic<int>& suppStatus, std::atomic<int>& eapFail, int& previousId,
              int& receivedId, std::atomic<int>& stopRequested);
    ~EapEntity(); // wipes the password, deletes the user name and the credentials
    EapEntity(const EapEntity&) = delete;
    EapEntity& operator=(const EapEntity&) = delete;

    const char* configPath = nullptr;
    const char* networkName = nullptr;
    std::uint8_t methodType = 0;
    std::atomic<int>& suppStatus;
    std::atomic<int>& eapFail;
    int& previousId;
    int& receivedId;
    std::atomic<int>& stopRequested;
    std::uint8_t methodState = 0;
    char password[kPasswordSize] = {};
    char* userName = nullptr; // new[]
    // The last answer of the credentials dialog: its user name is the
    // identity sent; null until the dialog has run.
    std::unique_ptr<EapCredentials> credentials;
    int showOutcome = 0;
    // The dialog's answer stands for the authentication under way: an
    // Identity request that comes before its outcome (a restarted exchange,
    // a request that waited while the dialog was up) is answered with it.
    // An EAP Failure ends it, and the next Identity request asks again.
    bool credentialsStand = false;
    // The last request answered, whole, and the Response sent to it (empty:
    // none was sent) with its result: a retransmission of that request gets
    // the same Response again without asking anyone (RFC 2284 section 2).
    std::vector<std::uint8_t> lastRequest;
    std::vector<std::uint8_t> lastResponse;
    int lastResult = 0;
    // What the context shows its user; null: the process's (eap_user_interface()).
    EapUserInterface* ui = nullptr;
    // The adapter the context runs on, as the user knows it: names its prompts.
    std::string adapterName;
    // The method's own state, made by the method; touched only by the thread
    // that runs the context's requests.
    std::unique_ptr<EapMethodState> methodData;
};

// Stores the path and the name, selects the method of `type` and runs its
// initialiser; -1 with "[Error:]Unknown Authentication Type\n" when the table
// has no such type.
int eap_select_method(const char* configPath, const char* networkName, int type, EapEntity* entity);

// A new authentication begins on the context: an EAPOL-Start goes out, or an
// Identity request came (eap_decode_packet calls it then). The selected
// method forgets what it concluded before.
void eap_new_authentication(EapEntity* entity);

// Shows an OK box for the context through its user interface (a method's
// message); returns once it is closed or the context is being stopped.
void eap_show_message(EapEntity* entity, const char* text, const char* caption);

// The context ends: the method's own state and its secrets are wiped.
void eap_end_method(EapEntity* entity);

// Decodes one EAP packet; may hand back a Response from malloc() in *outPacket.
int eap_decode_packet(const std::uint8_t* packet, int size, std::uint8_t** outPacket,
                      int* outLength, EapEntity* entity);

// Writes an EAP packet at `out` (5-byte header with a type, 4 bytes with type 0):
// 0, or -1 (with a diagnostic line) when it does not fit the header and `length`.
int build_eap(std::uint8_t code, std::uint8_t identifier, std::uint8_t type, int length,
              const std::uint8_t* payload, std::uint8_t* out, int* outLength);
