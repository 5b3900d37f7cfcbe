// The audio thread's side of riff playback: one block of every layer of the installed copy.
#include "engine/playback/RiffPlaybackEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double fallbackRate = 44100.0;
constexpr double fallbackLayerBpm = 120.0;
constexpr int beatsPerBar = 4;
constexpr int maxOutputChannel = 17;
constexpr float meterDecay = 0.98f;
constexpr float meterAttack = 0.02f;
constexpr float emptyRiffDecay = 0.9f;
constexpr double meterSeconds = 0.5;
constexpr double bassMeterHz = 150.0;
constexpr int bassMeterStride = 4; // the low-band follower runs on every fourth sample
constexpr double twoPi = 6.283185307179586;
constexpr double stretchTolerance = 0.0005; // tempo ratios this close to 1 play varispeed

double positiveOr(double value, double fallback) noexcept
{
    return std::isfinite(value) && value > 0.0 ? value : fallback;
}

double wrapped(double position, double length) noexcept
{
    const double r = std::fmod(position, length);
    return r < 0.0 ? r + length : r;
}

// Linear interpolation at position p, reading the layer mirrored end to start when reversed.
float readAt(const float* x, int n, double p, bool reversed) noexcept
{
    const double whole = std::floor(p);
    const auto frac = float(p - whole);
    // Positions are kept within the layer, so the division is only needed for one that is not.
    int j = whole >= 0.0 && whole < double(n) ? int(whole) : int(std::fmod(whole, double(n)));
    if (j < 0)
        j += n;
    float a, b;
    if (reversed)
    {
        a = x[n - 1 - j];
        b = x[j == n - 1 ? n - 1 : n - 2 - j];
    }
    else
    {
        a = x[j];
        b = x[j + 1 == n ? 0 : j + 1];
    }
    return a + (b - a) * frac;
}
} // namespace

// Where a layer stands in the block and how fast it moves through its samples.
struct RiffPlaybackEngine::LayerBlock
{
    double start = 0.0; // read position at the block's first sample
    double rate = 1.0;  // layer samples per output sample
    int length = 0;
    float gain = 1.0f;
    bool reversed = false;
    const float* duck = nullptr; // the kick ducker's gains for this block, or none
    double layerBpm = fallbackLayerBpm;
    double sourceStep = 1.0; // layer samples per output sample at the layer's own tempo

    static LayerBlock of(const PlayingRiff& riff, int layer, double bpm, double beatPos, double rate)
    {
        LayerBlock block;
        block.length = riff.layerBuffers[size_t(layer)].getNumSamples();
        const double layerBpm = positiveOr(riff.bpmOf(layer), fallbackLayerBpm);
        const double layerRate = positiveOr(riff.sourceSampleRate, fallbackRate);
        const double samplesPerBeat = 60.0 / layerBpm * layerRate;
        // A length that is not finite and positive falls back to the riff's, then to the layer's own span.
        double loopBeats = positiveOr(riff.barsOf(layer), positiveOr(riff.bars, 0.0)) * beatsPerBar;
        if (loopBeats <= 0.0)
            loopBeats = block.length / samplesPerBeat;
        block.start = wrapped(wrapped(beatPos, loopBeats) * samplesPerBeat, double(block.length));
        block.rate = std::max(0.0, bpm) / layerBpm * (layerRate / rate);
        if (!std::isfinite(block.start) || !std::isfinite(block.rate))
            block.start = block.rate = 0.0; // a host position or tempo that is no number holds the layer

        block.layerBpm = layerBpm;
        block.sourceStep = layerRate / rate;
        return block;
    }
};

void RiffPlaybackEngine::takeStartLevels(PlayingRiff& riff) noexcept
{
    if (riff.startLevelsTaken.load(std::memory_order_relaxed))
        return;
    for (size_t i = 0; i < riff.startLevels.size(); ++i)
        if (const float level = riff.startLevels[i]; std::isfinite(level) && level >= 0.0f)
            appliedVolumes[i].store(level, std::memory_order_release);
    riff.startLevelsTaken.store(true, std::memory_order_release);
}

