// The cascade's measurements: frame spectra, onsets, spectral shape, crest factor, pitch, the envelope of
// each note and the harmonic share of the sound.

#include "analysis/DrumClassifier.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
// Compared with the RMS of the windowed frame, full scale being 0 dB. The Hann window takes about
// 4.3 dB off a steady sound, so such a sound passes the gate from roughly -65.7 dB RMS.
constexpr float silenceGateDb = -70.0f;
// A factor on the local mean flux, not a level of its own, so onset picking does not depend on how
// loud the layer is.
constexpr float onsetThreshold = 0.058f;
constexpr double onsetGapSeconds = 0.05;
constexpr double lowBandHz = 150.0;
constexpr int maxTimeKernel = 17; // frames
constexpr int binKernelHalf = 15; // bins either side

// The element at index size / 2 in ascending order: the upper middle one for an even count.
float upperMedian(std::vector<float>& values)
{
    if (values.empty())
        return 0.0f;
    // Reorders the caller's values. For 1, 2, 3, 4 the index is 2 and the result 3.
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The values of a window kept in order, so that it slides by one insertion and one removal.
class SlidingMedian
{
public:
    explicit SlidingMedian(int capacity) { sorted.reserve(static_cast<size_t>(capacity)); }
    void clear() noexcept { sorted.clear(); }
    void add(float v) { sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), v), v); }
    // The value must be in the window: lower_bound would otherwise point at a different element,
    // or at the end, and erase that. Which of several equal values goes makes no difference.
    void remove(float v) { sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), v)); }
    // The element at index size / 2: the upper middle one for an even count.
    float median() const noexcept { return sorted[sorted.size() / 2]; }

private:
    std::vector<float> sorted;
};

// Calls visit(j, median of x[max(0, j - half) .. min(n - 1, j + half)]) for j = 0 .. n - 1.
template <typename Visit>
void slideMedian(const float* x, int n, int half, SlidingMedian& window, Visit&& visit)
{
    // The callers reuse one window for many rows, so values of the previous row have to go first.
    window.clear();
    // Seeds all but the last value of the first window; the loop adds x[j + half] itself. With n =
    // 5 and half = 2, x[0] and x[1] are seeded, j = 0 takes the median of three values, j = 2 of
    // five, and j = 3 of four after x[0] has left.
    for (int j = 0; j < std::min(half, n); ++j)
        window.add(x[j]);
    for (int j = 0; j < n; ++j)
    {
        if (j + half < n)
            window.add(x[j + half]);
        if (j - half - 1 >= 0)
            window.remove(x[j - half - 1]);
        visit(j, window.median());
    }
}
} // namespace

// The work buffer is twice the frame length because JUCE's real transforms work in place and need
// that room for interleaved complex output.
DrumClassifier::DrumClassifier() : fft(fftOrder), work(2 * frameSize, 0.0f), window(frameSize)
{
    for (int i = 0; i < frameSize; ++i)
        window[static_cast<size_t>(i)] = 0.5f * (1.0f - std::cos(2.0f * juce::MathConstants<float>::pi *
                                                                 static_cast<float>(i) / (frameSize - 1)));
}

// Beyond 2048 samples only whole frames count: 3072 samples give 1024 / 512 + 1 = 3, while 3071
// give 2 and the samples from 2560 on are in no frame.
int DrumClassifier::frameCount(int count) noexcept
{
    // The division rounds toward zero, so 1537 samples already make one (zero-padded) frame.
    return std::max(0, (count - frameSize) / hopSize + 1);
}

void DrumClassifier::applyHannWindow(float* frame, int count) const noexcept
{
    // The curve is not rescaled to a shorter count: 1024 samples get just its rising half. Samples
    // past 2048 are left as they are.
    for (int i = 0; i < std::min(count, frameSize); ++i)
        frame[i] *= window[static_cast<size_t>(i)];
}

