#include "engine/tempo/TempoFollower.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double microsPerSecond = 1'000'000.0;

bool sessionActive(const QueltoAudioState& state, const LinkSession* link) noexcept
{
    return link != nullptr && state.linkEnabled.load() && link->isEnabled();
}
} // namespace

BlockTiming TempoFollower::advance(int numSamples, double sampleRate, const HostTransportInfo& transport,
                                   LinkSession* link) noexcept
{
    if (state.isVstMode.load())
        return followHost(numSamples, sampleRate, transport);

    int64_t hostMicros = 0;
    if (transport.hasHostTime)
        hostMicros = int64_t(transport.hostTimeNs / 1000);
    else if (sessionActive(state, link))
        hostMicros = link->clockMicros();
    int64_t blockMicros = 0;
    if (sampleRate > 0.0)
    {
        // Beats are placed at the time the block will be heard.
        hostMicros += int64_t(state.outputLatencySamples.load() * microsPerSecond / sampleRate);
        blockMicros = int64_t(numSamples * microsPerSecond / sampleRate);
    }
    return followStandalone(numSamples, sampleRate, link, hostMicros, blockMicros);
}

void TempoFollower::adoptHostTempo(double hostBpm) noexcept
{
    if (state.userTempoPending.exchange(false))
        state.tempoSnapBackCount.fetch_add(1);
    state.hostOverrideFromBpm.store(state.bpm.load());
    state.hostOverrideToBpm.store(hostBpm);
    state.hostOverrideCount.fetch_add(1);
    state.bpm.store(hostBpm);
    effectTempo.set(hostBpm);
    state.tempoAdoptedFlag.store(true);
}

BlockTiming TempoFollower::followHost(int numSamples, double sampleRate,
                                      const HostTransportInfo& transport) noexcept
{
    if (transport.hasBpm)
    {
        if (state.hostTempoCooldownBlocks.load() >= 1)
            state.hostTempoCooldownBlocks.fetch_sub(1); // the user's tempo wins for a while
        else if (transport.bpm == state.bpm.load())
            state.userTempoPending.store(false);
        else
            adoptHostTempo(transport.bpm);
    }
    state.isPlaying.store(transport.isPlaying);
    if (state.beatPhaseResetRequest.exchange(false))
        state.playhead.store(0.0);

    const double bpm = state.bpm.load();
    BlockTiming timing;
    if (transport.isPlaying && transport.hasPpqPosition)
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        timing.beatStart = transport.ppqPosition;
        timing.beatEnd = timing.beatStart + numSamples * std::max(0.0, bpm) / 60.0 / rate;
        state.playhead.store(timing.beatEnd);
    }
    else if (transport.isPlaying)
    {
        timing = freeRun(numSamples, sampleRate, bpm);
    }
    else if (transport.hasPpqPosition)
    {
        state.playhead.store(transport.ppqPosition);
    }
    timing.blockBpm = bpm;
    return timing;
}

BlockTiming TempoFollower::followStandalone(int numSamples, double sampleRate, LinkSession* link,
                                            int64_t hostMicros, int64_t blockMicros) noexcept
{
    const bool linked = sessionActive(state, link);
    if (linked)
    {
        LinkSession::BlockRequest request;
        request.atMicros = hostMicros;
        request.pushTempo = state.linkTempoRequest.exchange(false);
        request.tempo = state.bpm.load();
        request.forceBeatZero = state.beatPhaseResetRequest.exchange(false);
        const double sessionTempo = link->audioApply(request);
        if (!request.pushTempo && sessionTempo != state.bpm.load())
        {
            // A peer changed the tempo: everything beat-synchronised follows it, as for a host tempo.
            state.bpm.store(sessionTempo);
            effectTempo.set(sessionTempo);
            state.tempoAdoptedFlag.store(true);
        }
        if (request.forceBeatZero)
            state.playhead.store(0.0);
        state.linkPeers.store(link->numPeers());
    }
    else
    {
        // Without a session a tempo request has nowhere to go: it is dropped, not kept for later.
        state.linkTempoRequest.store(false);
        if (state.beatPhaseResetRequest.exchange(false))
            state.playhead.store(0.0);
        if (link != nullptr)
            state.linkPeers.store(0);
    }

    const double bpm = state.bpm.load();
    BlockTiming timing;
    timing.blockBpm = bpm;
    if (!state.isPlaying.load())
        return timing;
    if (!linked)
        return freeRun(numSamples, sampleRate, bpm);

    link->audioBeats(hostMicros, hostMicros + blockMicros, timing.beatStart, timing.beatEnd);
    state.playhead.store(timing.beatEnd);
    if (blockMicros >= 1)
        timing.blockBpm =
            (timing.beatEnd - timing.beatStart) / (double(blockMicros) / microsPerSecond) * 60.0;
    return timing;
}

BlockTiming TempoFollower::freeRun(int numSamples, double sampleRate, double bpm) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    BlockTiming timing;
    timing.beatStart = state.playhead.load();
    timing.beatEnd = timing.beatStart + numSamples * std::max(0.0, bpm) / 60.0 / rate;
    timing.blockBpm = bpm;
    // The playhead counts on, as a host's position and a Link session's beat do: a loop of any length
    // keeps its place only on a count that never jumps (one that wrapped at 128 beats moved a loop of 3, 5,
    // 6 or 7 bars by part of its length at every wrap).
    state.playhead.store(timing.beatEnd);
    return timing;
}
