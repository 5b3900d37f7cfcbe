// The engine's block: inputs into the players' buses, riff playback, histories, monitor and master.
#include "engine/QueltoAudioEngine.h"

#include <array>
#include <cmath>

namespace
{
constexpr double halfSecond = 0.5;
constexpr float meterDecay = 0.98f;
constexpr float meterAttack = 0.02f;
constexpr float slotOffDecay = 0.98f; // meter of a disabled input slot
constexpr float slotOffBassDecay = 0.5f;
constexpr double lowBandHz = 150.0;
constexpr int lowBandStride = 4; // the low-band meters look at every fourth sample
constexpr float oneSidedFloor = 0.000001f;
// How fast automatic levelling moves a layer's gain, the same at every host block: down under
// normalisation, and up again (also after a fader was pushed up).
constexpr double levelFallPerSecond = 0.5;
constexpr double levelRisePerSecond = 0.2;
constexpr double fadeInSeconds = 5.0;
constexpr float fadeSnap = 1e-5f;
constexpr float insaneMagnitude = 100.0f;

// These numbers are what state.activeTab stores as plain integers, so they have to agree with
// whatever writes it.
enum Tab
{
    micTab = 0,
    fxTab = 1,
    modTab = 2,
    mixerTab = 3,
};
constexpr int touchedMegaPad = 2;

// The usual one-pole approximation, 2*pi*f divided by the rate, multiplied by the stride because
// the filter sees only one sample in four. At 48000 Hz it gives about 0.079. The rate must be
// positive.
float lowBandCoefficient(double sampleRate) noexcept
{
    return float(lowBandStride * 2.0 * juce::MathConstants<double>::pi * lowBandHz / sampleRate);
}

// Rises at once and falls slowly: from 1.0, silence gives 0.98 after one call and about 0.36 after
// fifty. The fall is per call, so it is quicker with short blocks.
void meterPeak(std::atomic<float>& meter, float peak) noexcept
{
    const float held = meter.load();
    meter.store(peak > held ? peak : meterDecay * held + meterAttack * peak);
}

// The largest |y| of a one-pole low-pass run over every fourth sample of `read(k)`.
template <typename Read>
float lowBandPeak(float& y, float coefficient, int numSamples, Read&& read) noexcept
{
    // The caller owns `y`, which carries the filter from one measurement to the next. Measurements
    // come at half-second ticks, so the filter does not follow the audio in between.
    float peak = 0.0f;
    for (int k = 0; k < numSamples; k += lowBandStride)
    {
        y += coefficient * (read(k) - y);
        peak = std::max(peak, std::abs(y));
    }
    return peak;
}

void addChannels(juce::AudioBuffer<float>& to, const juce::AudioBuffer<float>& from, int numSamples) noexcept
{
    for (int c = 0; c < std::min(to.getNumChannels(), from.getNumChannels()); ++c)
        juce::FloatVectorOperations::add(to.getWritePointer(c), from.getReadPointer(c), numSamples);
}
} // namespace

// What one piece has found out so far, kept on the stack and passed to the helpers, so that they
// agree with each other even if another thread changes the state halfway through.
struct QueltoAudioEngine::Block
{
    int numSamples = 0;
    int channels = 0;
    bool halfSecondTick = false;
    BlockTiming timing;
    // Index of the first active slot, which alone carries the shared drums and multisamplers; -1
    // when no slot is active.
    int drumPlayer = -1;
    uint8_t layerMask = 0;
    bool monitorUsed = false;
    uint64_t historyClock = 0; // every history's clock before this block
    // Each player's slot switch as this block found it: a slot switched on while the block runs would
    // otherwise have its history fed with a bus that the block never mixed, the last block of the slot's
    // previous player.
    std::array<bool, QueltoAudioState::numPlayers> slotOn{};
};