void RiffPlaybackEngine::detectKicks(const PlayingRiff& riff, double bpm, double beatPos,
                                     int numSamples) noexcept
{
    const int layers = std::min(numMixerLayers, riff.numLayers());
    for (int i = 0; i < numMixerLayers; ++i)
    {
        KickDucker::Role role = KickDucker::other;
        if (i < layers)
        {
            const auto category = riff.categoryOf(i);
            role = riff.isKickSource(i)                            ? KickDucker::kickSource
                   : category == quelto::InstrumentCategory::Drums ? KickDucker::drums
                   : category == quelto::InstrumentCategory::Bass  ? KickDucker::bass
                                                                   : KickDucker::other;
        }
        kickDucker.setRole(i, role);
    }
    float* detector = kickDucker.detector();
    std::fill(detector, detector + numSamples, 0.0f);
    for (int i = 0; i < layers; ++i)
    {
        const auto& audio = riff.layerBuffers[size_t(i)];
        if (kickDucker.roleOf(i) != KickDucker::kickSource || audio.getNumSamples() == 0 ||
            audio.getNumChannels() == 0 || mixerMuted[size_t(i)].load(std::memory_order_acquire))
            continue;
        const auto block = LayerBlock::of(riff, i, bpm, beatPos, effectiveRate());
        const float gain = riff.gainOf(i) * appliedVolumes[size_t(i)].load(std::memory_order_acquire);
        const float* x = audio.getReadPointer(0);
        double w = block.start;
        for (int k = 0; k < numSamples; ++k)
        {
            detector[k] += readAt(x, block.length, w, false) * gain;
            w += block.rate;
            if (w >= block.length)
                w = std::fmod(w, double(block.length));
        }
    }
}

void RiffPlaybackEngine::processNextBlock(juce::AudioBuffer<float>& mainBus, juce::AudioBuffer<float>& fxBus,
                                          double bpm, int numSamples, double beatPos, uint8_t fxLayerMask,
                                          bool multiOut, PlaybackMode mode, float pumpDepth) noexcept
{
    blocks.beginBlock();
    if (numSamples >= 1)
    {
        nextBlock.samples.store(numSamples, std::memory_order_release);
        nextBlock.beat.store(beatPos + numSamples * (std::max(0.0, bpm) / 60.0 / effectiveRate()),
                             std::memory_order_release);
        nextBlock.bpm.store(bpm, std::memory_order_release);
        nextBlock.rate.store(effectiveRate(), std::memory_order_release);
        nextBlock.mode.store(int(mode), std::memory_order_release);
    }
    PlayingRiff* riff = current.load(std::memory_order_acquire);
    if (riff == nullptr || numSamples < 1)
    {
        blocks.endBlock();
        return;
    }
    takeStartLevels(*riff);
    if (riff->numLayers() == 0)
    {
        for (int i = 0; i < numMixerLayers; ++i)
        {
            layerPeaks[size_t(i)].store(layerPeaks[size_t(i)].load() * emptyRiffDecay,
                                        std::memory_order_relaxed);
            layerBassPeaks[size_t(i)].store(layerBassPeaks[size_t(i)].load() * emptyRiffDecay,
                                            std::memory_order_relaxed);
        }
        blocks.endBlock();
        return;
    }

    meterSampleCounter += numSamples;
    bool updateBassMeters = false;
    if (sampleRate > 0.0 && meterSampleCounter >= int(sampleRate * meterSeconds))
    {
        meterSampleCounter = 0;
        updateBassMeters = true;
    }
    const double beatsPerSample = std::max(0.0, bpm) / 60.0 / effectiveRate();
    blockPeaks.fill(0.0f);
    blockBassPeaks.fill(0.0f);

    const bool duckerOn = kickDucker.enabled.load();
    if (duckerOn && numSamples <= KickDucker::maxBlock)
        detectKicks(*riff, bpm, beatPos, numSamples);
    kickDucker.process(numSamples, effectiveRate(), duckerOn);

    bool anySolo = false;
    for (auto& solo : mixerSolo)
        anySolo = anySolo || solo.load(std::memory_order_acquire);

    for (int i = 0; i < riff->numLayers(); ++i)
    {
        const auto& audio = riff->layerBuffers[size_t(i)];
        if (audio.getNumSamples() == 0 || audio.getNumChannels() == 0)
            continue;
        auto& bus = (i < numMixerLayers && (fxLayerMask >> i) & 1) ? fxBus : mainBus;
        if (bus.getNumChannels() == 0)
            continue;
        auto block = LayerBlock::of(*riff, i, bpm, beatPos, effectiveRate());
        block.gain = riff->gainOf(i);
        if (i < numMixerLayers)
        {
            const auto slot = size_t(i);
            const bool audible = !mixerMuted[slot].load(std::memory_order_acquire) &&
                                 (!anySolo || mixerSolo[slot].load(std::memory_order_acquire));
            block.gain *= audible ? appliedVolumes[slot].load(std::memory_order_acquire) : 0.0f;
            block.reversed = mixerReversed[slot].load(std::memory_order_acquire);
            block.duck = kickDucker.curveFor(kickDucker.roleOf(i));
            pumpRamps[slot].follow(mixerPump[slot].load(std::memory_order_acquire));
        }
        const bool stretched = prepareStretch(*riff, i, block, bpm, numSamples, mode);
        renderLayer(*riff, i, block, stretched, bus, numSamples, beatPos, beatsPerSample, multiOut, pumpDepth,
                    updateBassMeters);
    }

    updateMeters(updateBassMeters);
    float longest = positiveOr(riff->bars, 0.0);
    for (int i = 0; i < int(riff->layerBars.size()); ++i)
        longest = std::max(longest, float(positiveOr(riff->barsOf(i), 0.0)));
    longestBars.store(longest, std::memory_order_release);
    riff->fadeInRemaining = std::max(0, riff->fadeInRemaining - numSamples);
    blocks.endBlock();
}

