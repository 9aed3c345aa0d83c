// What the authenticator sends after the service's association EAPOL-Start
// while no handle of the adapter is open: its first request (an EAP
// Request/Identity) would reach nobody, and a supplicant that opens the
// adapter soon after, taking that Start as its own, would wait for the
// authenticator to repeat it (hostapd: 3 s after the Start). Kept, bounded,
// for the first handle that opens the adapter, and only while that Start
// still stands for the station's.
#pragma once

#include "lanvox/adapters.h"
#include "lanvox/packet_socket.h"

#include <chrono>
#include <cstddef>
#include <deque>

namespace orv::lanvox {

class AssociationFrames {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxFrames = 4;
    // A supplicant's start period: later than that, it sends a Start of its own.
    static constexpr std::chrono::milliseconds kKeptFor{30000};

    // After the Start of this association, from the station to the
    // authenticator's address (the BSSID).
    AssociationFrames(AssociationKey association, Clock::time_point startSent,
                      const MacAddress& station, const MacAddress& authenticator);

    // Keeps a frame that a newly opened handle would receive (EAPOL, for the
    // station, its groups or broadcast) from the authenticator, while there
    // is room and time; whether it was kept.
    bool offer(ReceivedFrame frame, Clock::time_point now);
    // Nothing more is kept: full, or the time is over.
    bool done(Clock::time_point now) const;
    // Whether the frames still follow the adapter's pending Start (the same
    // association and the same Start, which no station frame has followed),
    // within the time they are kept for.
    bool current(const std::optional<PendingStart>& pending, Clock::time_point now) const;
    // The frames, in the order they came, when they are current and the
    // adapter's association now is theirs (its link up); otherwise none: a
    // frame of another association never reaches a handle.
    std::deque<ReceivedFrame> take(const std::optional<PendingStart>& pending,
                                   std::optional<AssociationKey> associationNow,
                                   Clock::time_point now);

private:
    AssociationKey m_association;
    Clock::time_point m_startSent;
    MacAddress m_station;
    MacAddress m_authenticator;
    std::deque<ReceivedFrame> m_frames;
};

} // namespace orv::lanvox