void QueltoAudioEngine::process(const juce::AudioSourceChannelInfo& info,
                                const HostTransportInfo& transport) noexcept
{
    auto* buffer = info.buffer;
    if (buffer == nullptr || info.numSamples < 1)
        return;
    if (blockSize < 1)
    {
        buffer->clear(info.startSample, info.numSamples); // not prepared: silence, never the input
        return;
    }
    const int piece = getMaxPieceSize();
    // Splits a host block that is longer than one piece. With a piece of 512, a block of 1200 runs
    // as 512, 512 and 176.
    for (int done = 0; done < info.numSamples; done += piece)
    {
        const int n = std::min(piece, info.numSamples - done);
        // A view of the piece; it refers to the caller's samples and, for up to 32 channels, allocates
        // nothing.
        juce::AudioBuffer<float> view(buffer->getArrayOfWritePointers(), buffer->getNumChannels(),
                                      info.startSample + done, n);
        processPiece(view, done == 0 ? transport : transportAfter(transport, done));
    }
}

// For 512 samples at 48000 Hz and 120 bpm the host time moves on by about 10.67 ms and the
// position by 0.0213 quarter notes. The position stands still while the host is stopped; the clock
// time does not.
HostTransportInfo QueltoAudioEngine::transportAfter(const HostTransportInfo& transport,
                                                    int samples) const noexcept
{
    // The host described the block's first sample; a later piece starts that much further on.
    HostTransportInfo later = transport;
    if (sampleRate <= 0.0)
        return later;
    const double seconds = samples / sampleRate;
    if (later.hasHostTime)
        later.hostTimeNs += uint64_t(seconds * 1e9);
    if (later.hasPpqPosition && later.isPlaying)
        later.ppqPosition += seconds * (later.hasBpm ? later.bpm : state.bpm.load()) / 60.0;
    return later;
}

