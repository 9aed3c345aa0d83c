/* OrvLib: the adapter control library of the Orventa 802.11b adapter.
 *
 * Every call serves the first adapter that is plugged in and enabled (bound at
 * OV_Initialize, or at the first call). Flags are one byte, 1 true and 0 false.
 * Output pointers may be null; a call writes at most the bytes given beside
 * each buffer below and nothing else. Setters return 1 when the adapter took
 * the setting. OV_SiteSurvey may run on one thread while another makes the
 * status calls. */
#ifndef ORVLIB_H
#define ORVLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OV_EXPORT __attribute__((visibility("default")))

/* One surveyed network, 50 bytes back to back: the C view of the record that
 * orvlib/survey_entry.h describes (OrvLib.cpp checks the two agree). */
#pragma pack(push, 1)
typedef struct SiteSurveyEntry {
    uint8_t networkType; /* 0 ad hoc, 1 infrastructure */
    char ssid[32];       /* NUL-terminated when shorter than 32 */
    uint8_t bssid[6];
    uint8_t signal; /* percent */
    uint8_t channel;
    uint8_t privacy;  /* 1 WEP */
    uint8_t rates[8]; /* 802.11 rate codes, 500 kb/s units, bit 7 basic; 0 unused */
} SiteSurveyEntry;
#pragma pack(pop)

#define OV_SURVEY_CAPACITY 100 /* entries OV_SiteSurvey may fill */
#define OV_SSID_BUFFER 100     /* bytes of OV_GetStatusLinkInfo's ssid; it writes at most 33 */
#define OV_VERSION_BUFFER 32   /* bytes OV_GetStatusDriverInfo may write to version */
#define OV_MAC_TEXT_BUFFER 18  /* bytes of "00:0C:41:12:34:56" and its NUL */
#define OV_DRIVER_PATH_BUFFER 288
#define OV_STATISTICS_COUNT 12

/* Life cycle. OV_Initialize(1) binds the first present adapter: 1 when there is one. */
OV_EXPORT uint8_t OV_Initialize(int mode);
OV_EXPORT void OV_Stop(void);
OV_EXPORT uint8_t OV_IsXPConfig(void); /* "Windows Config" mode */
OV_EXPORT uint8_t OV_IsUnplug(void);   /* the adapter was unplugged, disabled or removed */
/* 1 when this user may not read the adapter's settings, run-time state and
 * the tray-icon setting (they are the members' of the machine's group): the
 * status, statistics and settings calls then answer with defaults that are
 * not the adapter's, and a caller shows them as unknown. */
OV_EXPORT uint8_t OV_IsSettingsWithheld(void);

/* Scanning. OV_SiteSurvey blocks for the scan (1 to 3 s) and returns the
 * number of entries filled, at most OV_SURVEY_CAPACITY. */
OV_EXPORT int OV_SiteSurvey(SiteSurveyEntry* entries);
OV_EXPORT void OV_Rescan(void);

/* Status. state: 0 checking, 1 associated, 2 ad hoc, 3 not associated;
 * type: 0 ad hoc, 1 infrastructure. */
OV_EXPORT uint8_t OV_GetStatusLinkInfo(int* state, int* type, char* ssid, uint8_t* bssid);
OV_EXPORT uint8_t OV_GetStatusMediaStatus(void); /* the link has a peer */
OV_EXPORT uint8_t OV_GetStatusDriverInfo(char* version, uint32_t* upTimeTenths);
OV_EXPORT uint8_t OV_GetStatusPerformanceInfo(int* preamble, uint8_t* rates /* [8] */);
OV_EXPORT uint8_t OV_GetStatusSecurityInfo(int* wep /* 0 enabled */, int* auth);
OV_EXPORT uint8_t OV_GetStatusChannelInfo(int* plan, int* channel);
OV_EXPORT uint8_t OV_GetMacAddressString(char* text);
OV_EXPORT uint8_t OV_GetStatusAPIP(uint8_t* ip /* [4] */); /* 1 when the address is known */
OV_EXPORT int OV_GetStatusPowerMode(void);                 /* 0 CAM, 1 max, 2 fast */
OV_EXPORT uint8_t OV_GetStatusSignalInfo(int* strength, int* quality);
/* Tx OK, Tx Error, Tx Retry, Tx Beacon OK, Tx Beacon Error, Rx OK, Rx Packet
 * Count, Rx Retry, Rx CRC Error (0-500, 500-1000, >1000), Rx ICV Error. */
OV_EXPORT uint8_t OV_GetStatistics(uint32_t* counters /* [12] */);

/* Settings. */
OV_EXPORT uint8_t OV_GetShowIcon(void);
OV_EXPORT uint8_t OV_SetShowIcon(uint8_t show);
OV_EXPORT uint8_t OV_GetIsRadioOff(void);
OV_EXPORT uint8_t OV_SetRadioOff(uint8_t off);
OV_EXPORT int OV_GetPowerSaveMode(void);
OV_EXPORT uint8_t OV_SetPowerSaveMode(int mode);
OV_EXPORT int OV_GetDefaultEncryptionAlgorithm(void); /* 0 WEP, 1 TKIP, 2 AES */
OV_EXPORT uint8_t OV_SetDefaultEncryptionAlgorithm(int algorithm);
OV_EXPORT int OV_GetChannel(void); /* the ad hoc channel */
OV_EXPORT uint8_t OV_SetChannel(int channel);
/* The adapter's key below the device-class root, e.g. "{4D36E972-...}\0000". */
OV_EXPORT uint8_t OV_GetDriverPath(char* path);

/* Association, in the order a profile is applied. */
OV_EXPORT uint8_t OV_Set802_1xStatus(int on);
OV_EXPORT uint8_t OV_Disassociate(void);
OV_EXPORT uint8_t OV_SetNetworkType(int infrastructure);
OV_EXPORT uint8_t OV_SetPreambleMode(int shortPreamble);
/* automatic != 0: every rate; else only the rate codes among the four given. */
OV_EXPORT uint8_t OV_SetRates(int automatic, int rate1, int rate2, int rate3, int rate4);
/* mode 0 off, else the algorithm + 1; bits 64 or 128. */
OV_EXPORT uint8_t OV_SetPrivacy(int mode, int bits);
/* 0 open, 1 shared key, 2 automatic switch. */
OV_EXPORT uint8_t OV_SetAuthenticaionMode(int mode);
OV_EXPORT uint8_t OV_SetDefaultKeyID(int index);
/* length 0 empties the slot; else 5 or 13 bytes of key. */
OV_EXPORT uint8_t OV_SetWEPKey(int index, int length, const uint8_t* key);
/* Starts the association ("ANY": any open network). */
OV_EXPORT uint8_t OV_SetSSID(const char* ssid);

#ifdef __cplusplus
}
static_assert(sizeof(SiteSurveyEntry) == 50, "a survey entry is 50 bytes");
#endif

#endif
