#include "DSP/units/AutoTuneUnit.h"
#include "DSP/units/DelayUnit.h"
#include "DSP/units/FilterUnit.h"
#include "DSP/units/LagrangeDelayLine.h"
#include "DSP/units/YinPitchDetector.h"

#include "Signals.h"
#include "support/Pitch.h"

#include <gtest/gtest.h>

#include <random>

using namespace quelto::dsp;

namespace
{
constexpr double rate = 48000.0;

// Runs a unit's process(context, flag) over a mono or stereo signal in blocks.
template <typename Unit>
void run(Unit& unit, std::vector<float>& left, std::vector<float>* right, bool flag, int block = 480)
{
    for (size_t start = 0; start < left.size(); start += size_t(block))
    {
        const size_t n = std::min(size_t(block), left.size() - start);
        float* channels[] = {left.data() + start, right ? right->data() + start : nullptr};
        juce::dsp::AudioBlock<float> b(channels, right ? 2 : 1, n);
        unit.process(juce::dsp::ProcessContextReplacing<float>(b), flag);
    }
}

double levelAt(FilterUnit& filter, double hz)
{
    auto x = signals::sine(hz, rate, 24000);
    run(filter, x, nullptr, true);
    return signals::rmsDb(x, 12000, 24000) - signals::rmsDb(signals::sine(hz, rate, 24000), 12000, 24000);
}

// The equal-tempered notes of the 128 MIDI keys, A4 at 440 Hz, as the rack gives them to the tuner.
std::vector<float> midiNoteTable()
{
    std::vector<float> notes;
    for (int n = 0; n < 128; ++n)
        notes.push_back(440.0f * std::exp2((float(n) - 69.0f) / 12.0f));
    return notes;
}

// Runs a mono signal through the tuner in place, in blocks of `block` samples.
void tuneInBlocks(AutoTuneUnit& tune, std::vector<float>& x, int block)
{
    for (size_t start = 0; start < x.size(); start += size_t(block))
    {
        float* ch[] = {x.data() + start};
        juce::dsp::AudioBlock<float> b(ch, 1, std::min(size_t(block), x.size() - start));
        tune.process(juce::dsp::ProcessContextReplacing<float>(b));
    }
}
} // namespace

TEST(FilterUnit, LowPassSitsAtItsCutoffAndBypassesWhenFadedOut)
{
    FilterUnit filter;
    filter.prepare({rate, 480, 1});
    filter.setType(juce::dsp::StateVariableTPTFilterType::lowpass);
    filter.y = 0.9f / 9.9f; // resonance 1
    const double pass = levelAt(filter, 100.0), stop = levelAt(filter, 5000.0);
    EXPECT_NEAR(filter.getCutoff(), 632.46f, 0.1f);
    EXPECT_GT(pass, -4.0);
    EXPECT_LT(stop - pass, -30.0) << "two octaves and more above 632 Hz";
    std::printf("low-pass at x 0.5: 100 Hz %.1f dB, 5 kHz %.1f dB\n", pass, stop);

    // Off: the 10 ms ramp runs out, then the block passes untouched.
    auto x = signals::noise(4800, 0.5f);
    run(filter, x, nullptr, false);
    auto y = signals::noise(4800, 0.5f, 9);
    const auto original = y;
    run(filter, y, nullptr, false);
    EXPECT_EQ(y, original);
}

TEST(FilterUnit, CutoffsStayBelowNyquistAtEveryRate)
{
    for (double sampleRate : {22050.0, 32000.0, 44100.0, 96000.0})
    {
        FilterUnit filter;
        filter.prepare({sampleRate, 300, 2});
        filter.setType(juce::dsp::StateVariableTPTFilterType::lowpass);
        filter.x = 1.0f;
        filter.y = 1.0f;
        filter.driveGain = 20.0f;
        filter.lfoDepth = 1.0f;
        filter.envDepth = 1.0f;
        auto l = signals::noise(int(sampleRate), 0.9f), r = signals::noise(int(sampleRate), 0.9f, 5);
        run(filter, l, &r, true, 300);
        EXPECT_LE(filter.getCutoff(), 0.49 * sampleRate);
        EXPECT_TRUE(signals::allFinite(l) && signals::allFinite(r)) << sampleRate;
        EXPECT_LT(*std::max_element(l.begin(), l.end()), 2.0f) << sampleRate;
    }
}

