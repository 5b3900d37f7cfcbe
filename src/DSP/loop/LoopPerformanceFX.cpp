/*
 * Plays a held repeat or a reversed loop in place of the live signal, then sweeps it through a
 * high-pass and a low-pass. Each block is first recorded into a ring, from which `updateTimeState`
 * copies a stretch when the repeat or the reverse starts. The three stages then work in place on
 * the same two channels, each with its own ramp. `prepare` must come before `process`, which does
 * nothing while the history has no length.
 */
#include "DSP/loop/LoopPerformanceFX.h"

namespace
{
constexpr double historySeconds = 32.0;
constexpr double repeatSeconds = 2.0;
constexpr float settled = 0.0001f;
constexpr float highPassHz = 300.0f;
constexpr float openLowPassHz = 20000.0f;

void prepareFilter(juce::dsp::StateVariableTPTFilter<float>& filter,
                   juce::dsp::StateVariableTPTFilterType type, float cutoff,
                   const juce::dsp::ProcessSpec& spec)
{
    filter.setType(type);
    filter.prepare({spec.sampleRate, spec.maximumBlockSize, 2});
    filter.setCutoffFrequency(std::min(cutoff, float(quelto::dsp::maxCutoff(spec.sampleRate))));
}

// A ramp resting at 1 is not idle, since its effect is then fully on.
bool rampIdle(const quelto::dsp::LinearRamp& ramp) noexcept
{
    return !ramp.isMoving() && ramp.current <= settled;
}
} // namespace

void LoopPerformanceFX::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;
    historyLength = int(std::ceil(sampleRate * historySeconds));
    // The buffers are planar: the left channel fills the first half and the right the second. At
    // 48 kHz each half of the history holds 1,536,000 samples.
    history.assign(size_t(2 * historyLength), 0.0f);
    reverseCapacity = historyLength;
    reverseBuffer.assign(size_t(2 * reverseCapacity), 0.0f);
    repeatCapacity = int(std::ceil(sampleRate * repeatSeconds));
    repeatBuffer.assign(size_t(2 * repeatCapacity), 0.0f);
    const juce::dsp::ProcessSpec stereo{sampleRate, spec.maximumBlockSize, 2};
    prepareFilter(highPassFilter1, juce::dsp::StateVariableTPTFilterType::highpass, highPassHz, stereo);
    prepareFilter(highPassFilter2, juce::dsp::StateVariableTPTFilterType::highpass, highPassHz, stereo);
    prepareFilter(lowPassFilter1, juce::dsp::StateVariableTPTFilterType::lowpass, openLowPassHz, stereo);
    prepareFilter(lowPassFilter2, juce::dsp::StateVariableTPTFilterType::lowpass, openLowPassHz, stereo);
    // At 48 kHz the ramps take 960, 144,000 and 240 samples.
    highPassRamp.length = int(std::floor(sampleRate * 0.02));
    lowPassRamp.length = int(std::floor(sampleRate * 3.0));
    timeRamp.length = int(std::floor(sampleRate * 0.005));
    reset();
}

// Also switches all toggles off, so they must be set again afterwards; `bpm` and `reverseBars`
// keep their values.
void LoopPerformanceFX::reset() noexcept
{
    for (auto* filter : {&highPassFilter1, &highPassFilter2, &lowPassFilter1, &lowPassFilter2})
        filter->reset();
    const float open = std::min(openLowPassHz, float(quelto::dsp::maxCutoff(sampleRate)));
    lowPassFilter1.setCutoffFrequency(open);
    lowPassFilter2.setCutoffFrequency(open);
    highPass = lowPass = reverse = false;
    repeatDivision = Off;
    highPassWasOn = repeating = reverseWasActive = timeActive = reverseActive = false;
    fadingRepeat = fadingReverse = false;
    for (auto* ramp : {&highPassRamp, &lowPassRamp, &timeRamp})
        ramp->snap(0.0f);
    reverseLength = repeatLength = repeatSlice = timePosition = writePos = 0;
    std::fill(history.begin(), history.end(), 0.0f);
    std::fill(reverseBuffer.begin(), reverseBuffer.end(), 0.0f);
    std::fill(repeatBuffer.begin(), repeatBuffer.end(), 0.0f);
}