namespace
{
// The layer as the stretcher reads it: where, how fast and which way round.
struct StretchSource
{
    const juce::AudioBuffer<float>& audio;
    int length;
    double step; // layer samples per input sample of the stretcher
    bool reversed;
};

// The source samples from `from` on, into the stretcher's input scratch.
void readInto(LayerStretchState& stretch, const StretchSource& source, double from, int count) noexcept
{
    // A run that goes forwards and ends before the layer's last sample needs neither a wrap nor a
    // mirror: the same interpolation as `readAt`, in a loop of its own.
    const double last = from + (count - 1) * source.step;
    const bool inside =
        !source.reversed && source.step >= 0.0 && from >= 0.0 && last < double(source.length - 1);
    for (int c = 0; c < stretch.channels; ++c)
    {
        const float* x = source.audio.getReadPointer(std::min(c, source.audio.getNumChannels() - 1));
        float* into = stretch.inputChannel(c);
        if (inside)
            for (int k = 0; k < count; ++k)
            {
                const double p = from + k * source.step;
                const double whole = std::floor(p);
                const auto frac = float(p - whole);
                const int j = int(whole);
                into[k] = x[j] + (x[j + 1] - x[j]) * frac;
            }
        else
            for (int k = 0; k < count; ++k)
                into[k] = readAt(x, source.length, from + k * source.step, source.reversed);
    }
}

// Runs the `count` samples of the input scratch through the stretcher into `out` samples of the output
// scratch.
void runThrough(LayerStretchState& stretch, int count, int out) noexcept
{
    const float* inputs[2] = {stretch.inputChannel(0), stretch.inputChannel(stretch.channels - 1)};
    float* outputs[2] = {stretch.outputChannel(0), stretch.outputChannel(stretch.channels - 1)};
    stretch.stretcher.process(inputs, count, outputs, out);
}

// The stretcher's input is read on a fixed lattice of source positions, one every `step` from the layer's
// start. A block reads from the point nearest its own place up to the one nearest the next block's: so
// each block reads on exactly where the last one ended, and the whole samples it takes add up to what the
// blocks stand for. Read from the block's own place instead, each block edge would skip or repeat a
// fraction of a sample, and the stretched layer would sound out of tune by that fraction of the block: 22
// cents at blocks of 32 from 120 to 100 bpm.
struct LatticeSpan
{
    double from;
    int count;
};

LatticeSpan latticeSpan(const StretchSource& source, double from, double ratio, int numSamples) noexcept
{
    const double first = std::round(from / source.step);
    const double end = std::round(from / source.step + ratio * numSamples);
    return {first * source.step, std::max(1, int(end - first))};
}

// Feeds the stretcher one block: the source that `numSamples` output samples stand for at `ratio`, from
// `from`, the block's place; the stretched block lands in the output scratch.
void feedBlock(LayerStretchState& stretch, const StretchSource& source, double from, double ratio,
               int numSamples) noexcept
{
    const auto span = latticeSpan(source, from, ratio, numSamples);
    readInto(stretch, source, span.from, span.count);
    runThrough(stretch, span.count, numSamples);
}

// The stretcher answers late by its latency: the source is read that far ahead (in source samples from
// the block's start), so the stretched layer stays on the beat grid like the varispeed one.
double latencyInOf(const quelto::dsp::Stretcher& stretcher, double ratio) noexcept
{
    return stretcher.outputLatency() * ratio + stretcher.inputLatency();
}

// Starting afresh: fills the stretcher's latency with the source just before `ahead`, as many output
// samples as that source stands for at `ratio`; what it says is not played.
void prime(LayerStretchState& stretch, const StretchSource& source, double ahead, double ratio) noexcept
{
    stretch.stretcher.reset();
    const int preroll = std::min(stretch.capacity, int(std::ceil(latencyInOf(stretch.stretcher, ratio))));
    readInto(stretch, source, std::round(ahead / source.step - preroll) * source.step, preroll);
    runThrough(stretch, preroll, std::min(stretch.capacity, int(std::lround(preroll / ratio))));
}

// Uses a prime the installer made for this layer's first block. A block that came a block or two later
// than expected (the hand-over fell behind) first feeds the stretcher the blocks in between, as they would
// have run, which costs what they would have; anything else is no match. Returns whether the stretcher is
// ready for `ahead`.
bool usePrime(LayerStretchState& stretch, const StretchSource& source, double ahead, double ratio,
              int numSamples) noexcept
{
    constexpr int maxBlocksBehind = 2;
    constexpr double sameRatio = 1e-9;
    if (!std::isfinite(stretch.primedAhead) || std::abs(stretch.primedRatio - ratio) > sameRatio ||
        stretch.primedSamples != numSamples || stretch.primedReversed != source.reversed)
        return false;
    double gap = ahead - stretch.primedAhead;
    gap -= source.length * std::floor(gap / source.length + 0.5); // the shortest way round the loop
    const double behind = gap / source.step, perBlock = ratio * numSamples;
    const auto late = std::lround(behind / perBlock);
    if (late < 0 || late > maxBlocksBehind || !(std::abs(behind - double(late) * perBlock) < 0.5))
        return false;
    if (late > 0)
    {
        const auto span = latticeSpan(source, stretch.primedAhead, behind / numSamples, numSamples);
        readInto(stretch, source, span.from, span.count);
        runThrough(stretch, span.count, int(late) * numSamples);
    }
    return true;
}

bool wantsStretch(PlaybackMode mode, double ratio) noexcept
{
    return mode == PlaybackMode::TimeStretch && ratio > 0.0 && std::abs(ratio - 1.0) > stretchTolerance;
}
} // namespace

