/*
 * Runs the pads of the effects grid in series on one bus, then the pitch stage, a level rider and
 * a limiter. Prepare sizes the history, the stretcher and the work buffer and must come first. For
 * a block, feedHistory records the bus before processMega overwrites it in place, because the
 * history pads replay the unprocessed signal. Between blocks the engine keeps which pads were
 * active, a rider gain for each pad, and the current pitch ratio, from which the pitch glide
 * continues.
 */
#include "DSP/mega/StandaloneFXEngine.h"

#include "platform/MemoryLock.h"

using namespace quelto::dsp;

namespace
{
constexpr double historySeconds = 32.0;
constexpr int stretchBlock = 1024, stretchInterval = 256;
constexpr float riderTargetDb = -12.0f, riderSpeed = 0.5f, limiterCeilingDb = -1.5f;
// Serves both as a distance in semitones and as a wet share; anything smaller counts as zero.
constexpr float negligible = 0.001f;
constexpr int reverbSlot = 2;

bool isPitchPad(int slot) noexcept
{
    return slot == FXGridLayout::pitchUpSlot || slot == FXGridLayout::pitchDownSlot ||
           slot == FXGridLayout::pitchModSlot;
}
} // namespace

StandaloneFXEngine::StandaloneFXEngine()
{
    initializeEffectSlots();
}

void StandaloneFXEngine::initializeEffectSlots()
{
    for (auto& slot : slots)
        slot = std::make_unique<NullAdapter>();
    slots[0] = std::make_unique<FilterAdapter>(filter, true);
    // Slots 0 and 1 are both given the one filter, as 4 and 5 are the delay, 16 and 17 the gate,
    // 18 and 19 the stutter, and 21 and 22 the go-to unit; only the second argument or mode
    // differs.
    slots[1] = std::make_unique<FilterAdapter>(filter, false);
    slots[2] = std::make_unique<ReverbAdapter>(reverb);
    slots[4] = std::make_unique<DelayAdapter>(delay, 0);
    slots[5] = std::make_unique<DelayAdapter>(delay, 1);
    slots[6] = std::make_unique<ResonatorAdapter>(resonator);
    slots[8] = std::make_unique<DistortAdapter>(distort);
    slots[9] = std::make_unique<BitcrushAdapter>(bitcrush);
    slots[10] = std::make_unique<RingModAdapter>(ringMod);
    slots[12] = std::make_unique<FlangerAdapter>(flanger);
    slots[13] = std::make_unique<CombAdapter>(comb);
    slots[14] = std::make_unique<ScratchAdapter>(scratchUnit, history);
    slots[16] = std::make_unique<GateAdapter>(gate, 0);
    slots[17] = std::make_unique<GateAdapter>(gate, 1);
    slots[18] = std::make_unique<StutterAdapter>(stutter, history, StutterUnit::stutter);
    slots[19] = std::make_unique<StutterAdapter>(stutter, history, StutterUnit::freezer);
    slots[20] = std::make_unique<ReverseAdapter>(reverse, history);
    slots[21] = std::make_unique<GoToAdapter>(goTo, history, 0);
    slots[22] = std::make_unique<GoToAdapter>(goTo, history, 1);
    slots[23] = std::make_unique<SwapAdapter>(swap, history);
}

void StandaloneFXEngine::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // Must happen before the assigns below, which may move the vectors: the unlock needs the
    // addresses and sizes that were locked.
    if (historyLocked)
    {
        quelto::platform::unlockMemory(history.left.data(), history.left.size() * sizeof(float));
        quelto::platform::unlockMemory(history.right.data(), history.right.size() * sizeof(float));
    }
    // For example 1411712 samples at 44.1 kHz with blocks of 512. The ring is always longer than a
    // block, so feedHistory wraps at most once.
    history.length = int(sampleRate * historySeconds) + int(spec.maximumBlockSize);
    history.left.assign(size_t(history.length), 0.0f);
    history.right.assign(size_t(history.length), 0.0f);
    history.writePos = 0;
    // A refused lock is harmless: the history then stays pageable.
    historyLocked = quelto::platform::lockMemory(history.left.data(), history.left.size() * sizeof(float)) &&
                    quelto::platform::lockMemory(history.right.data(), history.right.size() * sizeof(float));

    stretcher.configure(int(spec.numChannels), stretchBlock, stretchInterval, int(spec.maximumBlockSize));
    const int scratchSize = int(spec.numChannels) * 2 * int(spec.maximumBlockSize);
    // Two maximum blocks per channel, reallocated only when the layout has changed.
    if (scratch.getNumChannels() != int(spec.numChannels) ||
        scratch.getNumSamples() != 2 * int(spec.maximumBlockSize))
        scratch.setSize(int(spec.numChannels), scratchSize / std::max(1, int(spec.numChannels)));
    for (auto& slot : slots)
        slot->prepare(spec);
    rider.reset(sampleRate);
    limiter.reset(sampleRate);
    stepSmoother.length = int(std::floor(sampleRate * 0.05));
    stepSmoother.snap(stepSmoother.target);
    reset();
}

