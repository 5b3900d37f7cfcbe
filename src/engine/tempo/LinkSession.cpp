/*
 * Wraps an Ableton Link session so that its types stay inside this file. Operations on tempo and
 * beats capture a snapshot of the session state and read or edit that copy; an edit reaches the
 * session when the copy is committed. The audio methods use Link's audio-thread capture and
 * commit, the app methods the application pair, which may block. Times are in microseconds of
 * Link's own clock.
 */
#include "engine/tempo/LinkSession.h"

// The networking library under the session uses fences, which the thread checker cannot follow and warns
// about; the warning is about its code, not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wtsan"
#include <ableton/Link.hpp>
#pragma GCC diagnostic pop

#include <chrono>

struct LinkSession::Impl
{
    explicit Impl(double bpm) : link(bpm) {}
    ableton::Link link;
};

namespace
{
std::chrono::microseconds micros(int64_t value) noexcept
{
    return std::chrono::microseconds(value);
}
} // namespace

// A tempo of zero or below, or one that is not a number, starts the session at 120.
LinkSession::LinkSession(double bpm) : impl(std::make_unique<Impl>(bpm > 0.0 ? bpm : 120.0)) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
LinkSession::~LinkSession() = default;

void LinkSession::enable(bool on)
{
    if (impl->link.isEnabled() != on)
        impl->link.enable(on);
}

bool LinkSession::isEnabled() const noexcept
{
    return impl->link.isEnabled();
}

int LinkSession::numPeers() const noexcept
{
    return int(impl->link.numPeers());
}

int64_t LinkSession::clockMicros() const noexcept
{
    return impl->link.clock().micros().count();
}

double LinkSession::audioApply(const BlockRequest& request) noexcept
{
    auto session = impl->link.captureAudioSessionState();
    if (request.pushTempo && request.tempo > 0.0)
        session.setTempo(request.tempo, micros(request.atMicros));
    // Forcing maps beat 0 to this time at once, for the peers too, instead of waiting for the
    // shared phase to come round.
    if (request.forceBeatZero)
        session.forceBeatAtTime(0.0, micros(request.atMicros), quantum);
    // Read from the edited copy, so a tempo pushed by this request is already in the result.
    const double tempo = session.tempo();
    impl->link.commitAudioSessionState(session);
    return tempo;
}

void LinkSession::audioBeats(int64_t startMicros, int64_t endMicros, double& beatStart,
                             double& beatEnd) const noexcept
{
    const auto session = impl->link.captureAudioSessionState();
    // Both beats come from one snapshot, so a peer's change cannot fall between them. At 120 bpm,
    // times 10000 microseconds apart lie 0.02 beats apart.
    beatStart = session.beatAtTime(micros(startMicros), quantum);
    beatEnd = session.beatAtTime(micros(endMicros), quantum);
}

double LinkSession::appTempo() const
{
    return impl->link.captureAppSessionState().tempo();
}

void LinkSession::appSetTempo(double bpm)
{
    auto session = impl->link.captureAppSessionState();
    // The change is anchored at the present time: the beat reached now stays, and later beats
    // follow the new tempo.
    session.setTempo(bpm, impl->link.clock().micros());
    impl->link.commitAppSessionState(session);
}
