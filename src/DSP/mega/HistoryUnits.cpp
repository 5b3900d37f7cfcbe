/*
 * Replays recent audio from the engine's history in place of the live block. For most units a
 * raised `retrigger` flag makes the next `process` copy the newest samples into a private capture,
 * which then stays fixed until the next trigger while the unit reads it in slices, shuffled or
 * backwards. The scratch unit takes no copy and reads the history directly with a varying lag.
 * Stutter and go-to share `SlicePlayer`; jumps between read positions are crossfaded with equal
 * power. `prepare` sizes the captures and must run before `process`.
 */
#include "DSP/mega/HistoryUnits.h"

namespace quelto::dsp
{
namespace
{
constexpr double crossfadeSeconds = 0.05;
constexpr double captureSeconds = 4.0;
constexpr double reverseSeconds = 32.0;
constexpr float halfPi = juce::MathConstants<float>::halfPi;

double samplesPerBeat(double sampleRate, double bpm) noexcept
{
    // A tempo of zero or below counts as 120 bpm, which keeps the division valid.
    return sampleRate * 60.0 / (bpm > 0.0 ? bpm : 120.0);
}

int smootherLength(double sampleRate) noexcept
{
    return int(std::floor(sampleRate * 0.05));
}

void resetSmoother(LinearRamp& smoother) noexcept
{
    // 0.5 is the centre of the pad, so a glide after a reset starts there.
    smoother.snap(0.5f);
}

// The equal-power angle towards the active one of two sources.
float crossfadeAngle(float crossfade, int active) noexcept
{
    // The caller weights source A by the cosine and B by the sine. With B active the angle grows
    // from 0 to a quarter turn, and with A active it runs back.
    return active == 1 ? crossfade * halfPi : (1.0f - crossfade) * halfPi;
}

// Takes 50 ms, or 2,400 samples at 48 kHz. The cap lands on exactly 1, the value that allows the
// next jump.
void advanceCrossfade(float& crossfade, double sampleRate) noexcept
{
    if (crossfade < 1.0f)
        crossfade = std::min(1.0f, crossfade + float(1.0 / (sampleRate * crossfadeSeconds)));
}

// Takes the n newest history samples into the capture, oldest first.
int captureNewest(Capture& capture, const HistoryBuffer& history, int n) noexcept
{
    // Keeps the copy inside the capture's channels; callers use the returned count as the real
    // length.
    n = std::clamp(n, 0, capture.capacity);
    history.copyNewest(capture.channels, 2, n);
    return n;
}
} // namespace

float HistoryBuffer::at(int channel, int age) const noexcept
{
    if (length <= 0)
        return 0.0f;
    const auto& samples = channel == 0 ? left : right;
    // writePos is the next slot to be written, so age 0 is the slot before it. With length 8,
    // writePos 2 and age 3 the result -2 wraps to slot 6.
    int index = (writePos - 1 - age) % length;
    if (index < 0)
        index += length;
    return samples[size_t(index)];
}

// The destinations must have room for n samples, and n must not exceed the ring's length, since
// the two copies go around it once at most.
void HistoryBuffer::copyNewest(std::vector<float>* out, int channels, int n) const noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        float* destination = out[c].data();
        if (length <= 0)
        {
            std::fill(destination, destination + n, 0.0f);
            continue;
        }
        const float* source = (c == 0 ? left : right).data();
        // The oldest wanted sample, then at most two straight copies around the ring's end.
        int start = (writePos - n) % length;
        if (start < 0)
            start += length;
        // With length 8, writePos 3 and n = 5 the start is 6: slots 6 and 7 are copied first, then
        // 0 to 2.
        const int first = std::min(n, length - start);
        std::copy(source + start, source + start + first, destination);
        std::copy(source, source + (n - first), destination + first);
    }
}

void Capture::allocate(int samples)
{
    capacity = std::max(0, samples);
    for (auto& channel : channels)
        channel.assign(size_t(capacity), 0.0f);
}

