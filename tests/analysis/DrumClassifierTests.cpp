/*
 * Feeds synthetic layers and hand-made feature sets to the drum, bass and other rules at three
 * depths. The first tests call the measuring steps one at a time and compare them with values that
 * follow from the signal's formula or from a slow reference computation. The next skips audio and
 * passes features straight to `decide`, which isolates thresholds and confidence sums. The last
 * two run `classify` from buffer to category, so they cover measuring and deciding together.
 */
#include "Signals.h"

#include "analysis/DrumClassifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

using quelto::test::makeSignal;

namespace
{
// Category numbers as `decide` and `classify` return them; the range check on the broken layer
// relies on drums being the lowest and other the highest.
constexpr uint8_t drums = 1, bass = 2, other = 3;

// Fills the six inputs that the rule cases vary. Duty, harmonic ratio, attack and the pitch fields
// keep the struct's defaults, so a case that depends on one of them must set it afterwards.
DrumClassifierFeatures features(float seconds, float centroid, float flatness, float lowBand, float crest,
                                float onsetsPerSec)
{
    DrumClassifierFeatures f;
    f.durationSec = seconds;
    f.centroidHz = centroid;
    f.flatness = flatness;
    f.lowBandRatio = lowBand;
    f.crestDb = crest;
    f.onsetsPerSec = onsetsPerSec;
    return f;
}

std::string describe(const DrumClassifierFeatures& f)
{
    return "R=" + std::to_string(f.onsetsPerSec) + " F=" + std::to_string(f.flatness) +
           " L=" + std::to_string(f.lowBandRatio) + " C=" + std::to_string(f.centroidHz) +
           " K=" + std::to_string(f.crestDb) + " A=" + std::to_string(f.attackMs) +
           " D=" + std::to_string(f.duty) + " S=" + std::to_string(f.f0Stability) +
           " Dr=" + std::to_string(f.f0Drift) + " H=" + std::to_string(f.harmonicRatio);
}

bool allZero(const DrumClassifierFeatures& f)
{
    // Compares bytes with a default-constructed set, so a change in any field counts, even 0.0f
    // turning into -0.0f.
    const DrumClassifierFeatures zero;
    return std::memcmp(&f, &zero, sizeof f) == 0;
}

// A clean click: one sample at full scale.
juce::AudioBuffer<float> clicksAt(int samples, std::initializer_list<int> positions)
{
    // Positions must lie below `samples`: setSample writes into the existing buffer and does not
    // extend it.
    auto buffer = makeSignal(1, samples, [](int, int) { return 0.0f; });
    for (const int p : positions)
        buffer.setSample(0, p, 1.0f);
    return buffer;
}
} // namespace

TEST(DrumClassifierFeatures, FramesStartEvery512SamplesAndTheLastIsZeroPadded)
{
    // From 2048 samples on, the count is (samples - 2048) / 512 + 1, rounded down: 2560 holds
    // frames at 0 and 512, and 44100 holds 83, the last covering 41984 to 44031. From 1537 to 2047
    // samples there is one frame that runs past the end of the data; at 1536 and below there is
    // none.
    const std::pair<int, int> cases[] = {{0, 0},    {1536, 0}, {1537, 1}, {2047, 1},  {2048, 1},
                                         {2559, 1}, {2560, 2}, {3072, 3}, {44100, 83}};
    for (const auto& [samples, frames] : cases)
        EXPECT_EQ(DrumClassifier::frameCount(samples), frames) << samples;
}