std::vector<float> DrumClassifier::computeMagnitudeSpectrum(const float* frame, int count)
{
    const int n = std::clamp(count, 0, frameSize);
    // The buffer still holds the last transform's output, which would otherwise stand where the
    // zero padding belongs.
    std::fill(work.begin(), work.end(), 0.0f);
    std::copy_n(frame, n, work.begin());
    fft.performFrequencyOnlyForwardTransform(work.data(), true);
    return {work.begin(), work.begin() + numBins};
}

bool DrumClassifier::frameSpectrum(const float* samples, int count, int index, float* magnitudes)
{
    std::fill(work.begin(), work.end(), 0.0f);
    const int start = index * hopSize;
    const int n = std::clamp(count - start, 0, frameSize);
    std::copy_n(samples + start, n, work.begin());
    applyHannWindow(work.data(), frameSize);
    // Summed before the transform, which overwrites the windowed samples in place.
    float energy = 0.0f;
    for (int i = 0; i < frameSize; ++i)
        energy += work[static_cast<size_t>(i)] * work[static_cast<size_t>(i)];
    // The small offset keeps the logarithm finite, so digital silence reads -200 dB. Dividing by
    // the full frame length makes a zero-padded frame read quieter than its samples alone.
    const float levelDb = 20.0f * std::log10(std::sqrt(energy / frameSize) + 1e-10f);
    fft.performRealOnlyForwardTransform(work.data(), true);
    for (int k = 0; k < numBins; ++k)
    {
        const float re = work[static_cast<size_t>(2 * k)], im = work[static_cast<size_t>(2 * k + 1)];
        magnitudes[k] = std::sqrt(re * re + im * im);
    }
    // The magnitudes are written for a gated frame too, because the onset flux reads every row
    // whatever its flag; the spectral and harmonic measurements consult the flag.
    return levelDb >= silenceGateDb;
}

// Must run before the three FromSpectrogram methods, which read what it leaves in spectrogram and
// voiced. They take the frame count from voiced.size(), so both vectors are resized to this layer
// even when it is shorter than the one before.
void DrumClassifier::buildSpectrogram(const float* samples, int count)
{
    const int frames = frameCount(count);
    spectrogram.resize(static_cast<size_t>(frames) * numBins);
    voiced.resize(static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f)
        voiced[static_cast<size_t>(f)] =
            frameSpectrum(samples, count, f, spectrogram.data() + static_cast<size_t>(f) * numBins);
}

std::vector<float> DrumClassifier::detectOnsets(const float* samples, int count, double sampleRate)
{
    if (count < minOnsetSamples)
        return {};
    buildSpectrogram(samples, count);
    return onsetsFromSpectrogram(sampleRate);
}