void QueltoAudioEngine::processPiece(juce::AudioBuffer<float>& io,
                                     const HostTransportInfo& transport) noexcept
{
    Block block;
    block.numSamples = io.getNumSamples();
    block.channels = io.getNumChannels();
    const int n = block.numSamples;

    halfSecondCounter += n;
    if (sampleRate > 0.0 && halfSecondCounter >= int(sampleRate * halfSecond))
    {
        // Starting again from zero puts the tick on a piece boundary: at 48000 Hz with pieces of
        // 512 it comes every 47 pieces, slightly over half a second.
        halfSecondCounter = 0;
        block.halfSecondTick = true;
    }

    // Opens the stretch that endBlock closes. Effect racks that another thread may replace are
    // loaded inside it, so an early return must not be added in between.
    blocks.beginBlock();
    for (int i = 0; i < numPlayers; ++i)
        block.slotOn[size_t(i)] = state.playerSlotActive[size_t(i)].load();
    // The kick history serves as the common clock because it is fed in every piece, with drums or
    // with silence. It is read here because rendering the drums moves it on.
    block.historyClock = drumKickRetro.getTotalWritten();
    block.timing = tempo.advance(n, sampleRate, transport, link.get());
    if (state.isPlaying.load() && state.arpEnabled.load())
        noteRouter.arpTick(block.timing.beatStart, block.timing.beatEnd, block.timing.blockBpm, n);

    // The ducker was given a pointer into the kick bus. Clearing it first keeps a piece without a
    // drum player from ducking to an old kick.
    playback.kickDucker.setExternalKickInput(nullptr, 0);
    for (int i = 0; i < numPlayers && block.drumPlayer < 0; ++i)
        if (block.slotOn[size_t(i)])
            block.drumPlayer = i;

    // Mixes the inputs, adds the instruments, then runs effects, level rider and clipper; the
    // clipper comes last and so also catches peaks the rider has raised. The inputs must be read
    // here, because `io` is cleared afterwards to become the output.
    for (int i = 0; i < numPlayers; ++i)
    {
        if (!block.slotOn[size_t(i)])
            continue;
        mixPlayerInputs(i, io, block);
        if (i == block.drumPlayer)
            renderDrumPlayer(i, n);
        runInputEffects(i, n);
        auto& bus = playerBus[size_t(i)];
        auto whole = juce::dsp::AudioBlock<float>(bus).getSubBlock(0, size_t(n));
        playerRider[size_t(i)].process(whole, state.levelRiderEnabled[size_t(i)].load(),
                                       state.levelRiderTarget[size_t(i)].load(),
                                       state.levelRiderSpeed[size_t(i)].load(), false);
        playerClipper[size_t(i)].process(bus, state.playerSoftClipperEnabled[size_t(i)].load(), n);
    }
    if (block.drumPlayer < 0)
    {
        // Keeps the drum histories in step with the audio; without it the clock the other
        // histories follow would stop.
        drumKickRetro.pushBlock(silence.getArrayOfReadPointers(), silence.getNumChannels(), n);
        drumMainRetro.pushBlock(silence.getArrayOfReadPointers(), silence.getNumChannels(), n);
    }

    // Output buses. The layer pairs of mainOut are cleared while eight-channel mode is on and once after it
    // goes off, so that their last block does not go on sounding.
    io.clear(0, n);
    const bool wide = state.eightChannelMode.load();
    if (wide || mainOutWasWide)
        mainOut.clear(0, n);
    else
        for (int c = 0; c < 2; ++c)
            mainOut.clear(c, 0, n);
    mainOutWasWide = wide;
    fxBus.clear(0, n);
    // A layer goes to the effects bus if at least one active player selects it: masks 0b0011 and
    // 0b0100 combine to 0b0111.
    for (int i = 0; i < numPlayers; ++i)
        if (block.slotOn[size_t(i)])
            block.layerMask |= state.playerSelectedLayers[size_t(i)].load();

    // Read once, so that the playback and the master bus agree within the piece.
    const bool playing = state.isPlaying.load();
    if (playing)
        playback.processNextBlock(mainOut, fxBus, block.timing.blockBpm, n, block.timing.beatStart,
                                  block.layerMask, wide, playbackModeFrom(state.playbackMode.load()),
                                  state.pumpDepth.load());
    else
        playback.decayPeaks();
    {
        // The pads' snapshot is this block's alone until the end of the block.
        const quelto::RealtimeObject<quelto::dsp::FXControlState>::ScopedAccess snapshot(controlSnapshot);
        runEffectsBus(*snapshot, block.layerMask, n);
    }

    // Has to follow the effects, since players on the effects tab record the processed effects
    // bus.
    feedHistories(block);

    meterPeak(state.masterLevels[0], masterBus.clipper.getPeakL());
    meterPeak(state.masterLevels[1], masterBus.clipper.getPeakR());

    buildMonitor(block);
    masterBus.process(io, mainOut, fxBus, monitorBus, block.monitorUsed, block.layerMask != 0, 1.0f,
                      state.metronomeEnabled.load(), state.metronomeLevel.load(), click, state.bpm.load(),
                      block.timing.beatStart, block.timing.beatEnd, playing, state.softClipperEnabled.load(),
                      n);
    if (block.halfSecondTick)
        meterMasterLowBand(io, block);
    // Runs after the playback, so the new layer gains are first heard in the next piece. The fade
    // that follows acts on the finished output, metronome and monitor included.
    levelLayers(n);
    applyFadeIn(io, n);
    // The scan reads every sample, so it runs once in sanityCheckPeriod pieces. It comes last in
    // order to see what the host will receive.
    if (++sanityCounter >= sanityCheckPeriod)
    {
        sanityCounter = 0;
        checkOutput(io);
    }
    blocks.endBlock();
}

// The slots add into the bus, so it has to start from silence; otherwise the previous piece would
// be heard again.
void QueltoAudioEngine::mixPlayerInputs(int player, const juce::AudioBuffer<float>& io, Block& block) noexcept
{
    playerBus[size_t(player)].clear(0, block.numSamples);
    for (int slot = 0; slot < QueltoAudioState::numInputSlots; ++slot)
        mixInputSlot(player, slot, io, block);
}