// Clears sound and levels but keeps the gains remembered for the pads, which the next press still
// picks up.
void StandaloneFXEngine::reset() noexcept
{
    std::fill(history.left.begin(), history.left.end(), 0.0f);
    std::fill(history.right.begin(), history.right.end(), 0.0f);
    history.writePos = 0;
    stretcher.reset();
    for (auto& slot : slots)
        slot->reset();
    rider.gain = rider.appliedGain = 1.0f;
    stretcherEngaged = pitchStepActive = false;
    stepSmoother.snap(0.0f);
}

// Copies in two parts when the block crosses the end of the ring. With a length of 1411712, a
// write position of 1411600 and 512 samples, 112 go to the end, 400 to the start, and the position
// becomes 400. A mono block fills the left side only.
void StandaloneFXEngine::feedHistory(const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (!historyEnabled || history.length == 0)
        return;
    const int n = int(block.getNumSamples());
    const int first = std::min(history.length - history.writePos, n);
    for (size_t c = 0; c < std::min<size_t>(block.getNumChannels(), 2); ++c)
    {
        const float* source = block.getChannelPointer(c);
        float* ring = (c == 0 ? history.left : history.right).data();
        std::copy(source, source + first, ring + history.writePos);
        std::copy(source + first, source + n, ring);
    }
    history.writePos = (history.writePos + n) % history.length;
}

void StandaloneFXEngine::idle() noexcept
{
    // Makes the next pad count as newly pressed, so that processMega loads its remembered gain.
    wasActive.fill(false);
    // The limiter forgets the last pad's peaks, or the next pad would start under them.
    limiter.envelope = 0.0f;
    limiter.gain = 1.0f;
}

// Takes effect without a glide: the snap moves the smoother at once, and processPitchmod jumps
// when it sees the step change. Zero ends the step.
void StandaloneFXEngine::setPitchStep(float semitones) noexcept
{
    pitchStepActive = semitones != 0.0f;
    stepSmoother.snap(semitones);
}

void StandaloneFXEngine::triggerSlot(int slot, float x)
{
    if (slot >= 0 && slot < int(slots.size()))
        slots[size_t(slot)]->trigger(x);
}

void StandaloneFXEngine::setTempo(double bpm) noexcept
{
    gate.bpm = bpm;
    delay.bpm = bpm;
    stutter.bpm = bpm;
    swap.bpm = bpm;
    goTo.bpm = bpm;
    // Only this unit gets the fallback here; the gate, for one, replaces a tempo of zero or less
    // itself.
    reverse.bpm = bpm > 0.0 ? bpm : 120.0;
}

// The reverb keeps three gains, chosen by its index, where other pads have one. The slot must
// already be checked, as it indexes the array directly.
float& StandaloneFXEngine::rememberedGain(int slot) noexcept
{
    return slot == reverbSlot ? reverbGain[size_t(std::clamp(reverbGainIndex, 0, 2))] : padGain[size_t(slot)];
}