std::vector<float> DrumClassifier::onsetsFromSpectrogram(double sampleRate)
{
    std::vector<float> onsets;
    const int frames = static_cast<int>(voiced.size());
    // Spectral flux: the summed rise of the bins against the frame before. Falling bins add
    // nothing, so a decaying note does not register. Frame 0 has no predecessor and keeps 0.
    std::vector<float> flux(static_cast<size_t>(frames), 0.0f);
    for (int f = 1; f < frames; ++f)
    {
        const float* now = spectrogram.data() + static_cast<size_t>(f) * numBins;
        const float* before = now - numBins;
        float rise = 0.0f;
        for (int k = 0; k < numBins; ++k)
            rise += std::max(0.0f, now[k] - before[k]);
        flux[static_cast<size_t>(f)] = rise;
    }

    // At 44100 Hz this is 2205 samples. Positions are multiples of 512, so onsets four hops apart
    // (2048) are refused and five hops (2560) accepted. Of two close peaks the earlier one stays,
    // even if the later is stronger.
    const double gap = sampleRate * onsetGapSeconds;
    double last = -gap;
    std::vector<float> neighbourhood;
    // The peak test reads both neighbours, so the first and last frames cannot be onsets.
    for (int j = 1; j <= frames - 2; ++j)
    {
        // Up to five frames before j, j itself and one after, copied because upperMedian reorders
        // them. With flux 0, 10, 2 and j = 1 the mean is 4 and the median 2, so the limit is 2 +
        // 0.058 * 4 = 2.232 and 10 passes.
        neighbourhood.assign(flux.begin() + std::max(0, j - 5), flux.begin() + j + 2);
        const float mean = std::accumulate(neighbourhood.begin(), neighbourhood.end(), 0.0f) /
                           static_cast<float>(neighbourhood.size());
        const float median = upperMedian(neighbourhood);
        const float here = flux[static_cast<size_t>(j)];
        const bool candidate = here > median + onsetThreshold * mean;
        // Unequal comparisons report a plateau once, at its last frame: in 5, 8, 8, 3 the second 8
        // is the peak.
        const bool peak = here >= flux[static_cast<size_t>(j) - 1] && here > flux[static_cast<size_t>(j) + 1];
        const auto position = static_cast<float>(hopSize * j);
        if (candidate && peak && position - last >= gap)
        {
            onsets.push_back(position);
            last = position;
        }
    }
    return onsets;
}

DrumClassifierFeatures DrumClassifier::computeSpectralFeatures(const float* samples, int count,
                                                               double sampleRate)
{
    if (frameCount(count) <= 0)
        return {};
    buildSpectrogram(samples, count);
    return spectralFromSpectrogram(sampleRate);
}

DrumClassifierFeatures DrumClassifier::spectralFromSpectrogram(double sampleRate) const
{
    DrumClassifierFeatures features;
    const int frames = static_cast<int>(voiced.size());
    // Rounds down to a whole bin. At 44100 Hz, 150 / 22050 * 1024 = 6.97 gives bin 6, so the low
    // band ends at the bin centred on 129 Hz.
    const auto lowBin = static_cast<int>(lowBandHz / (sampleRate / 2.0) * (numBins - 1));
    const auto binHz = static_cast<float>(sampleRate / 2.0 / (numBins - 1));
    double flatness = 0, lowBand = 0, weighted = 0, centroid = 0;
    int measured = 0;
    for (int f = 0; f < frames; ++f)
    {
        // Silent frames are left out of the averages, so pauses do not dilute them. The frames
        // that remain weigh the same, loud or quiet.
        if (!voiced[static_cast<size_t>(f)])
            continue;
        const float* magnitudes = spectrogram.data() + static_cast<size_t>(f) * numBins;
        float logSum = 0, sum = 0, energy = 0, lowEnergy = 0, weightedSum = 0, moment = 0;
        for (int k = 0; k < numBins; ++k)
        {
            const float m = magnitudes[k];
            // Summing logarithms gives the geometric mean without a product of 1025 factors that
            // would overflow or vanish. The offset keeps log finite at zero and is added to the
            // plain sum as well, so a perfectly even spectrum still comes out at 1.
            logSum += std::log(m + 1e-10f);
            sum += m + 1e-10f;
            energy += m * m;
            if (k <= lowBin)
                lowEnergy += m * m;
            weightedSum += static_cast<float>(k + 1) * m;
            moment += static_cast<float>(k) * m * m;
        }
        const float geometric = std::exp(logSum / numBins);
        const float arithmetic = sum / numBins;
        flatness += arithmetic > 1e-10f ? geometric / arithmetic : 0.0f;
        lowBand += energy > 1e-10f ? lowEnergy / energy : 0.0f;
        weighted += weightedSum;
        // The power-weighted mean bin times the bin width: with all the power in bin 10 at 44100
        // Hz it is 10 * 21.53 = 215 Hz.
        centroid += energy > 1e-10f ? moment / energy * binHz : 0.0f;
        ++measured;
    }
    if (measured > 0)
    {
        features.flatness = static_cast<float>(flatness / measured);
        features.lowBandRatio = static_cast<float>(lowBand / measured);
        features.weightedMagnitudeSum = static_cast<float>(weighted / measured);
        features.centroidHz = static_cast<float>(centroid / measured);
    }
    return features;
}