void LoopPerformanceFX::record(const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        history[size_t(writePos)] = left[i];
        history[size_t(historyLength + writePos)] = right[i];
        if (++writePos == historyLength)
            writePos = 0;
    }
}

// The `count` samples that end just before the current block (of `blockLength`), in time order.
void LoopPerformanceFX::copyBeforeBlock(std::vector<float>& target, int capacity, int count,
                                        int blockLength) noexcept
{
    // `record` has already moved writePos past the current block, so the block is subtracted as
    // well. With a history of 10, writePos 3, a block of 4 and a count of 5, the result -6 wraps
    // to 4: slots 4 to 8 are copied and the block itself sits in 9, 0, 1 and 2.
    int start = (writePos - blockLength - count) % historyLength;
    if (start < 0)
        start += historyLength;
    for (int j = 0; j < count; ++j)
    {
        const int index = (start + j) % historyLength;
        target[size_t(j)] = history[size_t(index)];
        target[size_t(capacity + j)] = history[size_t(historyLength + index)];
    }
}

void LoopPerformanceFX::process(juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = int(block.getNumSamples());
    if (block.getNumChannels() < 2 || n == 0 || historyLength == 0)
        return;
    float* left = block.getChannelPointer(0);
    float* right = block.getChannelPointer(1);
    // Recording comes before the stages overwrite the block, so the history holds the unprocessed
    // input. It also runs with everything off, so that a repeat or reverse can reach back to audio
    // from before it was switched on.
    record(left, right, n);
    highPassRamp.setTarget(highPass ? 1.0f : 0.0f);
    lowPassRamp.setTarget(lowPass ? 1.0f : 0.0f);
    updateTimeState(reverse, repeatDivision, n);

    const bool lowPassNeeded = lowPass || !rampIdle(lowPassRamp);
    const bool highPassNeeded = highPass || !rampIdle(highPassRamp);
    // Once one stage is needed the block goes to all three. The low-pass has no early exit of its
    // own, so it then filters at its open cutoff even when its sweep is at rest.
    if (!lowPassNeeded && !timeStageNeeded() && !highPassNeeded)
        return;
    processTimeStage(left, right, n);
    processHighPassStage(left, right, n);
    processLowPassStage(left, right, n);
}

bool LoopPerformanceFX::timeStageNeeded() const noexcept
{
    return timeActive || !rampIdle(timeRamp);
}

void LoopPerformanceFX::updateTimeState(bool reverseOn, int division, int n) noexcept
{
    const double tempo = bpm.load(std::memory_order_relaxed);
    // At 48 kHz and 120 bpm a beat is 24,000 samples, so four bars of reverse ask for 384,000.
    // With zero bars the reverse stays inactive whatever its toggle says.
    const double beat = sampleRate * 60.0 / (tempo > 0.0 ? tempo : 120.0);
    const float bars = reverseBars.load(std::memory_order_relaxed);
    const auto loopSamples = std::lround(double(bars) * 4.0 * beat);
    int reverseSamples = 0;
    bool revActive = false;
    if (bars > 0.0f && loopSamples >= 0)
    {
        reverseSamples = int(std::min<long>(historyLength, loopSamples));
        revActive = reverseOn && reverseSamples >= 1;
    }

    if (division != Off)
    {
        // The half beat is captured only as the repeat starts. Changing the division while it runs
        // cuts a new slice from the same audio.
        if (!repeating)
        {
            repeatLength = std::clamp(int(std::lround(beat * 0.5)), 1, repeatCapacity);
            copyBeforeBlock(repeatBuffer, repeatCapacity, std::min(historyLength, repeatLength), n);
            timePosition = 0;
        }
        repeating = true;
        const int q = division == Eighth ? 2 : division == Sixteenth ? 4 : 8;
        // With a beat of 24,000 samples the slices are 12,000, 6,000 or 3,000. The upper limit
        // keeps a slice inside the captured audio when the tempo drops during a repeat.
        repeatSlice = std::clamp(int(std::lround(beat / q)), 1, repeatLength);
    }
    else
        repeating = false;

    // The length is taken together with the audio, so a later change of tempo or bars has no
    // effect until the reverse starts again.
    if (revActive && (!reverseWasActive || reverseLength == 0))
    {
        copyBeforeBlock(reverseBuffer, reverseCapacity, reverseSamples, n);
        reverseLength = reverseSamples;
        timePosition = 0;
    }
    reverseWasActive = reverseActive = revActive;
    timeActive = division != Off || revActive;
    timeRamp.setTarget(timeActive ? 1.0f : 0.0f);
    // While the stage fades out it keeps the source and direction it had, so the fade never jumps.
    if (timeActive)
    {
        fadingRepeat = repeating;
        fadingReverse = reverseActive;
    }
}