bool RiffPlaybackEngine::prepareStretch(PlayingRiff& riff, int layer, const LayerBlock& block, double bpm,
                                        int numSamples, PlaybackMode mode) noexcept
{
    LayerStretchState* stretch =
        size_t(layer) < riff.stretch.size() ? riff.stretch[size_t(layer)].get() : nullptr;
    if (stretch == nullptr)
        return false;
    const double ratio = std::max(0.0, bpm) / block.layerBpm;
    if (!stretch->decide(wantsStretch(mode, ratio)))
        return false;
    // At a high tempo ratio the block's source span does not fit the scratch: that block plays varispeed.
    if (std::lround(ratio * numSamples) + 1 > stretch->capacity || numSamples > stretch->capacity)
    {
        stretch->needsPriming = true; // its input skips this block: start it afresh when it is fed again
        return false;
    }

    const StretchSource source{riff.layerBuffers[size_t(layer)], block.length, block.sourceStep,
                               block.reversed};
    const double ahead = block.start + latencyInOf(stretch->stretcher, ratio) * block.sourceStep;
    if (stretch->needsPriming)
    {
        if (!usePrime(*stretch, source, ahead, ratio, numSamples))
            prime(*stretch, source, ahead, ratio);
        stretch->needsPriming = false;
        stretch->primedAhead = std::numeric_limits<double>::quiet_NaN();
    }
    feedBlock(*stretch, source, ahead, ratio, numSamples);
    return true;
}