TEST(DrumClassifierFeatures, ShortBuffersSkipTheMeasurementsTheyCannotHold)
{
    DrumClassifier cascade;
    const auto tone = quelto::test::sine(2000, 440.0, 44100.0);
    const float* x = tone.getReadPointer(0);
    EXPECT_TRUE(cascade.detectOnsets(x, 2000, 44100.0).empty());
    const auto spectral = cascade.computeSpectralFeatures(x, 2000, 44100.0);
    EXPECT_NEAR(spectral.centroidHz, 440.0f, 40.0f); // one zero-padded frame is measured
    EXPECT_EQ(cascade.computeHarmonicRatio(x, 2000, 44100.0), 0.0f);
    // An onset is passed in, so it is the length of the layer, not a lack of notes, that leaves
    // the features untouched.
    DrumClassifierFeatures f;
    DrumClassifier::computeTemporalFeatures(x, 2000, 44100.0, {0.0f}, f);
    EXPECT_TRUE(allZero(f));

    // 3071 samples give two frames, one sample short of a third, and the click inside them is not
    // reported.
    const auto clicks = clicksAt(3071, {1536});
    EXPECT_TRUE(cascade.detectOnsets(clicks.getReadPointer(0), 3071, 44100.0).empty());
}

TEST(DrumClassifierFeatures, OnsetsNeedFiftyMillisecondsBetweenThem)
{
    // At 44.1 kHz the 50 ms gap is 2205 samples. The last click follows its neighbour by 1764, so
    // five clicks must yield four onsets.
    DrumClassifier cascade;
    // Clicks 0.25 s apart, then a pair only 40 ms apart.
    const auto buffer = clicksAt(44100 * 2, {11025, 22050, 33075, 55125, 55125 + 1764});
    const auto onsets = cascade.detectOnsets(buffer.getReadPointer(0), buffer.getNumSamples(), 44100.0);
    // Has to stop the test on a mismatch, because the loop indexes a four-element array by onset
    // number.
    ASSERT_EQ(onsets.size(), 4u);
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        // Onsets are frame starts, not click positions. The click at 11025 first falls inside the
        // frame that starts at 9216, which lies within the accepted range above 8977.
        const float click = std::array<float, 4>{11025, 22050, 33075, 55125}[i];
        EXPECT_LE(onsets[i], click) << i; // the frame whose window first holds the click
        EXPECT_GT(onsets[i], click - 2048) << i;
    }
}

TEST(DrumClassifierFeatures, SpectrumCrestAndPitchOfPlainSignals)
{
    DrumClassifier cascade;
    const auto low = quelto::test::sine(44100, 60.0, 44100.0);
    const auto spectral = cascade.computeSpectralFeatures(low.getReadPointer(0), 44100, 44100.0);
    EXPECT_NEAR(spectral.centroidHz, 60.0f, 15.0f);
    EXPECT_GT(spectral.lowBandRatio, 0.95f);
    EXPECT_LT(spectral.flatness, 0.05f);
    // A sine's peak is the square root of 2 times its RMS, which is 3.01 dB whatever the gain.
    EXPECT_NEAR(DrumClassifier::computeCrestFactor(low.getReadPointer(0), 44100), 3.01f, 0.05f);

    // Correlation at a few periods can beat that at one, so the answer may be a subharmonic of the note.
    const auto tone = quelto::test::sine(3528, 200.0, 44100.0);
    const float f0 = DrumClassifier::estimateF0(tone.getReadPointer(0), 3528, 44100.0);
    // Rules out a zero answer before the division below.
    ASSERT_GT(f0, 30.0f);
    // A whole ratio passes: 100 Hz gives 2 and 66.67 Hz gives 3. An answer of 300 Hz gives 0.67
    // and fails.
    EXPECT_NEAR(200.0f / f0, std::round(200.0f / f0), 0.02f) << f0;
    EXPECT_EQ(DrumClassifier::estimateF0(tone.getReadPointer(0), 255, 44100.0), 0.0f);
    // Silence has neither a period nor a peak-to-RMS ratio; both functions must answer 0 instead
    // of a NaN or an infinity.
    const auto silence = makeSignal(1, 4096, [](int, int) { return 0.0f; });
    EXPECT_EQ(DrumClassifier::estimateF0(silence.getReadPointer(0), 4096, 44100.0), 0.0f);
    EXPECT_EQ(DrumClassifier::computeCrestFactor(silence.getReadPointer(0), 4096), 0.0f);
}

