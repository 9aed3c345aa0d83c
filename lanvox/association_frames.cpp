#include "lanvox/association_frames.h"

#include "lanvox/ndis.h"
#include "lanvox/packet_filter.h"

#include <algorithm>

namespace orv::lanvox {

AssociationFrames::AssociationFrames(AssociationKey association, Clock::time_point startSent,
                                     const MacAddress& station, const MacAddress& authenticator)
    : m_association(association), m_startSent(startSent), m_station(station),
      m_authenticator(authenticator) {}

bool AssociationFrames::done(Clock::time_point now) const {
    return m_frames.size() >= kMaxFrames || now - m_startSent >= kKeptFor;
}

bool AssociationFrames::offer(ReceivedFrame frame, Clock::time_point now) {
    const auto& bytes = frame.bytes;
    if (done(now) || !isEapolFrame(bytes) ||
        !passesFilter(ndis::kDefaultPacketFilter, m_station, bytes) ||
        !std::equal(m_authenticator.begin(), m_authenticator.end(), bytes.begin() + 6))
        return false;
    m_frames.push_back(std::move(frame));
    return true;
}

bool AssociationFrames::current(const std::optional<PendingStart>& pending,
                                Clock::time_point now) const {
    return pending && pending->association == m_association && pending->sentAt == m_startSent &&
           now - m_startSent < kKeptFor;
}

std::deque<ReceivedFrame> AssociationFrames::take(const std::optional<PendingStart>& pending,
                                                  std::optional<AssociationKey> associationNow,
                                                  Clock::time_point now) {
    std::deque<ReceivedFrame> frames;
    if (current(pending, now) && associationNow == m_association)
        frames.swap(m_frames);
    m_frames.clear();
    return frames;
}

} // namespace orv::lanvox