void QueltoAudioEngine::mixInputSlot(int player, int slot, const juce::AudioBuffer<float>& io,
                                     Block& block) noexcept
{
    const auto p = size_t(player), s = size_t(slot);
    const int code = state.playerInputCodes[p][s].load();
    if (quelto::InputCode::firstChannel(code) < 0)
    {
        state.inputBassFilterState[p][s] = 0.0f; // the input the slot takes next starts from rest
        return;
    }
    auto& level = state.inputLevels[p][s];
    auto& bassLevel = state.inputBassLevels[p][s];
    if (!state.playerInputEnabled[p][s].load())
    {
        // A disabled slot adds no audio, but its meter sinks gradually instead of dropping to
        // zero.
        level.store(level.load() * slotOffDecay);
        if (block.halfSecondTick)
            bassLevel.store(bassLevel.load() * slotOffBassDecay);
        return;
    }
    const int n = block.numSamples;
    const float gain = state.inputGains[p][s].load();
    const bool hosted = state.isVstMode.load();
    auto& bus = playerBus[p];
    float* left = bus.getWritePointer(0);
    float* right = bus.getWritePointer(1);
    float& filter = state.inputBassFilterState[p][s];
    const float coefficient = sampleRate > 0.0 ? lowBandCoefficient(sampleRate) : 0.0f;
    float peak = 0.0f;

    if (!quelto::InputCode::isStereo(code))
    {
        // In a host, code 3 reads channel 6, the left side of the fourth pair; standalone it reads
        // channel 3.
        const int d = hosted ? 2 * code : code; // a host lays its inputs out as channel pairs
        if (d >= block.channels)
        {
            // The device or host has no such channel: the slot adds nothing and its meter falls as
            // it would for silence.
            meterPeak(level, 0.0f);
            if (block.halfSecondTick)
                bassLevel.store(0.0f);
            return;
        }
        const float* source = io.getReadPointer(d);
        // A mono source goes to both sides at full gain, while its peak is counted once.
        juce::FloatVectorOperations::addWithMultiply(left, source, gain, n);
        juce::FloatVectorOperations::addWithMultiply(right, source, gain, n);
        for (int k = 0; k < n; ++k)
            peak = std::max(peak, std::abs(source[k] * gain));
        meterPeak(level, peak);
        if (block.halfSecondTick)
            bassLevel.store(lowBandPeak(filter, coefficient, n, [&](int k) { return source[k] * gain; }));
        return;
    }

    const int l = quelto::InputCode::firstChannel(code), r = l + 1;
    // Either side may be missing: a pair that starts at channel 2 of a three-channel buffer has a
    // left side only.
    const float* sourceL = l < block.channels ? io.getReadPointer(l) : nullptr;
    const float* sourceR = r < block.channels ? io.getReadPointer(r) : nullptr;
    // Kept apart per side, and measured after the gain, because the one-sided test below compares
    // them. With a gain of 0 both sides count as silent and nothing is copied across.
    float peakL = 0.0f, peakR = 0.0f;
    for (int k = 0; sourceL != nullptr && k < n; ++k)
        peakL = std::max(peakL, std::abs(sourceL[k] * gain));
    for (int k = 0; sourceR != nullptr && k < n; ++k)
        peakR = std::max(peakR, std::abs(sourceR[k] * gain));
    if (sourceL != nullptr)
        juce::FloatVectorOperations::addWithMultiply(left, sourceL, gain, n);
    if (sourceR != nullptr)
        juce::FloatVectorOperations::addWithMultiply(right, sourceR, gain, n);
    // In a host a mono source often arrives on one side of a stereo bus: hear it on both.
    if (hosted && sourceL != nullptr && peakL > oneSidedFloor && peakR <= oneSidedFloor)
        juce::FloatVectorOperations::addWithMultiply(right, sourceL, gain, n);
    else if (hosted && sourceR != nullptr && peakR > oneSidedFloor && peakL <= oneSidedFloor)
        juce::FloatVectorOperations::addWithMultiply(left, sourceR, gain, n);
    meterPeak(level, std::max(peakL, peakR));
    if (block.halfSecondTick)
        bassLevel.store(lowBandPeak(filter, coefficient, n, [&](int k) {
            // The average keeps a stereo slot on the same scale as a mono one: sides at 0.4 and
            // 0.2 are metered as 0.3.
            if (sourceL != nullptr && sourceR != nullptr)
                return (sourceL[k] + sourceR[k]) * 0.5f * gain;
            if (sourceL != nullptr)
                return sourceL[k] * gain;
            return sourceR != nullptr ? sourceR[k] * gain : 0.0f;
        }));
}