TEST(DrumClassifierFeatures, EnvelopeOfEachNoteAfterItsOnset)
{
    // Notes of 43 blocks that start with one loud block and then hold well below half of it.
    const int rate = 44100, note = 43 * 512;
    // Mean squares are about 0.8² / 2 = 0.32 in the loud block and 0.3² / 2 = 0.045 in the others.
    // A block holds roughly four periods of the sine, so its RMS stays close to these figures. The
    // held level is 0.375 of the peak, under the half that decay and duty look for.
    const auto notes = makeSignal(1, 4 * note, [&](int, int i) {
        return static_cast<float>((i % note < 512 ? 0.8 : 0.3) * std::sin(0.05 * i));
    });
    DrumClassifierFeatures f;
    DrumClassifier::computeTemporalFeatures(notes.getReadPointer(0), notes.getNumSamples(), rate,
                                            {0.0f, 22016.0f, 44032.0f, 66048.0f}, f);
    const float block = 512.0f / rate;
    // The loudest block is the one at the onset itself, so no time passes before the peak.
    EXPECT_EQ(f.attackMs, 0.0f);
    // Halving the level is 6.02 dB, and it is reached one block (11.6 ms) after the peak, which
    // makes about 518 dB per second.
    EXPECT_NEAR(f.decayDbPerSec, 6.02f / block, 0.01f); // below half a block after the peak
    EXPECT_NEAR(f.duty, 1.0f / 43.0f, 1e-4f);           // one block of 43 at or above half the peak
    // Energy of the first three blocks over that of all 43: 0.41 / 2.21, or about 0.19.
    EXPECT_NEAR(f.transient, (0.32f + 2 * 0.045f) / (0.32f + 42 * 0.045f), 0.02f);
}

// The harmonic ratio by its definition, with a full median of each neighbourhood, for loud frames.
double harmonicRatioByDefinition(DrumClassifier& cascade, const float* x, int count)
{
    const int frames = DrumClassifier::frameCount(count);
    std::vector<std::vector<float>> spectra;
    for (int f = 0; f < frames; ++f)
    {
        // The frame starts out as zeros, so a copy that ends early leaves a zero-padded tail.
        std::vector<float> frame(2048, 0.0f);
        std::copy_n(x + f * 512, std::min(2048, count - f * 512), frame.begin());
        // Window and transform are the classifier's own; only the medians and the sums are
        // computed independently here.
        cascade.applyHannWindow(frame.data(), 2048);
        spectra.push_back(cascade.computeMagnitudeSpectrum(frame.data(), 2048));
    }
    const auto median = [](std::vector<float> v) {
        // Takes the upper middle value when the count is even, as happens near the edges: bin 0
        // sees 16 neighbours and uses the ninth smallest. The argument is a copy, so sorting does
        // not disturb the caller's values.
        std::sort(v.begin(), v.end());
        return static_cast<double>(v[v.size() / 2]);
    };
    // The span must be odd to centre on a frame: 36 frames use 17, while two frames use 1, which
    // leaves just the frame itself.
    const int span = std::min(frames, 17) % 2 == 0 ? std::min(frames, 17) - 1 : std::min(frames, 17);
    double h2 = 0, p2 = 0;
    for (int i = 0; i < frames; ++i)
        for (int k = 0; k < 1025; ++k)
        {
            std::vector<float> across, along;
            // Neighbourhoods are cut off at the first and last frame or bin, not padded, so edge
            // medians come from fewer values.
            for (int t = std::max(0, i - span / 2); t <= std::min(frames - 1, i + span / 2); ++t)
                across.push_back(spectra[static_cast<size_t>(t)][static_cast<size_t>(k)]);
            for (int m = std::max(0, k - 15); m <= std::min(1024, k + 15); ++m)
                along.push_back(spectra[static_cast<size_t>(i)][static_cast<size_t>(m)]);
            // A steady partial survives the median across time, and a broadband hit survives the
            // one along frequency. Squared medians add up over the whole layer before the single
            // division, so loud cells weigh more than quiet ones.
            h2 += median(across) * median(across);
            p2 += median(along) * median(along);
        }
    return h2 / (h2 + p2);
}

