// 802.1X exchanges come in bursts of a few frames: once a frame was handed
// to a client, the client's answer is likely within a fraction of a
// millisecond, and once a frame went out to the authenticator, so is its
// answer. For that long the packet service and its client look for what
// comes next without sleeping (yielding the processor to anyone who needs
// it), so that the answer does not wait for a sleeping processor to wake: on
// a virtual machine that costs more than the whole hand-over. Bounded: at
// most this much processor time per frame, and nothing at rest.
//
// Each is done only where a processor is left for the thread it waits for.
// Looking for the client's answer needs a third: with two, the client the
// service has just woken is put on the service's own processor whenever the
// other one is busy (with the authenticator, or anyone), and stays queued
// behind the looking service for the whole spin while the other processor
// goes idle; a plain wake-up is the quicker hand-over there. Waiting for the
// authenticator takes a processor for longer than the authenticator's own
// work on the frame, so that is done only with more than three.
#pragma once

#include <chrono>

namespace orv::lanvox {

// After the service handed a frame to a client.
std::chrono::microseconds clientAnswerSpin();
// After a frame went out to the authenticator (the service and the client).
std::chrono::microseconds authenticatorAnswerSpin();

} // namespace orv::lanvox