// Drops the fraction without interpolating. Positions past the end read as silence, which covers
// offsets that reach beyond a short capture.
float Capture::at(int channel, double position) const noexcept
{
    const auto index = int64_t(position);
    if (index < 0 || index >= capacity)
        return 0.0f;
    return channels[channel == 0 ? 0 : 1][size_t(index)];
}

void SlicePlayer::reset() noexcept
{
    offsetA = offsetB = 0.0;
    activeOffset = 0;
    crossfade = 1.0f;
    position = 0.0;
}

// Moves the idle read point to the new offset and fades over to it. Requests during a fade are
// dropped, so callers repeat theirs for each sample and the latest one takes effect when the fade
// has ended. The half-sample tolerance stops a steady offset from starting new fades.
void SlicePlayer::request(double offset) noexcept
{
    const double active = activeOffset == 0 ? offsetA : offsetB;
    if (std::abs(offset - active) <= 0.5 || crossfade < 1.0f)
        return;
    (activeOffset == 0 ? offsetB : offsetA) = offset;
    activeOffset = 1 - activeOffset;
    crossfade = 0.0f;
}

// Writes one sample to the first two channels. `slice` is the length of the repeated piece, and
// `wrap` the length of audio within which the offsets go around.
void SlicePlayer::render(Block& block, size_t i, const Capture& capture, double slice, double wrap) noexcept
{
    position = slice > 0.0 ? std::fmod(position + 1.0, slice) : position + 1.0;
    // The edge fade lasts 2 to 50 ms for `edgeFade` from 0 to 1, but no more than a tenth of the
    // slice. At 48 kHz the longest fade is 2,400 samples, and a slice of 3,000 cuts it to 300.
    const double fade = std::min(sampleRate * (0.002 + 0.048 * edgeFade), slice * 0.1);
    double edge = 1.0;
    if (fade > 0.0 && position < fade)
        edge = std::sin(position / fade * juce::MathConstants<double>::halfPi);
    else if (fade > 0.0 && position > slice - fade)
        edge = std::sin((slice - position) / fade * juce::MathConstants<double>::halfPi);
    advanceCrossfade(crossfade, sampleRate);
    const float theta = crossfadeAngle(crossfade, activeOffset);
    // At full decay the rate is one halving per second, so half a second into a slice the gain is
    // about 0.71. It depends on the position within the slice, so each repeat starts at full level
    // again.
    const double rate = std::log2(std::max(1.0 - 0.5 * decay, 0.0001)) / sampleRate;
    const auto gain = float(std::pow(2.0, rate * position) * edge);
    for (size_t c = 0; c < std::min<size_t>(block.getNumChannels(), 2); ++c)
    {
        float value = 0.0f;
        // Without any captured audio the output is silence, and the modulo by zero is avoided.
        if (wrap > 0.0)
        {
            const float a = capture.at(int(c), std::fmod(position + offsetA, wrap));
            const float b = capture.at(int(c), std::fmod(position + offsetB, wrap));
            value = gain * (a * std::cos(theta) + b * std::sin(theta));
        }
        block.getChannelPointer(c)[i] = value;
    }
}

// --- Stutter and freezer

void StutterUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    player.sampleRate = spec.sampleRate;
    capture.allocate(int(spec.sampleRate * captureSeconds));
    xSmoother.length = ySmoother.length = smootherLength(spec.sampleRate);
    reset();
}

// The captured audio stays, and so does a pending `retrigger`.
void StutterUnit::reset() noexcept
{
    player.reset();
    resetSmoother(xSmoother);
    resetSmoother(ySmoother);
}

void StutterUnit::setXY(float x, float y) noexcept
{
    xSmoother.setTarget(x);
    ySmoother.setTarget(y);
}