void StandaloneFXEngine::processMega(juce::dsp::ProcessContextReplacing<float>& context,
                                     const int* activeSlots, int count, const std::array<float, 24>& x,
                                     const std::array<float, 24>& y, float pitchModSemitones,
                                     float pitchModMix, bool scratchActive) noexcept
{
    auto valid = [](int slot) { return slot >= 0 && slot < 24; };
    bool pitchPadListed = false, gateListed = false;
    for (int i = 0; i < count; ++i)
    {
        const int slot = activeSlots[i];
        if (!valid(slot))
            continue;
        // A newly pressed pad starts from the gain the rider had found for it, not from the last
        // pad's. If several are new in one block, the last one listed decides.
        if (!wasActive[size_t(slot)])
            rider.gain = std::clamp(rememberedGain(slot), 0.001f, 1.0f);
        pitchPadListed |= isPitchPad(slot);
        gateListed |= slot == FXGridLayout::tranceGateSlot || slot == FXGridLayout::gateSlot;
    }
    // Pads work in place, so each hears the output of the one listed before it and the order of
    // the list shapes the sound. Only the first maxActivePads are run.
    for (int i = 0; i < std::min(count, maxActivePads); ++i)
        if (const int slot = activeSlots[i]; valid(slot))
            slots[size_t(slot)]->process(context, x[size_t(slot)], y[size_t(slot)],
                                         slotParameters[size_t(slot)]);

    // Also true while the ratio is still away from 1, so the pitch can glide home after the pad is
    // released.
    const bool pitchWanted =
        pitchPadListed || pitchStepActive || std::abs(stepSmoother.current) > negligible ||
        std::abs(pitchModMix) > negligible || std::abs(12.0f * std::log2(pitchRatio)) > negligible ||
        std::abs(pitchModSemitones) > negligible;
    // An active scratch suppresses the pitch stage altogether.
    if (!scratchActive && pitchWanted)
        processPitchmod(context, pitchModSemitones, pitchModMix);

    auto& block = context.getOutputBlock();
    rider.process(block, true, riderTargetDb, riderSpeed, gateListed);
    // Last in the chain, so that it sees the level the rider has set.
    limiter.process(block, limiterCeilingDb);

    // Released pads drop out here and count as new when pressed again. Pads that sound together
    // store the same gain.
    wasActive.fill(false);
    for (int i = 0; i < count; ++i)
        if (const int slot = activeSlots[i]; valid(slot))
        {
            rememberedGain(slot) = rider.gain;
            wasActive[size_t(slot)] = true;
        }
}

// Moves the pitch one step towards its target per block, then runs the stretcher if there is a
// shift or a wet share to hear.
void StandaloneFXEngine::processPitchmod(juce::dsp::ProcessContextReplacing<float>& context,
                                         float pitchModSemitones, float pitchModMix) noexcept
{
    auto& block = context.getOutputBlock();
    const int n = int(block.getNumSamples());
    const int channels = int(std::min<size_t>(block.getNumChannels(), size_t(scratch.getNumChannels())));
    // The knob spans 10 to 510 ms; a pitch step has no glide.
    const double glide =
        pitchStepActive ? 0.0 : slotParameters[FXGridLayout::pitchModSlot].knob(1) * 0.5 + 0.01;
    const float step = stepSmoother.next();
    // The part of the remaining distance covered in this block, which makes the glide time
    // independent of the block size. With 512 samples at 44.1 kHz and 10 ms it is about 0.69.
    const double share = glide < 0.001 ? 1.0 : 1.0 - std::exp(-n / (sampleRate * glide));
    const float target = pitchModSemitones + step;
    float semitones;
    // A changed step jumps straight to the target: a step of 7 without modulation sets the ratio
    // to about 1.498 in this block.
    if (step != lastStep)
    {
        lastStep = step;
        semitones = target;
    }
    else
    {
        // The ratio is the only memory of the glide, so the current pitch is worked back from it.
        semitones = 12.0f * std::log2(pitchRatio);
        semitones += (target - semitones) * float(share);
    }
    // The exponential approach never quite arrives; landing on exactly 0 makes the ratio exactly 1
    // and lets the stretcher disengage.
    if (std::abs(target) < negligible && std::abs(semitones) < negligible)
        semitones = 0.0f;
    pitchRatio = std::pow(2.0f, semitones / 12.0f);
    stretcher.setTransposeFactor(pitchRatio);

    if (pitchModMix > negligible || pitchStepActive || std::abs(semitones) > negligible)
    {
        stretcherEngaged = true;
        // A block larger than the work buffer, or one without channels, stays unshifted, since
        // nothing may be allocated here.
        if (n > scratch.getNumSamples() || channels < 1)
            return;
        const float* dry[8] = {};
        float* wet[8] = {};
        for (int c = 0; c < channels && c < 8; ++c)
        {
            // The stretcher writes into the block, so its input, which is also the dry part of the
            // mix below, has to be a copy.
            scratch.copyFrom(c, 0, block.getChannelPointer(size_t(c)), n);
            dry[c] = scratch.getReadPointer(c);
            wet[c] = block.getChannelPointer(size_t(c));
        }
        stretcher.process(dry, n, wet, n);
        // An active step is heard fully wet whatever the mix. Otherwise a mix of 0.25 gives a
        // quarter shifted and three quarters dry.
        if (pitchModMix < 1.0f && !pitchStepActive)
            for (int c = 0; c < channels && c < 8; ++c)
                for (int i = 0; i < n; ++i)
                    wet[c][i] = wet[c][i] * pitchModMix + dry[c][i] * (1.0f - pitchModMix);
    }
    else if (stretcherEngaged)
    {
        // Done once on leaving, guarded by the flag, so that the next shift doesn't begin with
        // leftovers of this one.
        stretcher.reset();
        stretcherEngaged = false;
    }
}