void QueltoAudioEngine::renderDrumPlayer(int player, int numSamples) noexcept
{
    renderInstruments(player, numSamples);
}

// Moves each player's history on by the same number of samples, by a push or by the clock alone,
// so that one position means the same moment in all of them. The exception is an inactive slot
// that still waits for its clock.
void QueltoAudioEngine::feedHistories(const Block& block) noexcept
{
    const int numSamples = block.numSamples;
    for (int i = 0; i < numPlayers; ++i)
    {
        auto& retro = playerRetro[size_t(i)];
        if (!block.slotOn[size_t(i)])
        {
            // A history prepared afresh waits for the clock its first block gives it; moved on before,
            // its unwritten ring would count as history.
            if (!playerClockPending[size_t(i)].load(std::memory_order_acquire))
                retro.advanceClock(numSamples);
            continue;
        }
        // The clock is set to its value from before this piece, because the push below adds the
        // piece's length and so brings it level with the drum histories.
        if (playerClockPending[size_t(i)].exchange(false, std::memory_order_acq_rel))
            retro.setClock(block.historyClock);
        // Silence is the fallback for the modulation tab without a touched mega pad and for an
        // unknown tab number; the history still moves on.
        const juce::AudioBuffer<float>* source = &silence;
        switch (state.activeTab[size_t(i)].load())
        {
        case micTab:
        case mixerTab:
            source = &playerBus[size_t(i)];
            break;
        case fxTab:
            source = &fxBus;
            break;
        case modTab:
            if (state.lastTouchedType[size_t(i)].load() == touchedMegaPad)
                source = &fxBus;
            break;
        default:
            break;
        }
        retro.pushBlock(source->getArrayOfReadPointers(), source->getNumChannels(), numSamples);
    }
}

// Sums the buses of the players who listen to themselves. The drum player's kick and main buses
// are added separately because they are not part of the player's bus. monitorUsed stays false when
// no player was mixed.
void QueltoAudioEngine::buildMonitor(Block& block) noexcept
{
    const int n = block.numSamples;
    monitorBus.clear(0, n);
    for (int i = 0; i < numPlayers; ++i)
    {
        const auto p = size_t(i);
        if (!block.slotOn[p] || !state.monitorOn[p].load())
            continue;
        const int tab = state.activeTab[p].load();
        if (tab == fxTab || (tab == modTab && state.lastTouchedType[p].load() == touchedMegaPad))
            continue; // that player hears itself through the effects bus
        addChannels(monitorBus, playerBus[p], n);
        if (i == block.drumPlayer)
        {
            addChannels(monitorBus, drumKickBus, n);
            addChannels(monitorBus, drumMainBus, n);
        }
        block.monitorUsed = true;
    }
}

void QueltoAudioEngine::meterMasterLowBand(const juce::AudioBuffer<float>& io, const Block& block) noexcept
{
    if (block.channels < 1 || block.numSamples < 1 || sampleRate <= 0.0)
    {
        state.masterLevels[2].store(0.0f);
        state.masterLevels[3].store(0.0f);
        return;
    }
    const float coefficient = lowBandCoefficient(sampleRate);
    for (int side = 0; side < 2; ++side)
    {
        // With a mono output both sides read channel 0, so the two meters agree. They occupy
        // entries 2 and 3 of masterLevels, after the peak meters.
        const float* samples = io.getReadPointer(std::min(side, block.channels - 1));
        state.masterLevels[size_t(2 + side)].store(lowBandPeak(state.masterBassFilterState[side], coefficient,
                                                               block.numSamples,
                                                               [&](int k) { return samples[k]; }));
    }
}