TEST(DrumClassifierFeatures, HarmonicRatioSeparatesSustainedFromStruckSound)
{
    DrumClassifier cascade;
    const auto tone = quelto::test::sine(20000, 440.0, 44100.0);
    const auto bursts = quelto::test::decayingBursts(20000, 4410, 44100.0);
    // 2600 samples make only two frames, which exercises the shortened span; the 20000-sample
    // layers make 36 and use the full one.
    const auto mixed =
        makeSignal(1, 2600, [&](int, int i) { return tone.getSample(0, i) + bursts.getSample(0, i); });
    for (const auto* layer : {&tone, &bursts, &mixed})
    {
        const int n = layer->getNumSamples();
        const float* x = layer->getReadPointer(0);
        EXPECT_NEAR(cascade.computeHarmonicRatio(x, n, 44100.0), harmonicRatioByDefinition(cascade, x, n),
                    1e-4)
            << n;
    }
    EXPECT_GT(cascade.computeHarmonicRatio(tone.getReadPointer(0), 20000, 44100.0), 0.9f);
    EXPECT_LT(cascade.computeHarmonicRatio(bursts.getReadPointer(0), 20000, 44100.0), 0.5f);
}

TEST(DrumClassifierRules, DecideAsTheCascadeOrders)
{
    struct Case
    {
        const char* what;
        DrumClassifierFeatures f;
        uint8_t category;
        float confidence;
    };
    // Meets the bass rule. The `quiet` copy differs only in its low-band ratio, 0.2 instead of
    // 0.3, and that alone turns the answer into drums.
    auto tonal = features(2.0f, 300, 0.05f, 0.3f, 15, 2);
    tonal.duty = 0.7f;
    tonal.harmonicRatio = 0.6f;
    auto quiet = tonal;
    quiet.lowBandRatio = 0.2f;
    auto gated = features(2.0f, 400, 0.05f, 0.5f, 5, 1);
    auto sustained = features(3.0f, 2500, 0.02f, 0.0f, 8, 0.5f);
    sustained.duty = 0.9f;
    // Marks rows where only the category is checked.
    const float ignored = -1.0f;
    // The two drum rows with a stated confidence fit 0.5 plus 0.03 per onset per second plus 0.2 *
    // lowBand / 0.3; the busy one gives 0.5 + 0.096 + 0.1 = 0.696. The bass row shows that
    // confidence can drop below one half: a crest of 15 dB against 14 makes its last term
    // negative, for 0.486.
    const Case cases[] = {
        {"short low layer", features(1.0f, 300, 0.05f, 0.2f, 15, 2), drums,
         0.5f + 0.06f + 0.2f * 0.2f / 0.3f},
        {"tonal bass", tonal, bass, 0.5f + 0.2f * (1.0f - 15.0f / 14.0f)},
        {"too little low band for bass", quiet, drums, ignored},
        {"every onset skipped: gated", gated, drums, ignored},
        {"centroid of exactly 1000 Hz", features(2.0f, 1000, 0.5f, 0.5f, 30, 5), other, ignored},
        {"bright and busy", features(2.0f, 1500, 0.12f, 0.15f, 13, 3.2f), drums, 0.5f + 0.096f + 0.1f},
        {"silence", features(2.0f, 0, 0, 0, 0, 0), other, 0.7f},
        {"bright sustained", sustained, other, 1.0f},
    };
    for (const auto& c : cases)
    {
        const auto result = DrumClassifier::decide(c.f);
        EXPECT_EQ(result.category, c.category) << c.what;
        if (c.confidence != ignored)
        {
            EXPECT_NEAR(result.confidence, c.confidence, 1e-4) << c.what;
        }
    }
}