void RiffPlaybackEngine::primeForNextBlock(PlayingRiff& copy) const noexcept
{
    const int numSamples = nextBlock.samples.load(std::memory_order_acquire);
    const double beat = nextBlock.beat.load(std::memory_order_acquire);
    const double bpm = nextBlock.bpm.load(std::memory_order_acquire);
    const double rate = nextBlock.rate.load(std::memory_order_acquire);
    const auto mode = PlaybackMode(nextBlock.mode.load(std::memory_order_acquire));
    if (numSamples < 1 || !(rate > 0.0) || !std::isfinite(beat))
        return; // no block has run yet: the first one primes for itself
    for (int i = 0; i < copy.numLayers(); ++i)
    {
        LayerStretchState* stretch =
            size_t(i) < copy.stretch.size() ? copy.stretch[size_t(i)].get() : nullptr;
        if (stretch == nullptr)
            continue;
        auto block = LayerBlock::of(copy, i, bpm, beat, rate);
        block.reversed = i < numMixerLayers && mixerReversed[size_t(i)].load(std::memory_order_acquire);
        const double ratio = std::max(0.0, bpm) / block.layerBpm;
        if (!wantsStretch(mode, ratio) || std::lround(ratio * numSamples) + 1 > stretch->capacity ||
            numSamples > stretch->capacity)
            continue;
        const StretchSource source{copy.layerBuffers[size_t(i)], block.length, block.sourceStep,
                                   block.reversed};
        const double ahead = block.start + latencyInOf(stretch->stretcher, ratio) * block.sourceStep;
        prime(*stretch, source, ahead, ratio);
        stretch->primedAhead = ahead;
        stretch->primedSamples = numSamples;
        stretch->primedRatio = ratio;
        stretch->primedReversed = block.reversed;
    }
}

