// EAP-MD5 (EAP type 4, MD5-Challenge, RFC 1994 CHAP with MD5 carried in EAP):
// the method's initialiser and packet handler for the EAP method table.
#pragma once

#include <cstdint>

struct EapEntity;

// Method states recorded in the entity.
constexpr std::uint8_t EAPCHAP_STATE_INIT = 0;
constexpr std::uint8_t EAPCHAP_STATE_ANSWERED = 1;
constexpr std::uint8_t EAPCHAP_STATE_SUCCESS = 3;
constexpr std::uint8_t EAPCHAP_STATE_FAILURE = 4;

int init_eapchap(const char* configPath, const char* networkName, EapEntity* entity);

// Takes the whole EAP packet: 0 after answering a challenge (the Response
// type-data in *outPayload), 3 for Success, 4 for Failure, -1 otherwise.
int eapchap_decode_packet(const std::uint8_t* packet, int size, std::uint8_t** outPayload,
                          int* outLength, EapEntity* entity);

// The outcome of an EAP Success or Failure for the method table: the whole
// packet through eapchap_decode_packet (3 or 4; a Success shows its text).
int eapchap_outcome(std::uint8_t code, const std::uint8_t* packet, int size, EapEntity* entity);