void StutterUnit::process(Block& block, int mode, const HistoryBuffer& history) noexcept
{
    static constexpr double divisions[] = {0.125, 0.25, 0.5, 1.0, 2.0};
    const double sampleRate = player.sampleRate;
    // Takes the flag and clears it in one step; the acquire pairs with the release in the
    // adapter's `trigger`.
    if (retrigger.exchange(false, std::memory_order_acquire))
    {
        player.position = 0.0;
        captureNewest(capture, history, int(sampleRate * captureSeconds));
    }
    const double beat = samplesPerBeat(sampleRate, bpm.load(std::memory_order_relaxed));
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        const double xs = xSmoother.next(), ys = ySmoother.next();
        if (mode == stutter)
        {
            // The pad's x picks one of the quarter-beat steps inside two beats: 0.5 gives an
            // offset of one beat. At 1 the offset is two beats, which wraps around to the start.
            player.request(std::floor(xs * 8.0) * 0.25 * beat);
            // y = 0.5 gives index 2, a slice of half a beat.
            player.render(block, i, capture, beat * divisions[std::clamp(int(ys * 4.9), 0, 4)], 2.0 * beat);
        }
        else
        {
            player.request(sampleRate * xs * 3.9);
            // The square gives finer control over short grains: y = 0.5 is about 29 ms and y = 1
            // is 100 ms. The furthest offset of 3.9 s plus the longest grain just fills the 4 s
            // capture.
            player.render(block, i, capture, sampleRate * (0.005 + 0.095 * ys * ys),
                          sampleRate * captureSeconds);
        }
    }
}

// --- Go-to

void GoToUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    player.sampleRate = spec.sampleRate;
    capture.allocate(int(spec.sampleRate * captureSeconds));
    reset();
}

void GoToUnit::reset() noexcept
{
    player.reset();
    // A length of zero makes the player write silence until the next trigger.
    capturedLength = 0;
}

void GoToUnit::process(Block& block, int mode, const HistoryBuffer& history) noexcept
{
    const double beat = samplesPerBeat(player.sampleRate, bpm.load(std::memory_order_relaxed));
    if (retrigger.exchange(false, std::memory_order_acquire))
    {
        player.position = 0.0;
        // Four beats are 96,000 samples at 48 kHz and 120 bpm. Below 60 bpm they would last longer
        // than the 4 s capture, so the length is capped.
        capturedLength = captureNewest(capture, history, std::min(capture.capacity, int(4.0 * beat)));
    }
    // With a beat of 24,000 samples, mode 0 starts at 24,000 and repeats 36,000, while the other
    // modes start at 48,000 and repeat 16,000.
    const double offset = mode == 0 ? beat : 2.0 * beat;
    const double slice = mode == 0 ? 1.5 * beat : beat * 2.0 / 3.0;
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        player.request(offset);
        player.render(block, i, capture, slice, double(capturedLength));
    }
}

// --- Swap

void SwapUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    capture.allocate(int(spec.sampleRate * captureSeconds));
    xSmoother.length = ySmoother.length = smootherLength(spec.sampleRate);
    reset();
}

void SwapUnit::reset() noexcept
{
    resetSmoother(xSmoother);
    resetSmoother(ySmoother);
    readA = readB = 0.0;
    rateA = rateB = 1.0;
    activeRead = 0;
    crossfade = 1.0f;
    position = 0.0;
    // No real slice has this number, so the first sample after a trigger looks up its pattern
    // entry.
    currentSlice = -1;
    armed = false;
}

void SwapUnit::setXY(float x, float y) noexcept
{
    xSmoother.setTarget(x);
    ySmoother.setTarget(y);
}