float DrumClassifier::computeCrestFactor(const float* samples, int count) noexcept
{
    if (count <= 0)
        return 0.0f;
    float peak = 0.0f, squares = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        peak = std::max(peak, std::abs(samples[i]));
        squares += samples[i] * samples[i];
    }
    const float rms = std::sqrt(squares / static_cast<float>(count));
    // A full-scale sine over whole periods gives 20 log10(1 / 0.707) = 3 dB, and a lone 1 among
    // 10000 samples 40 dB. Silence gives 0, which keeps the division away from zero.
    return rms < 1e-10f ? 0.0f : 20.0f * std::log10(peak / rms);
}

// Autocorrelation of the signal decimated by four, over lags of 30 to 250 Hz.
float DrumClassifier::estimateF0(const float* samples, int count, double sampleRate)
{
    if (count < 256)
        return 0.0f;
    const int m = count / 4;
    std::vector<float> y(static_cast<size_t>(m));
    // Averaging each group of four is a simple low-pass before the rate drops. Up to three samples
    // at the end are left over.
    for (int i = 0; i < m; ++i)
        y[static_cast<size_t>(i)] =
            (samples[4 * i] + samples[4 * i + 1] + samples[4 * i + 2] + samples[4 * i + 3]) / 4.0f;
    const float mean = std::accumulate(y.begin(), y.end(), 0.0f) / static_cast<float>(m);
    float power = 0.0f;
    for (auto& v : y)
    {
        // A constant offset would add the same positive amount to the products at every lag and
        // hide the period.
        v -= mean;
        power += v * v;
    }
    if (power < 1e-12f)
        return 0.0f;
    const double rate = sampleRate / 4.0;
    // At 44100 Hz the decimated rate is 11025, so the lags run from 44 to 367. The upper limit
    // also stays at m - 4, which leaves at least four products to average at the longest lag.
    const int lagMin = std::max(4, static_cast<int>(rate / 250.0));
    const int lagMax = std::min(m - 4, static_cast<int>(rate / 30.0));
    if (lagMax <= lagMin)
        return 0.0f;
    int bestLag = 0;
    float best = 0.0f;
    for (int lag = lagMin; lag <= lagMax; ++lag)
    {
        float r = 0.0f;
        for (int k = 0; k < m - lag; ++k)
            r += y[static_cast<size_t>(k)] * y[static_cast<size_t>(k + lag)];
        // Longer lags have fewer products; without this division the sum would favour short lags,
        // hence high pitches.
        r /= static_cast<float>(m - lag);
        // The first lag is taken whatever its value, so best may be negative until a better one
        // comes. Equal values keep the shorter lag.
        if (bestLag == 0 || r > best)
        {
            best = r;
            bestLag = lag;
        }
    }
    if (bestLag < 1 || best <= 0.0f)
        return 0.0f;
    // Lags are whole numbers, so the pitch moves in steps: at 11025 Hz, lag 110 gives 100.2 Hz and
    // 111 gives 99.3 Hz.
    return static_cast<float>(rate / bestLag);
}

