/*
 * Checks the factory sounds on disk by decoding WAV files and measuring their audio. The helper
 * that reads a file feeds its samples and sample rate to two pitch meters: zero crossings for the
 * kick and hat, autocorrelation for the looped patches. The tests share only the constant root
 * folder, so they can run in any order.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
const juce::File factory(QUELTO_FACTORY_SOUNDS);

// An unreadable file gives an empty buffer and leaves the rate untouched, so callers assert on the
// sample count before using either.
juce::AudioBuffer<float> read(const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> audio(int(reader->numChannels), int(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// Frequency from rising zero crossings, interpolated, over [from, to).
double measureFrequency(const float* x, int from, int to, double rate)
{
    // Crossing positions cannot be negative, so -1 marks that none has been found yet.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // A straight line between the two samples places the crossing: -0.25 followed by 0.75
            // puts it a quarter of a sample after i - 1.
            const double at = i - 1 + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    // N crossings enclose N - 1 periods: three at 100, 580 and 1060 at 48 kHz give 2 * 48000 / 960
    // = 100 Hz. With fewer than two there is no period to measure, and the result is 0.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}
// Fundamental from the first strong autocorrelation peak, refined by a parabola: robust to rich spectra.
double measurePeriodicity(const float* x, int from, int to, double rate)
{
    // Limits the search to 40 to 2000 Hz; at 48 kHz that is lags 1200 down to 24.
    const int minLag = int(rate / 2000.0), maxLag = int(rate / 40.0);
    // Each lag sums the same number of products, so the sums can be compared with one another.
    const int span = to - from - maxLag;
    if (span <= 0)
        return 0.0;
    std::vector<double> correlation(size_t(maxLag + 2), 0.0);
    // One extra lag at each end gives the parabola its neighbours at the edges of the search.
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0;
        for (int i = from; i < from + span; ++i)
            sum += double(x[i]) * x[i + lag];
        correlation[size_t(lag)] = sum;
    }
    const double best = *std::max_element(correlation.begin() + minLag, correlation.begin() + maxLag);
    for (int lag = minLag; lag < maxLag; ++lag)
    {
        const double a = correlation[size_t(lag - 1)], b = correlation[size_t(lag)],
                     c = correlation[size_t(lag + 1)];
        // Multiples of the period correlate about as well as the period itself, so taking the
        // overall best could report an octave too low. The first local peak within 5% of the best
        // is taken instead.
        if (b >= 0.95 * best && b >= a && b >= c)
            return rate / (lag + 0.5 * (a - c) / (a - 2.0 * b + c));
    }
    return 0.0;
}
} // namespace

TEST(FactorySounds, EveryDrumFolderHoldsDistinctSounds)
{
    const juce::File drums = factory.getChildFile("drums");
    std::set<juce::String> names;
    // Bare file names go into the set, so the same name in two folders counts once.
    for (const auto& entry : juce::RangedDirectoryIterator(drums, true, "*.wav", juce::File::findFiles))
        names.insert(entry.getFile().getFileName());
    EXPECT_GE(names.size(), 48u);
    // The shaker and clap folders feed two pads each, told apart by name.
    for (auto [folder, fragment, count] :
         {std::tuple{"09_Shakers", "Tamb", 3}, std::tuple{"09_Shakers", "Shaker", 3},
          std::tuple{"03_CP_Clap", "Clap", 3}, std::tuple{"03_CP_Clap", "Snap", 3},
          std::tuple{"01_BD_Kick", "Kick", 9}})
        EXPECT_EQ(drums.getChildFile(folder).getNumberOfChildFiles(juce::File::findFiles,
                                                                   juce::String("*") + fragment + "*"),
                  count)
            << folder << " " << fragment;
}

TEST(FactorySounds, KicksSweepDownAndHatsAreBright)
{
    double rate = 0;
    const auto kick = read(factory.getChildFile("drums/01_BD_Kick/909X Kick.wav"), rate);
    ASSERT_GT(kick.getNumSamples(), 0);
    const float* x = kick.getReadPointer(0);
    // The early window must hold at least two rising crossings, or it measures 0 and the sweep
    // check fails.
    const double early = measureFrequency(x, int(0.005 * rate), int(0.03 * rate), rate);
    const double late = measureFrequency(x, int(0.15 * rate), int(0.35 * rate), rate);
    EXPECT_GT(early, 1.8 * late);
    EXPECT_NEAR(late, 55.0, 6.0);

    // This overwrites the rate, so the kick has to be measured first.
    const auto hat = read(factory.getChildFile("drums/04_CH_Closed_Hat/Amethyst Hat.wav"), rate);
    ASSERT_GT(hat.getNumSamples(), 0);
    // Many zero crossings: energy far above the kick's range.
    EXPECT_GT(measureFrequency(hat.getReadPointer(0), 0, hat.getNumSamples() / 4, rate), 3000.0);
}

TEST(FactorySounds, PatchesAreInTuneAndLoopCleanly)
{
    const juce::File bank = factory.getChildFile("multisamples");
    const auto manifestList = juce::JSON::parse(bank.getChildFile("quelto_bank.json"));
    ASSERT_TRUE(manifestList["patches"].isArray());
    int synths = 0, basses = 0;
    for (const auto& patch : *manifestList["patches"].getArray())
    {
        (patch["target"].toString() == "bass" ? basses : synths)++;
        const auto manifestFile = bank.getChildFile(patch["manifestPath"].toString());
        const auto manifest = juce::JSON::parse(manifestFile);
        // Starting inverted lets the first sample set both ends; a patch without samples keeps 127
        // and 0 and fails the range checks.
        int lowest = 127, highest = 0;
        for (const auto& sample : *manifest["samples"].getArray())
        {
            lowest = std::min(lowest, int(sample["keyZone"]["lokey"]));
            highest = std::max(highest, int(sample["keyZone"]["hikey"]));
            // Only the A at 440 Hz at full velocity is decoded, but the key zones above are
            // gathered from every sample.
            if (int(sample["midiNote"]) != 69 || int(sample["velocity"]) != 127)
                continue;
            double rate = 0;
            const auto audio = read(
                manifestFile.getSiblingFile("Samples").getChildFile(sample["fileName"].toString()), rate);
            ASSERT_GT(audio.getNumSamples(), 0);
            // The loop end is the first sample after the loop, the one that has to equal the loop
            // start.
            const int start = sample["loopStart"], end = sample["loopEnd"];
            const float* x = audio.getReadPointer(0);
            const double hz = measurePeriodicity(x, start, end, rate);
            // The error is in cents, where 441 Hz would be about 3.9 off. A whole-sample lag of
            // 109 at 48 kHz already reads 1.4 cents sharp, so this tolerance depends on the
            // parabola.
            EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 1.0) << patch["patchName"].toString();
            // The loop repeats sample for sample, so its seam is inaudible.
            for (int j = 0; j < 64 && end + j < audio.getNumSamples(); ++j)
                ASSERT_EQ(x[start + j], x[end + j]) << patch["patchName"].toString();
        }
        EXPECT_EQ(lowest, 36);
        EXPECT_EQ(highest, 84);
    }
    EXPECT_GE(synths, 3);
    EXPECT_GE(basses, 2);
}
