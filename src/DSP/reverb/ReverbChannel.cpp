#include "DSP/reverb/ReverbChannel.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp::diffuse
{
namespace
{
constexpr double maxPreDelayMs = 500.0;
constexpr double maxTapMs = 500.0;
constexpr double maxLineMs = 1000.0;
constexpr double maxDiffuserMs = 60.0;
constexpr double lineModMs = 2.0;     // at a modulation amount of 1
constexpr double diffuserModMs = 0.5; // likewise
constexpr double twoPi = 2.0 * M_PI;
// Brings the late level near that of a plain stereo reverb at equal settings.
constexpr float lateScale = 2.5f;
// Samples of what a shrunk ring left beyond its end cleared for each sample played: the longest line's
// remains are gone within a quarter of its length, and the cost stays in proportion to the block.
constexpr int tidiedPerSample = 4;

float dbToGain(double db) noexcept
{
    return db <= -30.0 ? 0.0f : float(std::pow(10.0, db / 20.0));
}
} // namespace

void ReverbChannel::Delay::clear() noexcept
{
    std::fill(data.begin(), data.begin() + dirty, 0.0f);
    dirty = size;
    write = 0;
}

void ReverbChannel::Delay::push(float v) noexcept
{
    data[size_t(write)] = v;
    write = write + 1 == size ? 0 : write + 1;
}

void ReverbChannel::Delay::tapRun(int whole, float frac, float* out, int count) const noexcept
{
    int a = write - whole;
    a += a < 0 ? size : 0;
    if (a >= 1 && a + count <= size) // the usual case: the run does not cross the ring's end
    {
        const float* d = data.data() + a;
        // The next run starts where this one ends. With dozens of lines read a few samples at a time the
        // processor's own prefetching loses track, so it is asked for the memory one run ahead.
        __builtin_prefetch(d + 2 * count);
        for (int j = 0; j < count; ++j)
            out[j] = d[j] + frac * (d[j - 1] - d[j]);
        return;
    }
    // A run across the ring's end, or one that starts at its first sample, whose neighbour is its last: in
    // stretches that lie whole in the ring.
    for (int j = 0; j < count;)
    {
        if (a == 0)
        {
            out[j++] = data[0] + frac * (data[size_t(size - 1)] - data[0]);
            a = size == 1 ? 0 : 1;
            continue;
        }
        const int stretch = std::min(count - j, size - a);
        const float* d = data.data() + a;
        for (int i = 0; i < stretch; ++i)
            out[j + i] = d[i] + frac * (d[i - 1] - d[i]);
        j += stretch;
        a = a + stretch == size ? 0 : a + stretch;
    }
}

void ReverbChannel::Delay::pushRun(const float* values, int count) noexcept
{
    if (write + count <= size)
    {
        __builtin_prefetch(data.data() + write + 2 * count, 1);
        std::copy(values, values + count, data.begin() + write);
        write += count;
        write = write == size ? 0 : write;
        return;
    }
    for (int j = 0; j < count; ++j)
    {
        data[size_t(write)] = values[j];
        write = write + 1 == size ? 0 : write + 1;
    }
}

void ReverbChannel::Delay::allPassRun(int whole, float frac, float* x, int count, float feedback) noexcept
{
    int a = write - whole;
    a += a < 0 ? size : 0;
    if (a >= 1 && a + count <= size && write + count <= size)
    {
        // The read run ends before the written one starts (whole >= count), or begins beyond it across
        // the ring's end: no sample is read after this run has written it.
        const float* d = data.data() + a;
        float* w = data.data() + write;
        __builtin_prefetch(d + 2 * count);
        __builtin_prefetch(w + 2 * count, 1);
        for (int j = 0; j < count; ++j)
        {
            const float stored = d[j] + frac * (d[j - 1] - d[j]);
            const float fed = x[j] + feedback * stored;
            x[j] = stored - feedback * fed;
            w[j] = fed;
        }
        write += count;
        write = write == size ? 0 : write;
        return;
    }
    std::array<float, 64> stored, fed;
    for (int start = 0; start < count; start += int(stored.size()))
    {
        const int m = std::min(int(stored.size()), count - start);
        tapRun(whole, frac, stored.data(), m);
        for (int j = 0; j < m; ++j)
        {
            fed[size_t(j)] = x[start + j] + feedback * stored[size_t(j)];
            x[start + j] = stored[size_t(j)] - feedback * fed[size_t(j)];
        }
        pushRun(fed.data(), m);
    }
}

[[gnu::always_inline]] inline void ReverbChannel::Delay::pushInterval(const Interval& values) noexcept
{
    if (write + controlInterval > size)
    {
        pushRun(values.data(), controlInterval);
        return;
    }
    float* w = data.data() + write;
    __builtin_prefetch(w + 2 * controlInterval, 1);
    for (int j = 0; j < controlInterval; ++j)
        w[j] = values[size_t(j)];
    write += controlInterval;
    write = write == size ? 0 : write;
}

[[gnu::always_inline]] inline void ReverbChannel::Delay::tapInterval(int whole, float frac,
                                                                     Interval& out) const noexcept
{
    const int a = write - whole + (write < whole ? size : 0);
    if (a < 1 || a + controlInterval > size)
    {
        tapRun(whole, frac, out.data(), controlInterval);
        return;
    }
    const float* d = data.data() + a;
    __builtin_prefetch(d + 2 * controlInterval);
    for (int j = 0; j < controlInterval; ++j)
        out[size_t(j)] = d[j] + frac * (d[j - 1] - d[j]);
}

[[gnu::always_inline]] inline void ReverbChannel::Delay::allPassInterval(int whole, float frac, Interval& x,
                                                                         float feedback) noexcept
{
    // Every sample of the interval is read before any is written, as one sample after another would
    // have it: a read run that reaches into the written one (a delay within an interval of the ring's
    // length) finds there only samples that this interval overwrites later.
    Interval stored, fed;
    tapInterval(whole, frac, stored);
    for (int j = 0; j < controlInterval; ++j)
    {
        fed[size_t(j)] = x[size_t(j)] + feedback * stored[size_t(j)];
        x[size_t(j)] = stored[size_t(j)] - feedback * fed[size_t(j)];
    }
    pushInterval(fed);
}

void ReverbChannel::Delay::use(int active) noexcept
{
    size = std::clamp(active, 4, int(data.size()));
    dirty = std::max(dirty, size);
    write %= size;
}

void ReverbChannel::Delay::tidy(int budget) noexcept
{
    if (dirty <= size)
        return;
    const int from = std::max(size, dirty - budget);
    std::fill(data.begin() + from, data.begin() + dirty, 0.0f);
    dirty = from;
}

float ReverbChannel::Delay::read(double delay) const noexcept
{
    delay = std::clamp(delay, 1.0, double(size - 2));
    const int whole = int(delay);
    const float f = float(delay - whole);
    int a = write - whole;
    if (a < 0)
        a += size;
    const int b = a == 0 ? size - 1 : a - 1;
    return data[size_t(a)] + f * (data[size_t(b)] - data[size_t(a)]);
}

void ReverbChannel::Modulator::start(double phase) noexcept
{
    s = float(std::sin(phase));
    c = float(std::cos(phase));
}

float ReverbChannel::Modulator::next(float cosStep, float sinStep) noexcept
{
    const float ns = s * cosStep + c * sinStep;
    c = c * cosStep - s * sinStep;
    s = ns;
    return s;
}

void ReverbChannel::Modulator::renormalise() noexcept
{
    const float r = 1.0f / std::sqrt(s * s + c * c);
    s *= r;
    c *= r;
}

void ReverbChannel::Sweep::steer(double length, double depth, const Rotation& rotation, int capacity) noexcept
{
    const double d = std::clamp(length + depth * (1.0 + mod.next(rotation.cosStep, rotation.sinStep)), 1.0,
                                double(capacity - 3));
    whole = int(d);
    frac = float(d - whole);
}

ReverbChannel::Rotation::Rotation(double radiansPerSample) noexcept
    : cosStep(float(std::cos(radiansPerSample))), sinStep(float(std::sin(radiansPerSample)))
{
}

ReverbChannel::ReverbChannel(int samplerate, ChannelLR channel) : side(channel)
{
    setSamplerate(samplerate);
}

void ReverbChannel::setSamplerate(int samplerate)
{
    rate = samplerate > 0 ? samplerate : 48000;
    auto samples = [&](double ms, double extraMs) { return int((ms + extraMs) * 0.001 * rate) + 4; };
    preDelay.allocate(samples(maxPreDelayMs + maxTapMs, 0.0));
    for (auto& d : earlyDiffusers)
        d.line.allocate(samples(maxDiffuserMs, diffuserModMs));
    for (auto& l : lines)
    {
        l.delay.allocate(samples(maxLineMs, lineModMs));
        for (auto& d : l.diffusers)
            d.line.allocate(samples(maxDiffuserMs, diffuserModMs));
    }
    updateLines();
    clearBuffers();
}

void ReverbChannel::clearBuffers() noexcept
{
    preDelay.clear();
    for (auto& d : earlyDiffusers)
        d.line.clear();
    for (auto& l : lines)
    {
        l.delay.clear();
        for (auto& d : l.diffusers)
            d.line.clear();
    }
    lowPassState = highPassState = highPassInput = 0.0f;
    untilSteer = 0;
}

void ReverbChannel::setParameter(int index, double value) noexcept
{
    if (index >= 0 && index < parameterCount && std::isfinite(value) && values[size_t(index)] != value)
    {
        values[size_t(index)] = value;
        untilSteer = 0; // the read positions are steered afresh for what the value changes
    }
}

double ReverbChannel::getParameter(int index) const noexcept
{
    return index >= 0 && index < parameterCount ? values[size_t(index)] : 0.0;
}

uint32_t ReverbChannel::random(uint32_t& state) const noexcept
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

void ReverbChannel::updateLines() noexcept
{
    // Each channel draws its own lengths from the seeds, so left and right decorrelate.
    const uint32_t channelSalt = side == ChannelLR::Left ? 0u : 0x9e3779b9u;
    uint32_t lineState = uint32_t(values[LineSeed]) * 2654435761u + channelSalt;
    uint32_t diffusionState = uint32_t(values[DiffusionSeed]) * 2246822519u + channelSalt;
    auto unit = [&](uint32_t& s) { return double(random(s) & 0xffff) / 65535.0; };

    // The read positions of the interval in hand were steered within the old lines, which may now be
    // shorter: the next samples start a new interval, steered within the new ones.
    untilSteer = 0;
    activeLines = std::clamp(int(values[LineCount]), 1, maxLines);
    const double lineMs = std::clamp(values[LineSizeMs], 1.0, maxLineMs);
    // The late diffusers share a part of each line's length (the parameter, in per cent), so that a short
    // room is not held up by long all-passes.
    const double diffuserShare = std::clamp(values[LateDiffusionDelay], 1.0, 100.0) / 100.0;
    const double decay = std::clamp(values[LineDecaySeconds], 0.01, 600.0);
    const int stages =
        values[LateDiffusionEnabled] > 0.5 ? std::clamp(int(values[LateDiffusionStages]), 1, maxStages) : 0;
    for (auto& l : lines)
    {
        l.length = std::max(2.0, lineMs * (0.5 + 0.5 * unit(lineState)) * 0.001 * rate);
        double loop = l.length;
        for (int s = 0; s < maxStages; ++s)
        {
            l.diffusers[size_t(s)].sweep.mod.start(twoPi * unit(diffusionState));
            const double share = diffuserShare * (0.3 + 0.7 * unit(diffusionState)) / std::max(1, stages);
            l.diffusers[size_t(s)].length = std::clamp(l.length * share, 2.0, maxDiffuserMs * 0.001 * rate);
            if (s < stages)
                loop += l.diffusers[size_t(s)].length; // an all-pass delays by its length on average
        }
        l.gain = float(std::pow(10.0, -3.0 * loop / rate / decay));
        l.sweep.mod.start(twoPi * unit(lineState));
        l.delay.use(int(l.length + 2.0 * lineModMs * 0.001 * rate) + 4);
        for (auto& d : l.diffusers)
            d.line.use(int(d.length + 2.0 * diffuserModMs * 0.001 * rate) + 4);
    }
    const double earlyMs = std::clamp(values[EarlyDiffusionDelayMs], 0.1, maxDiffuserMs);
    for (auto& d : earlyDiffusers)
    {
        d.length = std::max(2.0, earlyMs * (0.3 + 0.7 * unit(diffusionState)) * 0.001 * rate);
        d.sweep.mod.start(twoPi * unit(diffusionState));
        d.line.use(int(d.length + 2.0 * diffuserModMs * 0.001 * rate) + 4);
    }
    const int taps = std::clamp(int(values[TapCount]), 1, int(tapGain.size()));
    const double tapMs = std::clamp(values[TapLengthMs], 0.0, maxTapMs);
    for (int t = 0; t < int(tapGain.size()); ++t)
    {
        tapPosition[size_t(t)] = tapMs * 0.001 * rate * unit(lineState);
        tapGain[size_t(t)] =
            t < taps ? float(std::exp(-values[TapDecay] * 4.0 * t / taps) / std::sqrt(taps)) : 0.0f;
    }
}

void ReverbChannel::steerAllPasses(std::array<AllPass, maxStages>& chain, int stages, double depth,
                                   const Rotation& rotation) noexcept
{
    for (int s = 0; s < stages; ++s)
    {
        auto& a = chain[size_t(s)];
        a.sweep.steer(a.length, depth, rotation, a.line.size);
    }
}

float ReverbChannel::runAllPasses(std::array<AllPass, maxStages>& chain, int stages, float x,
                                  float feedback) noexcept
{
    for (int s = 0; s < stages; ++s)
    {
        auto& a = chain[size_t(s)];
        const float stored = a.line.tap(a.sweep.whole, a.sweep.frac);
        const float w = x + feedback * stored;
        a.line.push(w);
        x = stored - feedback * w;
    }
    return x;
}

ReverbChannel::Settings ReverbChannel::settings() const noexcept
{
    Settings k;
    auto stages = [&](int enabled, int count) {
        return values[size_t(enabled)] > 0.5 ? std::clamp(int(values[size_t(count)]), 1, maxStages) : 0;
    };
    auto depth = [&](int amount, double ms) {
        return std::clamp(values[size_t(amount)], 0.0, 1.0) * ms * 0.001 * rate;
    };
    // Modulated read positions move once per control interval, which is far shorter than a sweep.
    auto sweep = [&](int hz) {
        return Rotation(twoPi * controlInterval / rate * std::clamp(values[size_t(hz)], 0.0, 20.0));
    };
    const double nyquistCap = 0.49 * rate;

    k.inputGain = float(values[InputGain]);
    k.preDelay = std::max(1.0, std::clamp(values[PreDelayMs], 0.0, maxPreDelayMs) * 0.001 * rate);
    k.taps = values[TapEnabled] > 0.5 ? std::clamp(int(values[TapCount]), 1, int(tapGain.size())) : 0;
    k.earlyStages = stages(EarlyDiffusionEnabled, EarlyDiffusionStages);
    k.lateStages = stages(LateDiffusionEnabled, LateDiffusionStages);
    k.earlyDepth = depth(EarlyDiffusionModAmount, diffuserModMs);
    k.lineDepth = depth(LineModAmount, lineModMs);
    k.lateDepth = depth(LateDiffusionModAmount, diffuserModMs);
    k.earlySweep = sweep(EarlyDiffusionModRate);
    k.lineSweep = sweep(LineModRate);
    k.lateSweep = sweep(LateDiffusionModRate);
    k.earlyFeedback = float(std::clamp(values[EarlyDiffusionFeedback], 0.0, 0.95));
    k.lateFeedback = float(std::clamp(values[LateDiffusionFeedback], 0.0, 0.95));
    k.dryGain = dbToGain(values[DryOutDb]);
    k.earlyGain = dbToGain(values[EarlyOutDb]);
    k.mainGain = lateScale * dbToGain(values[MainOutDb]) / std::sqrt(float(activeLines));
    k.lowPass = values[LowPassEnabled] > 0.5
                    ? float(1.0 - std::exp(-twoPi * std::clamp(values[LowPassHz], 20.0, nyquistCap) / rate))
                    : 1.0f;
    k.highPass = values[HighPassEnabled] > 0.5
                     ? float(std::exp(-twoPi * std::clamp(values[HighPassHz], 1.0, nyquistCap) / rate))
                     : 0.0f;
    return k;
}

void ReverbChannel::steer(const Settings& k) noexcept
{
    steerAllPasses(earlyDiffusers, k.earlyStages, k.earlyDepth, k.earlySweep);
    for (int n = 0; n < activeLines; ++n)
    {
        auto& l = lines[size_t(n)];
        l.sweep.steer(l.length, k.lineDepth, k.lineSweep, l.delay.size);
        steerAllPasses(l.diffusers, k.lateStages, k.lateDepth, k.lateSweep);
    }
}

void ReverbChannel::tidy(int count) noexcept
{
    const int budget = tidiedPerSample * count;
    for (auto& d : earlyDiffusers)
        d.line.tidy(budget);
    for (auto& l : lines)
    {
        l.delay.tidy(budget);
        for (auto& d : l.diffusers)
            d.line.tidy(budget);
    }
}

float ReverbChannel::early(const Settings& k, float dry) noexcept
{
    preDelay.push(dry * k.inputGain);
    float x = preDelay.read(k.preDelay);
    if (k.taps > 0)
    {
        x = 0.0f;
        for (int t = 0; t < k.taps; ++t)
            x += tapGain[size_t(t)] * preDelay.read(k.preDelay + tapPosition[size_t(t)]);
    }
    return runAllPasses(earlyDiffusers, k.earlyStages, x, k.earlyFeedback);
}

void ReverbChannel::earlyRun(const Settings& k, const float* dry, float* out, int count) noexcept
{
    // Each read lies at least one sample behind the write it follows, and the ring is far longer than
    // the run, so pushing the run first and reading after gives every read the sample it would have had.
    Interval fed;
    for (int j = 0; j < count; ++j)
        fed[size_t(j)] = dry[j] * k.inputGain;
    const int start = preDelay.write;
    preDelay.pushRun(fed.data(), count);
    const double delay = std::clamp(k.preDelay, 1.0, double(preDelay.size - 2));
    const int whole = int(delay);
    const float f = float(delay - whole);
    const float* data = preDelay.data.data();
    const int size = preDelay.size;
    for (int j = 0; j < count; ++j)
    {
        int a = start + j + 1 - whole; // the write position after sample j, less the delay
        a += a < 0 ? size : 0;
        a -= a >= size ? size : 0;
        const int b = a == 0 ? size - 1 : a - 1;
        out[j] =
            runAllPasses(earlyDiffusers, k.earlyStages, data[a] + f * (data[b] - data[a]), k.earlyFeedback);
    }
}

bool ReverbChannel::earlyRunFits(const Settings& k, int count) const noexcept
{
    return k.taps == 0 && count <= controlInterval && int(k.preDelay) + count < preDelay.size - 2;
}

float ReverbChannel::late(const Settings& k, float input) noexcept
{
    float sum = 0.0f, decayed = 0.0f;
    for (int n = 0; n < activeLines; ++n)
    {
        auto& l = lines[size_t(n)];
        const float y =
            runAllPasses(l.diffusers, k.lateStages, l.delay.tap(l.sweep.whole, l.sweep.frac), k.lateFeedback);
        lineOut[size_t(n)] = l.gain * y;
        decayed += lineOut[size_t(n)];
        sum += y;
    }
    // A Householder reflection couples the lines without changing the energy: echoes multiply at every
    // pass instead of repeating, which keeps the tail free of flutter.
    const float reflection = decayed * 2.0f / float(activeLines);
    for (int n = 0; n < activeLines; ++n)
        lines[size_t(n)].delay.push(input + lineOut[size_t(n)] - reflection);
    return sum;
}

bool ReverbChannel::lateRunFits(const Settings& k, int count) const noexcept
{
    for (int n = 0; n < activeLines; ++n)
    {
        const auto& l = lines[size_t(n)];
        if (l.sweep.whole < count)
            return false;
        for (int s = 0; s < k.lateStages; ++s)
            if (l.diffusers[size_t(s)].sweep.whole < count)
                return false;
    }
    return true;
}

template <bool wholeInterval>
void ReverbChannel::lateRun(const Settings& k, const float* input, float* output, int count) noexcept
{
    // A whole interval has a length known here, so that every loop below runs in vector lanes unrolled.
    const int m = wholeInterval ? controlInterval : count;
    std::array<Interval, maxLines> decayedOf;
    Interval y, decayed{};
    std::fill(output, output + m, 0.0f);
    for (int n = 0; n < activeLines; ++n)
    {
        auto& l = lines[size_t(n)];
        if (wholeInterval)
            l.delay.tapInterval(l.sweep.whole, l.sweep.frac, y);
        else
            l.delay.tapRun(l.sweep.whole, l.sweep.frac, y.data(), m);
        for (int s = 0; s < k.lateStages; ++s)
        {
            auto& a = l.diffusers[size_t(s)];
            if (wholeInterval)
                a.line.allPassInterval(a.sweep.whole, a.sweep.frac, y, k.lateFeedback);
            else
                a.line.allPassRun(a.sweep.whole, a.sweep.frac, y.data(), m, k.lateFeedback);
        }
        for (int j = 0; j < m; ++j)
        {
            decayedOf[size_t(n)][size_t(j)] = l.gain * y[size_t(j)];
            decayed[size_t(j)] += decayedOf[size_t(n)][size_t(j)];
            output[j] += y[size_t(j)];
        }
    }
    for (int j = 0; j < m; ++j)
        decayed[size_t(j)] = decayed[size_t(j)] * 2.0f / float(activeLines);
    for (int n = 0; n < activeLines; ++n)
    {
        auto& fed = decayedOf[size_t(n)];
        for (int j = 0; j < m; ++j)
            fed[size_t(j)] = input[j] + fed[size_t(j)] - decayed[size_t(j)];
        auto& delay = lines[size_t(n)].delay;
        if (wholeInterval)
            delay.pushInterval(fed);
        else
            delay.pushRun(fed.data(), m);
    }
}

float ReverbChannel::filter(const Settings& k, float wet) noexcept
{
    if (k.highPass > 0.0f)
    {
        highPassState = k.highPass * (highPassState + wet - highPassInput);
        highPassInput = wet;
        wet = highPassState;
    }
    lowPassState += k.lowPass * (wet - lowPassState);
    return lowPassState;
}

void ReverbChannel::process(const float* input, float* output, int count) noexcept
{
    const Settings k = settings();
    // The read positions hold still for a control interval, and the delays of a usual room are longer
    // than one: the late field then runs an interval at a time, line by line, which keeps each line's
    // state at hand instead of visiting every line for every sample. An interval runs on from one call
    // into the next, so that the sweeps keep their rates whatever the length of the host's blocks.
    std::array<float, controlInterval> e, l;
    for (int start = 0, m = 0; start < count; start += m)
    {
        if (untilSteer == 0)
        {
            steer(k);
            untilSteer = controlInterval;
        }
        m = std::min(untilSteer, count - start);
        untilSteer -= m;
        if (earlyRunFits(k, m))
            earlyRun(k, input + start, e.data(), m);
        else
            for (int j = 0; j < m; ++j)
                e[size_t(j)] = early(k, input[start + j]);
        if (lateRunFits(k, m))
        {
            if (m == controlInterval)
                lateRun<true>(k, e.data(), l.data(), m);
            else
                lateRun<false>(k, e.data(), l.data(), m);
        }
        else
            for (int j = 0; j < m; ++j)
                l[size_t(j)] = late(k, e[size_t(j)]);
        for (int j = 0; j < m; ++j)
        {
            const float wet = e[size_t(j)] * k.earlyGain + l[size_t(j)] * k.mainGain;
            output[start + j] = input[start + j] * k.dryGain + filter(k, wet);
        }
    }
    tidy(count);
    for (auto& d : earlyDiffusers)
        d.sweep.mod.renormalise();
    for (auto& l : lines)
    {
        l.sweep.mod.renormalise();
        for (auto& d : l.diffusers)
            d.sweep.mod.renormalise();
    }
}
} // namespace quelto::dsp::diffuse