void DrumClassifier::computeTemporalFeatures(const float* samples, int count, double sampleRate,
                                             const std::vector<float>& onsets,
                                             DrumClassifierFeatures& features)
{
    // Returns with the six note measurements untouched, so they keep the values the caller passed
    // in.
    if (onsets.empty() || count < frameSize)
        return;
    // One RMS value per whole hop. Onsets are multiples of the hop, so dividing a position by 512
    // gives its block exactly.
    const int blocks = count / hopSize;
    std::vector<float> env(static_cast<size_t>(blocks));
    for (int b = 0; b < blocks; ++b)
    {
        float squares = 0.0f;
        for (int i = 0; i < hopSize; ++i)
            squares += samples[b * hopSize + i] * samples[b * hopSize + i];
        env[static_cast<size_t>(b)] = std::sqrt(squares / hopSize);
    }

    const float blockSec = static_cast<float>(hopSize / sampleRate);
    // At 44100 Hz a block lasts 11.6 ms, which makes the attack search 34 blocks and the early
    // part 3.
    const int attackSearch = std::max(4, static_cast<int>(0.4f / blockSec));
    const int earlyBlocks = std::max(1, static_cast<int>(0.035f / blockSec));
    const auto pitchWindow = static_cast<int>(sampleRate * 0.08);
    const auto pitchOffset = static_cast<int>(sampleRate * 0.13);

    std::vector<float> attacks, decays, duties, transients, pitches, drifts;
    for (size_t j = 0; j < onsets.size(); ++j)
    {
        const int s = static_cast<int>(onsets[j] / hopSize);
        // A note ends where the next onset starts, the last one with the final whole block. Notes
        // of fewer than four blocks are skipped.
        const int e =
            std::min(blocks, j + 1 < onsets.size() ? static_cast<int>(onsets[j + 1] / hopSize) : blocks);
        if (s < 0 || e <= s || e - s < 4)
            continue;
        const auto first = env.begin() + s;
        // The search is bounded so that a swell late in a long note is not taken for its attack.
        const auto peakAt = std::max_element(first, env.begin() + std::min(s + attackSearch, e));
        const float peak = *peakAt;
        if (peak < 1e-6f)
            continue;
        const int h = static_cast<int>(peakAt - env.begin());

        // Used when the note never falls to half its peak: the blocks left after the peak. A peak
        // in the last block gives 0, which the decay formula raises to one block.
        int fall = e - h - 1;
        for (int u = 1; h + u < e; ++u)
            if (env[static_cast<size_t>(h + u)] <= peak / 2.0f)
            {
                fall = u;
                break;
            }
        // Counts over the whole note, the blocks before the peak included; they need not be
        // adjacent.
        const int above = static_cast<int>(
            std::count_if(first, env.begin() + e, [peak](float v) { return v >= peak / 2.0f; }));
        float early = 0.0f, total = 0.0f;
        for (int b = s; b < e; ++b)
        {
            const float power = env[static_cast<size_t>(b)] * env[static_cast<size_t>(b)];
            total += power;
            if (b < std::min(s + earlyBlocks, e))
                early += power;
        }

        const int p = static_cast<int>(onsets[j]);
        if (p + pitchWindow <= count)
        {
            const float f1 = estimateF0(samples + p, pitchWindow, sampleRate);
            if (f1 > 0.0f)
            {
                pitches.push_back(f1);
                const int secondEnd = p + pitchOffset + pitchWindow;
                // The second window ends 210 ms after the onset and has to fit inside this note,
                // or the next note's pitch would be compared. Shorter notes therefore give no
                // drift.
                if (secondEnd <= count && secondEnd <= hopSize * e)
                {
                    const float f2 = estimateF0(samples + p + pitchOffset, pitchWindow, sampleRate);
                    // Positive when the pitch falls: 100 Hz followed by 50 Hz gives 12 semitones.
                    if (f2 > 0.0f)
                        drifts.push_back(12.0f * std::log2(f1 / f2));
                }
            }
        }
        attacks.push_back(1000.0f * blockSec * static_cast<float>(h - s));
        // Half the peak amplitude is 6.02 dB down, so a fall of two blocks at 44100 Hz gives 6.02
        // / 0.0232 = 259 dB per second.
        decays.push_back(6.02f / std::max(blockSec * static_cast<float>(fall), blockSec));
        duties.push_back(static_cast<float>(above) / static_cast<float>(e - s));
        transients.push_back(total > 1e-12f ? early / total : 0.0f);
    }

    // Medians keep a single odd note from shifting the layer's values. A list that stayed empty
    // gives 0, so a drift of 0 can mean either a steady pitch or none measured.
    features.attackMs = upperMedian(attacks);
    features.decayDbPerSec = upperMedian(decays);
    features.duty = upperMedian(duties);
    features.transient = upperMedian(transients);
    if (!pitches.empty())
    {
        const float centre = upperMedian(pitches);
        if (centre > 0.001f)
        {
            // RMS distance from the median pitch. Pitches of 100, 100 and 200 Hz lie 0, 0 and 12
            // semitones away, giving sqrt(144 / 3) = 6.9; a lone pitch gives 0.
            float squares = 0.0f;
            for (const float f : pitches)
            {
                const float semitones = 12.0f * std::log2(f / centre);
                squares += semitones * semitones;
            }
            features.f0Stability = std::sqrt(squares / static_cast<float>(pitches.size()));
        }
    }
    features.f0Drift = upperMedian(drifts);
}