void LoopPerformanceFX::processTimeStage(float* left, float* right, int n) noexcept
{
    if (!timeStageNeeded())
        return;
    const bool useRepeat = timeActive ? repeating : fadingRepeat;
    const bool backwards = timeActive ? reverseActive : fadingReverse;
    // The repeat plays the newest end of its capture: for a slice of 6,000 out of 12,000 it starts
    // at 6,000. With the reverse on as well, that same slice runs backwards from 11,999.
    const int start = useRepeat ? repeatLength - repeatSlice : 0;
    const int length = useRepeat ? repeatSlice : reverseLength;
    const std::vector<float>& source = useRepeat ? repeatBuffer : reverseBuffer;
    const int capacity = useRepeat ? repeatCapacity : reverseCapacity;
    // Guards the modulo below against a length of zero.
    if (length <= 0)
        return;
    for (int i = 0; i < n; ++i)
    {
        const float w = timeRamp.next();
        if (w <= 0.00001f)
            continue;
        // The slice may have become shorter since the last block: position 9,000 of a 12,000 slice
        // continues at 3,000 of a 6,000 one.
        const int h = timePosition % length;
        const int index = start + (backwards ? length - 1 - h : h);
        left[i] += (source[size_t(index)] - left[i]) * w;
        right[i] += (source[size_t(capacity + index)] - right[i]) * w;
        timePosition = (timePosition + 1) % length;
    }
}

void LoopPerformanceFX::processHighPassStage(float* left, float* right, int n) noexcept
{
    const bool on = highPass;
    // State left from the previous use would otherwise sound at the start of this one.
    if (on && !highPassWasOn)
    {
        highPassFilter1.reset();
        highPassFilter2.reset();
    }
    highPassWasOn = on;
    if (!on && rampIdle(highPassRamp))
        return;
    for (int i = 0; i < n; ++i)
    {
        const float h = highPassRamp.next();
        const float l = highPassFilter2.processSample(0, highPassFilter1.processSample(0, left[i]));
        const float r = highPassFilter2.processSample(1, highPassFilter1.processSample(1, right[i]));
        left[i] += (l - left[i]) * h;
        right[i] += (r - right[i]) * h;
    }
}

void LoopPerformanceFX::processLowPassStage(float* left, float* right, int n) noexcept
{
    // The cutoff is set once per block from the ramp's first value, and the loop then uses up the
    // block's remaining steps so that the sweep keeps its duration at any block size.
    const float c = lowPassRamp.next();
    for (int i = 1; i < n && lowPassRamp.isMoving(); ++i)
        lowPassRamp.next();
    // The sweep is exponential: c = 0 gives about 20,000 Hz, 0.5 about 3,160 Hz and 1 about 500
    // Hz.
    const float cutoff =
        std::min(float(std::exp(9.903487 - 3.688879 * c)), float(quelto::dsp::maxCutoff(sampleRate)));
    lowPassFilter1.setCutoffFrequency(cutoff);
    lowPassFilter2.setCutoffFrequency(cutoff);
    for (int i = 0; i < n; ++i)
    {
        left[i] = lowPassFilter2.processSample(0, lowPassFilter1.processSample(0, left[i]));
        right[i] = lowPassFilter2.processSample(1, lowPassFilter1.processSample(1, right[i]));
    }
}