void SwapUnit::process(Block& block, const HistoryBuffer& history) noexcept
{
    // Each row: the source slice of every slice of the bar; +16 marks a slice played backwards.
    static constexpr int patterns[8][16] = {{0, 1, 2, 8, 9, 10, 3, 4, 5, 11, 12, 13, 6, 7, 14, 15},
                                            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 31, 30, 29, 28},
                                            {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7},
                                            {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15},
                                            {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
                                            {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15},
                                            {19, 18, 17, 16, 23, 22, 21, 20, 27, 26, 25, 24, 31, 30, 29, 28},
                                            {0, 15, 1, 14, 2, 13, 3, 12, 4, 11, 5, 10, 6, 9, 7, 8}};
    if (retrigger.exchange(false, std::memory_order_acquire))
    {
        // The tempo is taken only at the trigger, so the bar keeps its length until the next one.
        // At 48 kHz and 120 bpm it has 96,000 samples and each slice 6,000.
        barLength = samplesPerBeat(sampleRate, bpm.load(std::memory_order_relaxed)) * 4.0;
        sliceLength = barLength / 16.0;
        captureNewest(capture, history, std::min(capture.capacity, int(barLength)));
        position = 0.0;
        currentSlice = -1;
        readA = readB = 0.0;
        rateA = rateB = 1.0;
        activeRead = 0;
        crossfade = 1.0f;
        armed = true;
    }
    // Until the first trigger the live signal passes through unchanged.
    if (!armed || barLength < 1.0 || sliceLength < 1.0)
        return;
    auto read = [this](int channel, double at) {
        // The outgoing read point keeps moving during a crossfade and can leave its slice; the
        // clamp holds it at the edge of the capture.
        const int index = std::clamp(int(at), 0, std::max(0, capture.capacity - 1));
        return capture.capacity > 0 ? capture.channels[channel][size_t(index)] : 0.0f;
    };
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        const double xs = xSmoother.next(), ys = ySmoother.next();
        // The mask keeps the index within the table's 16 columns.
        const int slice = int(position / sliceLength) & 15;
        if (slice != currentSlice)
        {
            // The pattern is looked up only when a new slice begins, so moving y never breaks into
            // a running slice.
            const int entry = patterns[std::clamp(int(ys * 7.99), 0, 7)][slice];
            const bool reversed = entry >= 16;
            // x shifts the source around the bar. Entry 31 is slice 15 backwards and starts at
            // 90,000 in a bar of 96,000; with x = 0.25 it becomes 114,000, which wraps to 18,000.
            double start = std::fmod((entry & 15) * sliceLength + barLength * xs, barLength);
            // A new jump waits for a finished fade. Slices shorter than the 50 ms fade, as above
            // 300 bpm, can therefore be skipped while the current source plays on.
            if (crossfade >= 1.0f)
            {
                if (start < 0.0)
                    start += barLength;
                double& readPosition = activeRead == 0 ? readB : readA;
                double& rate = activeRead == 0 ? rateB : rateA;
                // A backward slice starts at its last sample and runs towards its first.
                readPosition = reversed ? start + sliceLength - 1.0 : start;
                rate = reversed ? -1.0 : 1.0;
                activeRead = 1 - activeRead;
                crossfade = 0.0f;
            }
            currentSlice = slice;
        }
        position += 1.0;
        if (position >= barLength)
            position -= barLength;
        readA += rateA;
        readB += rateB;
        advanceCrossfade(crossfade, sampleRate);
        const float theta = crossfadeAngle(crossfade, activeRead);
        for (size_t c = 0; c < std::min<size_t>(block.getNumChannels(), 2); ++c)
            block.getChannelPointer(c)[i] =
                read(int(c), readA) * std::cos(theta) + read(int(c), readB) * std::sin(theta);
    }
}

// --- Reverse

void ReverseUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    capture.allocate(int(spec.sampleRate * reverseSeconds));
    reset();
}

void ReverseUnit::reset() noexcept
{
    position = 0.0;
    capturedLength = 0;
    fadeRemaining = 0;
}