// Median filtering across time keeps sustained partials (harmonic); across frequency, broadband clicks
// (percussive). The harmonic share of the two energies is the ratio.
float DrumClassifier::computeHarmonicRatio(const float* samples, int count, double /*sampleRate*/)
{
    if (count < minHarmonicSamples)
        return 0.0f;
    buildSpectrogram(samples, count);
    return harmonicFromSpectrogram();
}

// Frames below the silence gate take part in the time medians as zeros.
float DrumClassifier::harmonicFromSpectrogram()
{
    const int frames = static_cast<int>(voiced.size());
    int span = std::min(frames, maxTimeKernel);
    // An odd span centres on its frame: ten frames use 9, forty use 17. Two frames use 1, so the
    // time median is then the frame itself.
    if (span % 2 == 0)
        --span;
    const int half = span / 2;

    // The time medians of every bin, sliding along each bin's frames.
    std::vector<float> harmonicMedian(spectrogram.size());
    std::vector<float> track(static_cast<size_t>(frames));
    // This local hides the member of the same name, the Hann curve, for the rest of the method.
    SlidingMedian window(2 * half + 1);
    for (int k = 0; k < numBins; ++k)
    {
        // Gathers one bin's values across the frames into a contiguous row, the layout slideMedian
        // reads.
        for (int t = 0; t < frames; ++t)
            track[static_cast<size_t>(t)] =
                voiced[static_cast<size_t>(t)]
                    ? spectrogram[static_cast<size_t>(t) * numBins + static_cast<size_t>(k)]
                    : 0.0f;
        slideMedian(track.data(), frames, half, window, [&](int i, float m) {
            harmonicMedian[static_cast<size_t>(i) * numBins + static_cast<size_t>(k)] = m;
        });
    }

    double harmonic = 0.0, percussive = 0.0;
    SlidingMedian across(2 * binKernelHalf + 1);
    for (int i = 0; i < frames; ++i)
    {
        // Gated frames shaped the time medians as zeros but add to neither energy.
        if (!voiced[static_cast<size_t>(i)])
            continue;
        const float* row = spectrogram.data() + static_cast<size_t>(i) * numBins;
        const float* h = harmonicMedian.data() + static_cast<size_t>(i) * numBins;
        // A steady partial survives the median over time and vanishes in the one across bins,
        // pushing the ratio towards 1. A click that fills one frame does the reverse and pushes it
        // towards 0.
        slideMedian(row, numBins, binKernelHalf, across, [&](int k, float p) {
            harmonic += static_cast<double>(h[k]) * h[k];
            percussive += static_cast<double>(p) * p;
        });
    }
    const double total = harmonic + percussive;
    // With no energy on either side the ratio is undefined, and 0 is returned.
    return total > 1e-12 ? static_cast<float>(harmonic / total) : 0.0f;
}
