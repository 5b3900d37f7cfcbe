#pragma once

#include "capture/CaptureSources.h"
#include "core/Riff.h"

class QueltoAudioEngine;
class RiffPlaybackEngine;

// The few things capture and the riff lifecycle read from and write to the engine, in one place.
// Message thread.
namespace quelto::engine_access
{
double sampleRateOf(const QueltoAudioEngine& engine) noexcept;
CaptureSources sourcesOf(QueltoAudioEngine& engine) noexcept;
RiffPlaybackEngine& playbackOf(QueltoAudioEngine& engine) noexcept;

// The playback mixer's atomics, loaded with acquire.
LiveMixer liveMixer(const RiffPlaybackEngine& playback) noexcept;
// Stores a whole mixer back (the solo flags are not part of it).
void restoreMixer(RiffPlaybackEngine& playback, const LiveMixer& mixer) noexcept;

// Volume 1, not muted, not touched, not locked, not soloed, no pump.
void setSlotNeutral(RiffPlaybackEngine& playback, int slot) noexcept;
// The riff's stored mixer lists into the playback mixer (a missing entry reads false, a fader 1.0).
void mirrorMixerFrom(RiffPlaybackEngine& playback, const Riff& riff) noexcept;
} // namespace quelto::engine_access