void QueltoAudioEngine::levelLayers(int numSamples) noexcept
{
    const float r = masterBus.level;
    // A master level of 1.25 gives 0.8, so an untouched layer with its fader at 1 heads for 0.8.
    // At 512 samples and 48000 Hz it falls by about 0.0053 per piece and arrives after some 0.4 s.
    // Below a level of 1 nothing is boosted.
    const float norm = state.autoLevelEnabled.load() && r > 1.0f ? 1.0f / r : 1.0f;
    const double seconds = sampleRate > 0.0 ? numSamples / sampleRate : 0.0;
    const auto fall = float(levelFallPerSecond * seconds), rise = float(levelRisePerSecond * seconds);
    for (int k = 0; k < numLayers; ++k)
    {
        const float fader = playback.mixerVolumes[size_t(k)].load(std::memory_order_acquire);
        const bool touched = playback.mixerVolumeTouched[size_t(k)].load(std::memory_order_acquire);
        // The level carries on from where the last block, or a replacement riff's hand-over, left it.
        float cur = playback.appliedVolumes[size_t(k)].load(std::memory_order_acquire);
        // Holds only without normalisation; while that is active, the gain glides down at the fall
        // rate instead.
        if (cur > fader && norm >= 1.0f)
            cur = fader; // a fader pulled down acts at once
        // A fader the user has touched is taken at its word and left out of the normalisation.
        const float target = touched ? fader : norm * fader;
        if (target < cur)
            cur = std::max(target, cur - fall);
        else if (target > cur)
            cur = std::min(target, cur + rise);
        playback.appliedVolumes[size_t(k)].store(cur, std::memory_order_release);
    }
}

void QueltoAudioEngine::applyFadeIn(juce::AudioBuffer<float>& io, int numSamples) noexcept
{
    // The exchange makes one request start one fade. A request during a fade starts it again from
    // silence.
    if (state.fadeInRequest.exchange(false))
    {
        state.fadeGateClosed.store(true);
        state.fadeMultiplier.store(0.0f);
        state.showFadeToast.store(true);
    }
    if (!state.fadeGateClosed.load())
        return;
    // The gate is closed but no fade is running, so the output stays silent until a fade is
    // requested.
    if (!state.showFadeToast.load())
    {
        io.clear(0, numSamples);
        return;
    }
    const float m = state.fadeMultiplier.load();
    // At 48000 Hz a piece of 512 raises the gain by about 0.0021, so the fade takes some 469
    // pieces. Without a sample rate a fixed step per sample stands in.
    const float rise =
        sampleRate > 0.0 ? float(numSamples / (sampleRate * fadeInSeconds)) : numSamples * 0.0001f;
    float next = std::min(m + rise, 1.0f);
    if (next > 1.0f - fadeSnap)
        next = 1.0f; // the steps of a float do not add up to exactly 1

    // Each ramp begins at the gain where the last one ended, so there is no step at the border
    // between pieces.
    for (int c = 0; c < io.getNumChannels(); ++c)
        io.applyGainRamp(c, 0, numSamples, m, next);
    state.fadeMultiplier.store(next);
    if (next >= 1.0f)
    {
        state.fadeGateClosed.store(false);
        state.showFadeToast.store(false);
    }
}

// Not-a-number needs its own test, because comparing it with the limit is false. A single bad
// sample silences the whole piece, since its neighbours probably come from the same failure, and
// the flag reports it.
void QueltoAudioEngine::checkOutput(juce::AudioBuffer<float>& io) noexcept
{
    bool found = false;
    for (int c = 0; c < io.getNumChannels(); ++c)
    {
        float* samples = io.getWritePointer(c);
        for (int k = 0; k < io.getNumSamples(); ++k)
            if (!std::isfinite(samples[k]) || std::abs(samples[k]) > insaneMagnitude)
            {
                samples[k] = 0.0f;
                found = true;
            }
    }
    if (found)
    {
        state.masterNaNDetected.store(true);
        io.clear();
    }
}