namespace
{
// Sample index of the first echo of a click (the strongest sample after the click itself).
size_t firstEcho(DelayUnit& delay, int length)
{
    std::vector<float> l(static_cast<size_t>(length), 0.0f), r(static_cast<size_t>(length), 0.0f);
    l[0] = r[0] = 1.0f;
    run(delay, l, &r, true);
    size_t best = 1;
    for (size_t i = 1; i < l.size(); ++i)
        if (std::abs(l[i]) > std::abs(l[best]))
            best = i;
    return best;
}
} // namespace

TEST(DelayUnit, EchoesAtTheSyncedOrFreeTime)
{
    struct Case
    {
        int mode, sync;
        float x;
        double bpm, seconds;
    };
    for (const Case c :
         {Case{0, 3, 0.5f, 120.0, 0.5}, Case{0, 1, 0.5f, 100.0, 0.15}, Case{0, 0, 0.25f, 120.0, 0.5075},
          Case{1, 4, 0.5f, 120.0, 1.0}, Case{0, 3, 0.5f, 0.0, 0.5}, Case{0, 3, 0.5f, -3.0, 0.5},
          Case{1, 2, 0.5f, std::numeric_limits<double>::quiet_NaN(), 0.25}})
    {
        DelayUnit delay;
        delay.prepare({rate, 480, 2});
        delay.mode = c.mode;
        delay.syncIndex = c.sync;
        delay.x = c.x;
        delay.bpm = c.bpm;
        delay.clearPending = true; // start at the wanted time without a glide
        const size_t echo = firstEcho(delay, int(rate * c.seconds) + 4800);
        EXPECT_NEAR(double(echo), rate * c.seconds, 3.0)
            << "mode " << c.mode << " sync " << c.sync << " at " << c.bpm;
    }
}

TEST(DelayUnit, TailPlaysOutWithoutInputAndFeedbackNeverRunsAway)
{
    DelayUnit delay;
    delay.prepare({rate, 480, 2});
    delay.syncIndex = 1;
    delay.clearPending = true;
    auto l = signals::noise(4800, 0.5f), r = l;
    run(delay, l, &r, true);
    std::vector<float> quiet(48000, 0.0f), quietR(48000, 0.0f);
    run(delay, quiet, &quietR, false);
    EXPECT_GT(signals::rmsDb(quiet, 0, 4800), -30.0) << "the tail goes on";
    EXPECT_LT(signals::rmsDb(quiet, 43200, 48000), signals::rmsDb(quiet, 0, 4800) - 20.0) << "and decays";

    // Feedback and level beyond range, with ping-pong and the dub mode's wow.
    for (int mode : {0, 1})
    {
        delay.mode = mode;
        delay.y = 50.0f;
        delay.damping = -3.0f;
        delay.wowDepth = 10.0f;
        delay.pingPong = true;
        auto a = signals::noise(int(rate * 10), 0.5f), b = signals::noise(int(rate * 10), 0.5f, 3);
        run(delay, a, &b, true);
        EXPECT_TRUE(signals::allFinite(a) && signals::allFinite(b));
        EXPECT_LT(signals::rmsDb(a, a.size() - 48000, a.size()), 20.0) << "mode " << mode;
    }

    // Cleared: the next block starts from a silent line.
    delay.clearPending = true;
    std::vector<float> s(4800, 0.0f), t(4800, 0.0f);
    run(delay, s, &t, false);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 0.0f);
}