void ReverseUnit::process(Block& block, const HistoryBuffer& history) noexcept
{
    if (retrigger.exchange(false, std::memory_order_acquire))
    {
        position = 0.0;
        const double loopBars = bars.load(std::memory_order_relaxed);
        const auto loop =
            std::lround(loopBars * 4.0 * samplesPerBeat(sampleRate, bpm.load(std::memory_order_relaxed)));
        // Without a usable loop length the whole history is taken.
        int n = loopBars > 0.0 && loop >= 1 ? int(std::min<double>(double(loop), sampleRate * reverseSeconds))
                                            : history.length;
        n = std::min({n, history.length, capture.capacity});
        capturedLength = captureNewest(capture, history, n);
        // The capture arrives oldest first, so turning it around once lets the loop below play it
        // backwards with a rising index.
        if (capturedLength >= 2)
            for (auto& channel : capture.channels)
                std::reverse(channel.begin(), channel.begin() + capturedLength);
        const int fade = int(sampleRate * 0.005); // 5 ms
        // At least 1, because the length is a divisor below.
        fadeLength = fadeRemaining = fade < 2 ? 1 : fade;
    }
    const size_t channels = block.getNumChannels();
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        // The position goes back to 0 before it can leave the captured audio, and stays at 0 when
        // nothing was captured.
        position = position + 1.0 >= capturedLength - 1 ? 0.0 : position + 1.0;
        const auto index = int(position);
        // Both values are read before the loop below overwrites the channels. Channel 0 is read
        // unconditionally, so the block needs at least one channel.
        float dry[2] = {block.getChannelPointer(0)[i],
                        channels > 1 ? block.getChannelPointer(1)[i] : block.getChannelPointer(0)[i]};
        for (size_t c = 0; c < channels; ++c)
        {
            const float wet = c < 2 && index < capturedLength ? capture.channels[c][size_t(index)] : 0.0f;
            float& sample = block.getChannelPointer(c)[i];
            if (fadeRemaining >= 1)
            {
                // Starts at 0 just after the trigger, so the first sample is still the live one,
                // and reaches the reversed audio in 5 ms.
                const float amount = 1.0f - float(fadeRemaining) / float(fadeLength);
                sample = (1.0f - amount) * (c == 0 ? dry[0] : dry[1]) + amount * wet;
            }
            else
                sample = wet;
        }
        if (fadeRemaining >= 1)
            --fadeRemaining;
    }
}

// --- Scratch

void ScratchUnit::prepare(const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    reset();
}

void ScratchUnit::reset() noexcept
{
    time = 0.0;
    lag = 0.0;
    gestureRequested = false;
}

double ScratchUnit::period() const noexcept
{
    // The slowdown lasts from 3 s at a `stopSpeed` of 0 down to 0.05 s at 1.
    return sampleRate * (3.0 - 2.95 * stopSpeed.load(std::memory_order_relaxed));
}

void ScratchUnit::process(Block& block, const HistoryBuffer& history) noexcept
{
    const double p = period();
    const double peak = speed.load(std::memory_order_relaxed);
    if (gestureRequested.exchange(false, std::memory_order_acquire))
    {
        // The lag the fast start uses up, so that the read comes closest to the live signal (10 samples
        // behind) just as the speed falls through 1.
        const double top = std::max(1.0, peak);
        const double k = 2.0 * p / juce::MathConstants<double>::pi;
        time = 0.0;
        // This is the speed in excess of 1, summed until the cosine has fallen to 1/top. For a
        // speed of 2 over 3 s at 48 kHz it comes to about 62,800 samples, or 1.3 s. The floor of 1
        // on `top` keeps the root and the arc cosine defined; a speed of 1 or less gives just 10.
        lag = 10.0 + k * (std::sqrt(top * top - 1.0) - std::acos(1.0 / top));
    }
    const int length = history.length;
    const int n = int(block.getNumSamples());
    double t = time, behind = lag;
    for (int k = 0; k < n; ++k)
    {
        t += 1.0;
        const double velocity = t < p ? peak * std::cos(t / p * juce::MathConstants<double>::halfPi) : 0.0;
        // The live signal moves on by one sample and the read by `velocity`, so the lag shrinks
        // above speed 1 and grows below it. After the stop the read still creeps at 0.001, and the
        // lag ends at the oldest part of the history.
        behind = std::clamp(behind + 1.0 - std::max(velocity, 0.001), 0.0, double(std::max(0, length - 1)));
        for (size_t c = 0; c < block.getNumChannels(); ++c)
            block.getChannelPointer(c)[size_t(k)] =
                length > 0 ? history.at(int(std::min<size_t>(c, 1)), int((n - 1 - k) + behind) - 1) : 0.0f;
    }
    // Both carry over, so a gesture runs on smoothly across blocks.
    time = t;
    lag = behind;
}
} // namespace quelto::dsp
