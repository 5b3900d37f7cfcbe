/*
 * Checks the neural classifier stage by stage: mixdown, resampling, cropping or padding, mirrored
 * edges, mel filters, then network layers, weight tables and finally whole classifications against
 * the trainer's logits. Most front-end tests share one classifier and call its steps by hand in
 * the order mixdown, resample, crop, then read the buffers those steps left behind. Those buffers
 * describe the latest layer only, so a test has to load its own signal before reading them. The
 * allocation test builds its own instance instead.
 */
#include "NeuralParityFixture.h"
#include "Signals.h"
#include "support/RealtimeGuard.h"

#include "analysis/NeuralClassifier.h"
#include "analysis/NeuralLayers.h"
#include "analysis/NeuralWeights.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

using quelto::test::makeSignal;

namespace
{
// One classifier for the whole suite: it holds megabytes of buffers.
NeuralClassifier& classifier()
{
    // Built on the first call and kept until the process ends, so its buffers carry over from one
    // test to the next.
    static auto instance = std::make_unique<NeuralClassifier>();
    return *instance;
}

// Runs the front end up to the analysis window and reports where the layer's first non-zero sample landed.
int placementOf(const juce::AudioBuffer<float>& buffer, double rate)
{
    // Each step works on what the one before left in the classifier, so the order is fixed. The
    // index found is the layer's start only if its first sample is not zero; -1 means the window
    // is silent throughout.
    auto& net = classifier();
    net.monoMixdown(buffer);
    net.resampleTo44k1(rate);
    net.centerCropOrPad();
    const auto& w = net.analysisWindow();
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i] != 0.0f)
            return static_cast<int>(i);
    return -1;
}

juce::AudioBuffer<float> ramp(int samples)
{
    // Sample i holds i + 1, so a value reveals which input sample it came from, and none is zero.
    // Floats represent these whole numbers exactly up to 2^24, far beyond the 384000 used here.
    return makeSignal(1, samples, [](int, int i) { return 1.0f + static_cast<float>(i); });
}
} // namespace

TEST(LogMelFrontEnd, PlacesLayersOfEveryLengthAndRateInTheMiddleOfTheWindow)
{
    struct Case
    {
        int samples;
        double rate;
        size_t resampledLength;
        int firstSampleAt;
    };
    // The start is (176400 - length) / 2, rounded down, so an odd gap leaves the extra zero after
    // the layer: one sample lands at 88199. The 48 kHz row resamples to 352800, twice the window,
    // and is cropped, so its first non-zero sample is at 0.
    const Case cases[] = {
        {88200, 44100.0, 88200, 44100},        // 2 s: a second of silence either side
        {1, 44100.0, 1, 88199},                // one sample is never resampled
        {1000, 44100.0000000001, 1000, 87700}, // a rate within 1e-9 of the analysis rate is left alone
        {384000, 48000.0, 352800, 0},          // 8 s at 48 kHz fills the window from its middle
        {100, 22050.0, 200, 88100},            // upsampled by interpolation
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(placementOf(ramp(c.samples), c.rate), c.firstSampleAt) << c.samples << " at " << c.rate;
        EXPECT_EQ(classifier().monoSignal().size(), c.resampledLength) << c.samples << " at " << c.rate;
    }
}

TEST(LogMelFrontEnd, CropsTheMiddleAndInterpolatesWithTheEndsAligned)
{
    auto& net = classifier();
    net.monoMixdown(ramp(384000));
    net.resampleTo44k1(48000.0);
    const auto& mono = net.monoSignal();
    // With first and last samples aligned, 352799 output gaps cover 383999 input gaps. Output 1000
    // therefore reads input position 1088.44, where the ramp is about 1089.44.
    const double step = 383999.0 / 352799.0;
    EXPECT_FLOAT_EQ(mono.front(), 1.0f);
    EXPECT_FLOAT_EQ(mono.back(), 384000.0f);
    EXPECT_NEAR(mono[1000], 1.0 + 1000 * step, 0.05);
    net.centerCropOrPad();
    EXPECT_EQ(net.analysisWindow().front(), mono[88200]); // samples 88200 .. 264599
    EXPECT_EQ(net.analysisWindow().back(), mono[264599]);

    net.monoMixdown(ramp(176401)); // an odd excess cuts its extra sample from the end
    // The excess of 1 halves to 0, so the window starts at the first sample. No resampling is
    // needed, as the ramp is taken to be at the analysis rate already.
    net.centerCropOrPad();
    EXPECT_EQ(net.analysisWindow().front(), 1.0f);
}