// The delay line stands in for the framework's own, which the effects were tuned with: it must give the
// same samples for the same calls, across the ring's end, at the shortest and longest delays, with a delay
// held or changed on every read, and with channels that feed each other.
TEST(LagrangeDelayLine, ReadsTheSameSamplesAsTheFrameworksLine)
{
    constexpr int maxDelay = 37;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> reference;
    LagrangeDelayLine line;
    reference.setMaximumDelayInSamples(maxDelay);
    line.setMaximumDelayInSamples(maxDelay);
    reference.prepare({rate, 64, 2});
    line.prepare({rate, 64, 2});
    ASSERT_EQ(line.getMaximumDelayInSamples(), reference.getMaximumDelayInSamples());
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f), anyDelay(0.0f, float(maxDelay));
    const float held[] = {0.0f, 0.5f, 1.0f, 1.25f, 2.0f, 2.75f, 17.5f, float(maxDelay)};
    for (int i = 0; i < 2000; ++i)
    {
        const bool changing = (i / 250) % 2 == 1;
        const float delay = changing ? anyDelay(random) : held[size_t(i / 250) % std::size(held)];
        if (!changing)
        {
            reference.setDelay(delay);
            line.setDelay(delay);
        }
        for (int c = 0; c < 2; ++c)
        {
            if (changing) // a second tap, read without moving on, as a crossfade between taps reads it
            {
                const float other = anyDelay(random);
                ASSERT_EQ(line.popSample(c, other, false), reference.popSample(c, other, false));
            }
            const float expected = changing ? reference.popSample(c, delay) : reference.popSample(c);
            const float got = changing ? line.popSample(c, delay) : line.popSample(c);
            ASSERT_EQ(got, expected) << "sample " << i << ", channel " << c << ", delay " << delay;
            const float in = sample(random) + 0.5f * got;
            reference.pushSample(1 - c, in);
            line.pushSample(1 - c, in);
        }
    }
}

TEST(YinPitchDetector, EstimatesWithinACentAndFindsNothingInNoise)
{
    YinPitchDetector yin;
    yin.prepare(rate);
    for (double hz : {65.0, 110.0, 220.0, 445.0, 900.0})
    {
        for (float v : signals::sine(hz, rate, yin.bufferLength))
            yin.push(v);
        EXPECT_NEAR(signals::cents(yin.calculatePitch(), hz), 0.0, 1.0) << hz;
    }
    for (float v : signals::noise(yin.bufferLength, 0.5f))
        yin.push(v);
    EXPECT_EQ(yin.calculatePitch(), -1.0f);
    for (float v : signals::sine(50.0, rate, yin.bufferLength))
        yin.push(v);
    EXPECT_EQ(yin.calculatePitch(), -1.0f) << "below 60 Hz";
}

TEST(YinPitchDetector, NormalisedDifferencesMatchTheDirectSum)
{
    YinPitchDetector yin;
    yin.prepare(rate);
    auto x = signals::noise(yin.bufferLength, 0.5f, 11);
    const auto tone = signals::sine(180.0, rate, yin.bufferLength);
    for (size_t i = 0; i < x.size(); ++i)
        yin.push(x[i] * 0.3f + tone[i]);
    yin.calculatePitch();
    const int w = yin.maxPeriod;
    double sum = 0.0, worst = 0.0;
    for (int tau = 1; tau < w; ++tau)
    {
        double d = 0.0;
        for (int j = 0; j < w; ++j)
        {
            const double diff = double(yin.windowSample(j)) - yin.windowSample(j + tau);
            d += diff * diff;
        }
        sum += d;
        worst = std::max(worst, std::abs(yin.differences()[size_t(tau)] - d * tau / (sum + 1e-8)));
    }
    EXPECT_LT(worst, 1e-3);
}