void RiffPlaybackEngine::renderLayer(PlayingRiff& riff, int layer, const LayerBlock& block, bool stretched,
                                     juce::AudioBuffer<float>& bus, int numSamples, double beatPos,
                                     double beatsPerSample, bool multiOut, float pumpDepth,
                                     bool updateBassMeters) noexcept
{
    const auto& audio = riff.layerBuffers[size_t(layer)];
    const int layerChannels = std::min(2, audio.getNumChannels());
    const int busChannels = bus.getNumChannels();

    // (output channel, layer channel) pairs; a mono layer feeds every pair from its one channel.
    struct Pair
    {
        float* out;
        int source;
    };
    Pair pairs[4];
    int numPairs = 0;
    auto addPair = [&](int outChannel, int layerChannel) {
        if (outChannel < busChannels && outChannel <= maxOutputChannel)
            pairs[numPairs++] = {bus.getWritePointer(outChannel), std::min(layerChannel, layerChannels - 1)};
    };
    addPair(0, 0);
    if (busChannels >= 2)
        addPair(1, 1);
    if (multiOut && busChannels > 7 && layer < RiffPlaybackEngine::numMixerLayers)
    {
        addPair(2 * layer + 2, 0);
        addPair(2 * layer + 3, 1);
    }
    const float* sources[2] = {audio.getReadPointer(0), audio.getReadPointer(layerChannels - 1)};
    LayerStretchState* stretch = stretched ? riff.stretch[size_t(layer)].get() : nullptr;
    const float* stretchedOut[2] = {};
    if (stretch != nullptr)
        for (int c = 0; c < 2; ++c)
            stretchedOut[c] = stretch->outputChannel(std::min(c, stretch->channels - 1));

    const bool mixerLayer = layer < numMixerLayers;
    PumpRamp* pump = mixerLayer ? &pumpRamps[size_t(layer)] : nullptr;
    const bool fading = riff.fadeInRemaining > 0 && layer >= riff.continuingLayers;
    const float bassCoefficient = float(bassMeterStride * twoPi * bassMeterHz / effectiveRate());
    float peak = 0.0f, bassPeak = 0.0f;
    float bassEnv = mixerLayer ? bassEnvelopes[size_t(layer)] : 0.0f;

    double w = block.start;
    for (int k = 0; k < numSamples; ++k)
    {
        float scale = block.gain;
        if (fading && k < riff.fadeInRemaining)
            scale *= float(k - riff.fadeInRemaining + PlayingRiff::fadeInSamples) /
                     float(PlayingRiff::fadeInSamples);
        if (pump != nullptr)
        {
            const float share = pump->next();
            if (share > 0.0f)
            {
                const double beat = beatPos + k * beatsPerSample;
                const float dip = float(0.5 + 0.5 * std::cos(twoPi * beat));
                scale *= 1.0f - pumpDepth * share * dip;
            }
        }
        if (block.duck != nullptr && k < kickDucker.getCurveLength())
            scale *= block.duck[k];

        float values[2] = {readAt(sources[0], block.length, w, block.reversed),
                           layerChannels > 1 ? readAt(sources[1], block.length, w, block.reversed) : 0.0f};
        if (stretch != nullptr)
        {
            float dry = 1.0f, wet = 0.0f;
            stretch->crossfadeGains(dry, wet);
            for (int c = 0; c < layerChannels; ++c)
                values[c] = values[c] * dry + stretchedOut[c][k] * wet;
        }
        for (int p = 0; p < numPairs; ++p)
        {
            const float o = scale * values[pairs[p].source];
            pairs[p].out[k] += o;
            peak = std::max(peak, std::abs(o));
            if (updateBassMeters && k % bassMeterStride == 0)
            {
                bassEnv += bassCoefficient * (o - bassEnv);
                bassPeak = std::max(bassPeak, std::abs(bassEnv));
            }
        }
        w += block.rate;
        if (w >= block.length)
            w = std::fmod(w, double(block.length));
    }
    if (mixerLayer)
    {
        const auto slot = size_t(layer);
        blockPeaks[slot] = std::max(blockPeaks[slot], peak);
        blockBassPeaks[slot] = std::max(blockBassPeaks[slot], bassPeak);
        bassEnvelopes[slot] = bassEnv;
    }
}

void RiffPlaybackEngine::updateMeters(bool updateBassMeters) noexcept
{
    for (size_t i = 0; i < size_t(numMixerLayers); ++i)
    {
        const float stored = layerPeaks[i].load(std::memory_order_relaxed);
        const float peak = blockPeaks[i];
        layerPeaks[i].store(peak > stored ? peak : meterDecay * stored + meterAttack * peak,
                            std::memory_order_relaxed);
        if (updateBassMeters)
            layerBassPeaks[i].store(blockBassPeaks[i], std::memory_order_relaxed);
    }
}