TEST(LogMelFrontEnd, MirrorsTheWindowWithoutRepeatingItsEdges)
{
    auto& net = classifier();
    net.monoMixdown(ramp(NeuralClassifier::windowSamples));
    net.centerCropOrPad();
    // There are 1024 mirrored samples on either side of the 176400. Position 0 reads window sample
    // 1024 and position 1023 reads sample 1; the edge sample itself appears once, at 1024. The far
    // end mirrors likewise, from 177424 to 178447.
    EXPECT_EQ(net.paddedSample(0), 1025.0f);
    EXPECT_EQ(net.paddedSample(1023), 2.0f);
    EXPECT_EQ(net.paddedSample(1024), 1.0f);
    EXPECT_EQ(net.paddedSample(177423), 176400.0f);
    EXPECT_EQ(net.paddedSample(177424), 176399.0f);
    EXPECT_EQ(net.paddedSample(178447), 175376.0f);
}

TEST(LogMelFrontEnd, MelFiltersAreTrianglesPeakingAtOneOnTheirCentreBins)
{
    const auto& basis = classifier().melBasis();
    // The basis is one flat array, band after band, with `numBins` weights to a band.
    const auto at = [&](int band, int bin) {
        return basis[static_cast<size_t>(band * NeuralClassifier::numBins + bin)];
    };
    // Band 0 spans bins 0, 2, 3; the last band 467, 489, 512.
    EXPECT_EQ(at(0, 0), 0.0f);
    // Halfway up the rise from bin 0 to bin 2.
    EXPECT_FLOAT_EQ(at(0, 1), 0.5f);
    EXPECT_EQ(at(0, 2), 1.0f);
    EXPECT_EQ(at(0, 3), 0.0f);
    EXPECT_EQ(at(63, 489), 1.0f);
    // On the falling side: 12 bins before the end at 512, out of the 23 between there and the peak
    // at 489.
    EXPECT_FLOAT_EQ(at(63, 500), 12.0f / 23.0f);
    EXPECT_EQ(at(63, 512), 0.0f);
    // The peak is 1 however wide the band, so filters are not scaled by area. A band with no bin
    // of its own would show a maximum of 0 here.
    for (int band = 0; band < NeuralClassifier::numBands; ++band)
        EXPECT_FLOAT_EQ(*std::max_element(basis.begin() + band * NeuralClassifier::numBins,
                                          basis.begin() + (band + 1) * NeuralClassifier::numBins),
                        1.0f)
            << band;
}

TEST(LogMelFrontEnd, SilentCancellingAndNonFiniteLayersStillGetAnAnswer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // In order: stereo whose channels cancel in the mixdown, plain silence, a channel without
    // samples, no channels at all, and a signal sprinkled with NaNs and infinities.
    const juce::AudioBuffer<float> layers[] = {
        makeSignal(2, 44100, [](int c, int i) { return (c == 0 ? 0.3f : -0.3f) * std::sin(0.01f * i); }),
        makeSignal(1, 44100, [](int, int) { return 0.0f; }),
        makeSignal(1, 0, [](int, int) { return 0.0f; }),
        makeSignal(0, 0, [](int, int) { return 0.0f; }),
        makeSignal(1, 44100, [&](int, int i) { return i % 100 == 0 ? nan : (i % 77 == 0 ? inf : 0.1f); }),
    };
    for (const auto& layer : layers)
    {
        const auto result = classifier().classify(layer, 48000.0);
        EXPECT_GE(result.category, 1);
        EXPECT_LE(result.category, 3);
        for (const float p : result.probabilities)
            EXPECT_TRUE(std::isfinite(p));
    }
    // Silence standardises to an all-zero map: every value equals the mean.
    classifier().classify(layers[0], 44100.0);
    // The map still held the non-finite layer's result until the call above replaced it. A
    // constant map has zero deviation, so the zeros also show that standardising does not divide 0
    // by 0.
    for (const float v : classifier().logMelMap())
        ASSERT_EQ(v, 0.0f);
}

