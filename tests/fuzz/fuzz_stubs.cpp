// The adapter object, device I/O, the Qt dialog and the registry are not part
// of what the fuzz targets exercise: these stand-ins let the supplicant's
// protocol code link on its own, with the real events, handles and debug log.
#include "adapter/ndis_adapter.h"
#include "platform/events.h"
#include "supplicant/eap_md5_dlg.h"
#include "supplicant/eap_tls.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <new>

PacketBuffer* AllocatePacket(ULONG capacity) {
    auto* packet = new PacketBuffer{};
    packet->Overlapped.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    packet->Buffer = new BYTE[capacity]();
    packet->Length = capacity;
    packet->Capacity = capacity;
    return packet;
}

void FreePacket(PacketBuffer* packet) {
    if (!packet)
        return;
    CloseHandle(packet->Overlapped.hEvent);
    delete[] packet->Buffer;
    delete packet;
}

CNdisAdaper::CNdisAdaper(const char*) {}
CNdisAdaper::~CNdisAdaper() = default;
bool CNdisAdaper::RequestOid(bool, OidRequest*) {
    return true;
}
bool CNdisAdaper::SendPacket(PacketBuffer*, bool) {
    return true;
}
bool CNdisAdaper::ReceivePacket(PacketBuffer*, DWORD*, bool) {
    return true;
}
bool CNdisAdaperControls::SetParameterPair(DWORD, DWORD) {
    return true;
}
bool CNdisAdaperControls::SetParameter(DWORD) {
    return true;
}
bool CNdisAdaperControls::SetSixBytes(BYTE*) {
    return true;
}
bool CNdisAdaperControls::QueryWordList(DWORD*) {
    return true;
}
bool CNdisAdaperControls::Control40() {
    return true;
}
bool CNdisAdaperControls::QueryWord(DWORD*) {
    return true;
}
bool CNdisAdaperControls::Control4C() {
    return true;
}

ULONG AdapterRequest(CNdisAdaper* adapter, bool set, ULONG oid, OidRequest* request, ULONG length) {
    if (!set)
        std::memset(request, 0, sizeof *request);
    request->Length = length;
    request->Oid = oid;
    adapter->RequestOid(set, request);
    return request->Length;
}

BOOL GetOverlappedResult(HANDLE, OVERLAPPED*, DWORD*, BOOL) {
    return FALSE;
}
BOOL CancelIo(HANDLE) {
    return TRUE;
}

CEapMd5Dlg::CEapMd5Dlg(const std::atomic<int>* cancelFlag) : m_pbCancel(cancelFlag) {}
CEapMd5Dlg::~CEapMd5Dlg() = default;
int CEapMd5Dlg::DoModal() {
    return 2;
}

EapUserInterface& defaultEapUserInterface() {
    return orv::fuzz::instantUi();
}

// No registry here: the user has no pass phrase set.
std::string eaptls_pass_phrase_setting() {
    return {};
}

// No machine root either: no trusted certificate directory.
std::string eaptls_trusted_cert_dir() {
    return {};
}
