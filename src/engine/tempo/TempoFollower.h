#pragma once

#include "core/QueltoAudioState.h"
#include "engine/HostTransportInfo.h"
#include "engine/tempo/EffectTempo.h"
#include "engine/tempo/LinkSession.h"

// The beats one block covers, decided at its start.
struct BlockTiming
{
    double beatStart = 0.0;
    double beatEnd = 0.0;
    double blockBpm = 120.0;
};

// Decides each block's tempo and beat positions: in a plug-in host it follows the host's tempo and
// transport (unless the user has just set a tempo), in the standalone application an enabled Link session,
// and otherwise it runs its own playhead. It also takes the requests other threads raise in the state
// (push the user's tempo into Link, restart the beat phase). Audio thread.
class TempoFollower
{
public:
    TempoFollower(QueltoAudioState& state, EffectTempo& effectTempo) : state(state), effectTempo(effectTempo)
    {
    }

    // `link` may be null (before the first prepare).
    BlockTiming advance(int numSamples, double sampleRate, const HostTransportInfo& transport,
                        LinkSession* link) noexcept;

private:
    BlockTiming followHost(int numSamples, double sampleRate, const HostTransportInfo& transport) noexcept;
    BlockTiming followStandalone(int numSamples, double sampleRate, LinkSession* link, int64_t hostMicros,
                                 int64_t blockMicros) noexcept;
    void adoptHostTempo(double hostBpm) noexcept;
    BlockTiming freeRun(int numSamples, double sampleRate, double bpm) noexcept;

    QueltoAudioState& state;
    EffectTempo& effectTempo;
};