TEST(NeuralLayers, SoftmaxIsStableAndTiesGoToTheLowerClass)
{
    struct Case
    {
        float logits[3];
        float probabilities[3];
        int category;
    };
    // Only differences between logits matter: {2, 2, 1} becomes 1, 1 and e^-1 = 0.368, and 1 /
    // 2.368 = 0.4223. In the row with 1000, a direct exponential would overflow a float and yield
    // NaN, so the largest logit must be taken off first.
    const Case cases[] = {
        {{2, 2, 1}, {0.4223f, 0.4223f, 0.1554f}, 1},
        {{0, 0, 0}, {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}, 1},
        {{1000, 0, 0}, {1, 0, 0}, 1},
        {{0, 1, 1}, {0.1554f, 0.4223f, 0.4223f}, 2},
        {{-5, 0, 3}, {0.000333f, 0.047406f, 0.952260f}, 3},
    };
    for (const auto& c : cases)
    {
        float p[3];
        quelto::neural::softmax3(c.logits, p);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], c.probabilities[i], 1e-4) << c.logits[0] << " " << i;
        // Categories count from 1, one more than the index of the winning probability.
        EXPECT_EQ(quelto::neural::categoryOf(p), c.category);
    }
    const float even[] = {0.4f, 0.4f, 0.2f}, split[] = {0.3f, 0.35f, 0.35f};
    EXPECT_EQ(quelto::neural::categoryOf(even), 1);
    EXPECT_EQ(quelto::neural::categoryOf(split), 2);
}

TEST(NeuralLayers, ConvolutionsPadWithZerosAndPoolingDropsAnOddEdge)
{
    // A 3 x 5 plane of ones under a kernel of ones: each output counts the taps inside the plane.
    const std::vector<float> ones(15, 1.0f), kernel(9, 1.0f);
    // A half shows up as the fraction of every output, so the whole part counts the taps alone: 4
    // at a corner, 6 along an edge, 9 inside.
    const float bias = 0.5f;
    std::vector<float> out(15);
    quelto::neural::conv2d3x3(ones.data(), 1, 3, 5, kernel.data(), &bias, 1, out.data());
    EXPECT_EQ(out[0], 4.5f);  // corner
    EXPECT_EQ(out[2], 6.5f);  // top edge
    EXPECT_EQ(out[7], 9.5f);  // inside
    EXPECT_EQ(out[14], 4.5f); // far corner

    // Stride 2 rounds sizes up, 3 x 5 to 2 x 3, and centres the kernel on rows 0 and 2 and columns
    // 0, 2 and 4. These are all corners or edge positions, hence no 9.5.
    std::vector<float> strided(2 * 3);
    quelto::neural::conv2dStride2(ones.data(), 3, 5, kernel.data(), &bias, 1, strided.data());
    EXPECT_EQ(strided, (std::vector<float>{4.5f, 6.5f, 4.5f, 4.5f, 6.5f, 4.5f}));

    // The first two blocks hold 1, 5, 3, 4 and 2, 0, 7, 1. The fifth column has no partner, so its
    // 9 and 8 are ignored although they are the largest values.
    const std::vector<float> plane{1, 5, 2, 0, 9, 3, 4, 7, 1, 8}; // 2 x 5
    std::vector<float> pooled(2);
    quelto::neural::maxPool2(plane.data(), 1, 2, 5, pooled.data());
    EXPECT_EQ(pooled, (std::vector<float>{5, 7}));
}

TEST(NeuralWeights, TablesAssembleIntoOneContiguousBlock)
{
    uint64_t total = 0;
    for (const auto& part : nnw::kParts)
        total += part.count;
    EXPECT_EQ(total, static_cast<uint64_t>(nnw::kTotalFloats));
    // Both counters run on through the tensors, so a gap, an overlap or a changed order shows up
    // at the first tensor it shifts. Offsets count floats, not bytes.
    int32_t offset = 0, part = 0;
    for (const auto& t : nnw::kTensors)
    {
        EXPECT_EQ(t.offset, offset) << t.name;
        EXPECT_EQ(t.firstPart, part) << t.name;
        uint64_t count = 0;
        for (int p = t.firstPart; p < t.firstPart + t.numParts; ++p)
            count += nnw::kParts[p].count;
        EXPECT_EQ(count, static_cast<uint64_t>(t.count)) << t.name;
        offset += t.count;
        part += t.numParts;
    }
    EXPECT_EQ(std::strlen(NeuralClassifier::modelFingerprint()), 32u);
}

