// Bytes of any length and content as a client's stream to the packet driver
// service, taken apart as the service takes it (lanvox_wire's StreamDecoder),
// each request through what the service does with its bytes: the control
// routing, the OID request record and the answer room, the packet filter set,
// the 9x bind name, and the rules for frames sent and received. Every message
// that comes out must travel again whole (encode, then decode, gives it back).
#include "lanvox/ndis.h"
#include "lanvox/oid_answers.h"
#include "lanvox/packet_filter.h"
#include "platform/lanvox/lanvox_controls.h"
#include "platform/lanvox/lanvox_wire.h"
#include "platform/foundation/machine_root.h"

#include <cstdlib>
#include <cstring>

// Where the service listens is not decoded: no machine root here.
std::filesystem::path orv::machineRoot() {
    return "/nonexistent";
}

namespace {

using namespace orv::lanvox;

void expect(bool holds) {
    if (!holds)
        std::abort();
}

void roundTrip(const Message& m) {
    const auto wire = encode(m);
    expect(!wire.empty());
    StreamDecoder decoder;
    decoder.feed(wire);
    const auto back = decoder.next();
    expect(back && !decoder.broken() && decoder.buffered() == 0);
    expect(back->kind == m.kind && back->id == m.id && back->data == m.data);
    expect(back->capacity == m.capacity && back->code == m.code && back->name == m.name);
    expect(back->oid == m.oid && back->status == m.status);
}

void serve(const Message& m) {
    const MacAddress station{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    switch (m.kind) {
    case Kind::Open:
    case Kind::Read:
    case Kind::Cancel:
    case Kind::Reply:
    case Kind::Answer:
        return;
    case Kind::Write: {
        const bool sendable = mayBeSentBy(station, m.data);
        expect(!sendable || isEapolFrame(m.data));
        for (std::uint32_t filter : {ndis::kDefaultPacketFilter, ndis::NDIS_PACKET_TYPE_DIRECTED})
            (void)passesFilter(filter, station, m.data);
        return;
    }
    case Kind::Control:
        break;
    }
    for (const Build build : {Build::NT, Build::Win9x}) {
        const Action action = routeControl(build, m.code);
        if (action == Action::Bind) {
            if (const auto name = parseInstanceName(m.data))
                expect(name->size() <= 4 && name->find('\0') == std::string::npos);
        }
        if (action == Action::Send)
            (void)mayBeSentBy(station, m.data);
    }
    const auto request = parseOidRequest(m.data);
    if (!request) {
        expect(m.data.size() < 8);
        return;
    }
    expect(request->data.size() <= m.data.size() - 8 && request->data.size() <= request->length);
    const std::size_t room = oidAnswerRoom(*request, m.capacity);
    expect(room <= request->data.size() && room <= m.capacity);
    (void)inStatisticsRange(request->oid);

    std::uint32_t filter = ndis::kDefaultPacketFilter;
    const DWORD set = applySet(request->oid, request->data, filter);
    expect(set != ERROR_SUCCESS || (filter & ~ndis::kLentPacketTypes) == 0);
    expect(set == ERROR_SUCCESS || filter == ndis::kDefaultPacketFilter);

    AdapterView view;
    view.mediaConnected = true;
    view.joined = true;
    view.station = station;
    view.ssid = "OrvFuzz";
    const OidAnswer answer = answerQuery(request->oid, view, filter);
    if (answer.error == ERROR_SUCCESS && answer.data.size() <= room) {
        const auto record = oidAnswerRecord(request->oid, answer.data);
        expect(record.size() == 8 + answer.data.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Fed in two parts, as bytes arrive in reads of any size.
    StreamDecoder decoder;
    const std::size_t first = size > 0 ? data[0] % (size + 1) : 0;
    decoder.feed(std::span(data, first));
    for (int part = 0; part < 2; ++part) {
        while (auto message = decoder.next()) {
            roundTrip(*message);
            serve(*message);
        }
        if (part == 0)
            decoder.feed(std::span(data + first, size - first));
    }
    if (decoder.broken())
        expect(!decoder.next());
    return 0;
}