// The tests' own pitch reader, by which the tests through the plug-in judge every tone: it finds a tone
// it can see, and gives 0, without reading or writing outside its buffer, when the rate or the length
// leaves it no lag to look at (a device that stopped reports a rate of 0).
TEST(PitchReader, FindsAToneAndGivesZeroWhereNoLagFits)
{
    const auto tone = signals::sine(440.0, rate, 4800);
    EXPECT_NEAR(signals::cents(quelto::test::pitchOf(tone, rate, 60.0), 440.0), 0.0, 1.0);
    struct Case
    {
        const char* what;
        int length;
        double rate, lowestHz;
    };
    for (const auto& c : {Case{"the rate of a stopped device", 4800, 0.0, 60.0},
                          Case{"a rate below the highest pitch looked for", 4800, 1000.0, 60.0},
                          Case{"no lowest pitch", 4800, rate, 0.0},
                          Case{"fewer samples than the longest lag", 700, rate, 60.0}})
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quelto::test::pitchOf(tone.data(), c.length, c.rate, c.lowestHz), 0.0);
    }
}

TEST(AutoTuneUnit, PullsToTheNearestNoteOutsideTheDeadBand)
{
    const auto notes = midiNoteTable();
    struct Case
    {
        double inHz;
        float humanize;
        double outHz;
    };
    for (const Case c : {Case{445.0, 0.0f, 440.0},
                         Case{440.0 * std::exp2(20.0 / 1200.0), 0.5f, 440.0 * std::exp2(20.0 / 1200.0)},
                         Case{440.0 * std::exp2(30.0 / 1200.0), 0.5f, 440.0},
                         Case{220.0 * std::exp2(-45.0 / 1200.0), 1.0f, 220.0 * std::exp2(-45.0 / 1200.0)}})
    {
        AutoTuneUnit tune;
        tune.prepare({rate, 512, 1});
        tune.setNoteTable(notes);
        tune.humanize = c.humanize;
        auto x = signals::sine(c.inHz, rate, int(rate));
        tuneInBlocks(tune, x, 512);
        const double measured = signals::frequency(x, rate, 24000, x.size());
        EXPECT_NEAR(signals::cents(measured, c.outHz), 0.0, 3.0) << c.inHz << " Hz, humanize " << c.humanize;
        std::printf("autotune %.2f Hz (humanize %.1f) -> %.2f Hz\n", c.inHz, c.humanize, measured);
    }
}

// A slow retune glides towards the note over the same time at every host block: the time until a 445 Hz
// tone has come halfway down to 440 Hz.
TEST(AutoTuneUnit, GlidesOverTheSameTimeAtEveryBlockSize)
{
    const auto notes = midiNoteTable();
    struct Case
    {
        double rate;
        int block;
    };
    const Case cases[] = {{48000.0, 480}, {48000.0, 32}, {44100.0, 64}, {44100.0, 100}, {48000.0, 1024}};
    double reference = -1.0;
    for (const auto [sampleRate, block] : cases)
    {
        AutoTuneUnit tune;
        tune.prepare({sampleRate, juce::uint32(block), 1});
        tune.setNoteTable(notes);
        tune.humanize = 0.0f;
        tune.retuneSpeed = 0.05f;
        auto x = signals::sine(445.0, sampleRate, int(1.5 * sampleRate));
        tuneInBlocks(tune, x, block);
        const auto window = size_t(0.02 * sampleRate), hop = size_t(0.005 * sampleRate);
        double halfway = -1.0;
        for (size_t from = size_t(0.05 * sampleRate); from + window <= x.size() && halfway < 0.0; from += hop)
            if (signals::frequency(x, sampleRate, from, from + window) < 442.5)
                halfway = double(from + window / 2) / sampleRate;
        ASSERT_GT(halfway, 0.0) << sampleRate << " Hz, blocks of " << block << ": never halfway";
        std::printf("autotune halfway to the note after %.3f s at %.0f Hz, blocks of %d\n", halfway,
                    sampleRate, block);
        if (reference < 0.0)
            reference = halfway;
        EXPECT_NEAR(halfway, reference, 0.03)
            << sampleRate << " Hz, blocks of " << block; // a block of 1024 either way
    }
}