// The trainer wrote these logits for the same formula signals with the same weights.
TEST(NeuralClassifier, MatchesTheTrainersLogits)
{
    // Logits belong to one set of weights; with another set the comparisons below would say
    // nothing about the code, so the test ends here.
    ASSERT_STREQ(NeuralClassifier::modelFingerprint(), quelto::test::kParityFingerprint)
        << "the parity fixture belongs to another weight set";
    const double pi = juce::MathConstants<double>::pi;
    // The three signals take different routes: this one is 2.5 s of stereo at 48 kHz, resampled
    // and then padded; the clicks last 6 s and are cropped to the middle 4; the chord is 3 s and
    // only padded. Their formulas are tied to the stored logits, so neither side can change alone.
    const auto tone = makeSignal(2, 120000, [&](int c, int i) {
        const double t = i / 48000.0;
        const double left = 0.5 * std::sin(2 * pi * 110.0 * t) + 0.2 * std::sin(2 * pi * 220.0 * t);
        return static_cast<float>(c == 0 ? left : 0.5 * left);
    });
    const auto clicks = quelto::test::decayingBursts(6 * 44100, 22050, 44100.0);
    const auto chord = makeSignal(1, 3 * 44100, [&](int, int i) {
        const double t = i / 44100.0;
        double sum = 0;
        for (const double f : {261.63, 329.63, 392.0})
            sum += std::sin(2 * pi * f * t);
        return static_cast<float>(sum * 0.2 * std::exp(-t / 1.5));
    });
    // Matched to `kParityCases` by position, so the order must be tone, clicks, chord.
    const std::pair<const juce::AudioBuffer<float>*, double> signals[] = {
        {&tone, 48000.0}, {&clicks, 44100.0}, {&chord, 44100.0}};
    for (size_t s = 0; s < std::size(signals); ++s)
    {
        const auto& expected = quelto::test::kParityCases[s];
        const auto result = classifier().classify(*signals[s].first, signals[s].second);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(result.logits[static_cast<size_t>(i)], expected.logits[i], 1e-3)
                << expected.signal << " " << i;
        // The map is held to a looser bound: where a band sits at the log floor, the trainer's
        // double-precision transform and ours may fall on either side of it.
        const auto& map = classifier().logMelMap();
        // The map is stored band by band, 345 frames to a band.
        const auto cell = [&](int band, int frame) { return map[static_cast<size_t>(band * 345 + frame)]; };
        double band10 = 0;
        for (int frame = 0; frame < 345; ++frame)
            band10 += cell(10, frame);
        EXPECT_NEAR(cell(0, 0), expected.mapProbes[0], 1e-2) << expected.signal;
        EXPECT_NEAR(cell(31, 172), expected.mapProbes[1], 1e-2) << expected.signal;
        EXPECT_NEAR(cell(63, 344), expected.mapProbes[2], 1e-2) << expected.signal;
        EXPECT_NEAR(band10 / 345, expected.mapProbes[3], 1e-2) << expected.signal;
    }
}

TEST(NeuralClassifier, ClassifiesLayersUpToSixteenSecondsWithoutAllocating)
{
    // A new instance, so its buffers cannot have been enlarged by earlier tests.
    NeuralClassifier fresh;
    for (const double rate : {44100.0, 48000.0, 32000.0})
    {
        // At 48 kHz the layer has 768000 samples before resampling, while at 32 kHz it grows from
        // 512000 to 705600. Storage reserved in advance has to cover both.
        const auto layer = quelto::test::decayingBursts(static_cast<int>(16 * rate), 11025, rate);
        // Discards counts left from before, so that the later call reports this run alone. The
        // layer is built outside the guarded block because creating it allocates.
        quelto::test::takeRealtimeViolations();
        {
            const quelto::test::RealtimeScope analysis;
            fresh.classify(layer, rate);
        }
        EXPECT_EQ(quelto::test::takeRealtimeViolations().allocations, 0) << rate;
    }
}

TEST(PreciseFft, MatchesTheDiscreteFourierTransform)
{
    for (const int order : {1, 5, 11})
    {
        const PreciseFft fft(order);
        const int n = fft.size();
        quelto::test::Lcg noise;
        std::vector<std::complex<double>> data(static_cast<size_t>(n));
        for (auto& v : data)
            v = {noise.next(), noise.next()};
        // The transform works in place, and the direct sum below still needs the input.
        auto transformed = data;
        fft.forward(transformed.data());
        // A direct sum costs n steps per bin, so only bins near the ends and the middle are
        // checked. It has a negative exponent and no 1/n factor, so the forward transform must be
        // unscaled too. The tolerance grows with n, as rounding errors do.
        for (const int k : {0, 1, n / 2 - 1, n - 1})
        {
            std::complex<double> sum;
            for (int i = 0; i < n; ++i)
                sum += data[static_cast<size_t>(i)] *
                       std::polar(1.0, -2.0 * juce::MathConstants<double>::pi * k * i / n);
            EXPECT_NEAR(std::abs(transformed[static_cast<size_t>(k)] - sum), 0.0, 1e-9 * n)
                << order << " " << k;
        }
    }
}