TEST(DrumClassifier, ShortSilentAndBrokenLayersGetAnAnswer)
{
    DrumClassifier cascade;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Too short to be measured at all: even the duration stays at its default and the confidence
    // is 0, unlike the two-second silence below, which gets 0.7.
    const auto tiny = makeSignal(2, 3969, [](int, int) { return 0.5f; }); // 0.09 s
    auto result = cascade.classify(tiny, 44100.0);
    EXPECT_EQ(result.category, other);
    EXPECT_EQ(result.confidence, 0.0f);
    EXPECT_TRUE(allZero(result.features));

    result = cascade.classify(makeSignal(1, 88200, [](int, int) { return 0.0f; }), 44100.0);
    EXPECT_EQ(result.category, other);
    EXPECT_FLOAT_EQ(result.confidence, 0.7f);
    EXPECT_EQ(result.features.onsetCount, 0);

    for (const double rate : {0.0, -44100.0})
        EXPECT_EQ(cascade.classify(tiny, rate).category, other);
    EXPECT_EQ(cascade.classify(juce::AudioBuffer<float>(), 44100.0).category, other);

    // A 2048-sample frame holds about 40 of these NaNs, and a single one reaching the transform
    // would spread to every bin. The test therefore asks for a finite ratio and a valid category,
    // not a particular one.
    const auto broken =
        makeSignal(1, 88200, [&](int, int i) { return i % 50 == 0 ? nan : 0.2f * std::sin(0.1f * i); });
    result = cascade.classify(broken, 48000.0);
    EXPECT_GE(result.category, drums);
    EXPECT_LE(result.category, other);
    EXPECT_TRUE(std::isfinite(result.features.harmonicRatio));
}

TEST(DrumClassifier, TellsPlainDrumsBassAndKeysApart)
{
    DrumClassifier cascade;
    const double rate = 44100.0;
    // All three layers go through the same classifier, so nothing kept from one may sway the next.
    const auto expect = [&](const juce::AudioBuffer<float>& layer, uint8_t category) {
        const auto result = cascade.classify(layer, rate);
        EXPECT_EQ(result.category, category) << describe(result.features);
    };
    expect(quelto::test::decayingBursts(4 * 44100, 11025, rate), drums);

    // A bass line: half-second notes on G2 and A2 with three harmonics, dying away after a soft attack.
    const auto line = makeSignal(1, 4 * 44100, [&](int, int i) {
        // Samples 0 to 22049 play 98 Hz, the next 22050 play 110 Hz, and so on; `t` restarts with
        // each note.
        const double hz = (i / 22050) % 2 == 0 ? 98.0 : 110.0;
        const double t = (i % 22050) / rate;
        const double w = 2 * juce::MathConstants<double>::pi * hz * t;
        // Rises over 5 ms and has fallen to about 0.24 when the next note begins.
        const double env = std::min(1.0, t / 0.005) * std::exp(-t / 0.35);
        return static_cast<float>(0.4 * env * (std::sin(w) + 0.5 * std::sin(2 * w) + 0.25 * std::sin(3 * w)));
    });
    expect(line, bass);

    // Steady partials from 523 Hz up, with no envelope, so there are neither repeated attacks nor
    // low-band energy to suggest drums or bass.
    const auto chord = makeSignal(1, 3 * 44100, [&](int, int i) {
        double sum = 0;
        for (const double f : {523.25, 659.25, 783.99, 1046.5})
            sum += std::sin(2 * juce::MathConstants<double>::pi * f * i / rate);
        return static_cast<float>(0.2 * sum);
    });
    expect(chord, other);
}
