/*
 * Checks time stretching, transposition and loop playback by measuring pitch, level, onset times
 * and phase in the output. The local run helper streams one channel through a Stretcher in fixed
 * output blocks and works out how much input each block consumes. playStretched does the same job
 * for a LoopStretcher, which is told a position in the loop instead. A Stretcher is configured
 * once and reset between cases, so that one case leaves no sound in the next. The interpolation
 * tables are tested separately against the kernel they replace.
 */
#include "DSP/stretch/BandlimitedReader.h"
#include "DSP/stretch/LoopStretcher.h"
#include "DSP/stretch/Stretcher.h"

#include "Signals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

using quelto::dsp::BandlimitedReader;
using quelto::dsp::Stretcher;

namespace
{
constexpr double rate = 48000.0;

// Runs `input` through the stretcher in blocks of `block` output samples at `ratio` output per input.
std::vector<float> run(Stretcher& s, const std::vector<float>& input, double ratio, int block = 256)
{
    std::vector<float> out;
    const int outLength = int(input.size() * ratio);
    std::vector<float> piece(static_cast<size_t>(block));
    int64_t consumed = 0;
    for (int done = 0; done + block <= outLength; done += block)
    {
        // The target comes from the total output so far, so rounding errors do not add up. At a
        // ratio of 1.25, blocks of 256 end at input samples 205, 410 and 614, taking 205, 205 and
        // 204 samples.
        const int64_t target = int64_t(std::llround((done + block) / ratio));
        // Near the end the target may round past the input, so it is held to the samples that
        // exist.
        const int count = int(std::min<int64_t>(target, int64_t(input.size())) - consumed);
        const float* in[] = {input.data() + consumed};
        float* o[] = {piece.data()};
        s.process(in, count, o, block);
        consumed += count;
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}
} // namespace

namespace
{
// The largest difference between `read` and the kernel's own weights over every fraction of a sample, the
// last ones before the next sample included, where a table's last row takes over.
template <typename Read>
float worstAgainstKernel(double speed, Read read)
{
    std::vector<float> tabled(BandlimitedReader::maxTaps + 2), direct(BandlimitedReader::maxTaps + 2);
    float worst = 0.0f;
    for (int step = 0; step < 8192; ++step)
    {
        // Probes the middle of each of 8192 steps between samples 100 and 101, so a whole-sample
        // position, where interpolation would be easy, is not among them.
        const double position = 100.0 + (step + 0.5) / 8192.0;
        const int taps = read(position, tabled.data());
        // Weights of different counts cannot be compared one by one. The 1 returned is far beyond
        // the tolerances used below, so the test fails.
        if (taps != BandlimitedReader::directWeights(position, speed, direct.data()))
            return 1.0f;
        for (int i = 0; i < taps; ++i)
            worst = std::max(worst, std::abs(tabled[size_t(i)] - direct[size_t(i)]));
    }
    return worst;
}
} // namespace

// The tables of phases stand in for the kernel itself: the one shared by the speeds up to 1, and one kept
// for a speed above 1 once that speed has held.
TEST(BandlimitedReader, TabledWeightsFollowTheKernelAtEveryFraction)
{
    BandlimitedReader::warmUp();
    for (double speed : {0.5, 1.0})
        EXPECT_LT(worstAgainstKernel(speed,
                                     [&](double position, float* out) {
                                         return BandlimitedReader::weights(position, speed, out);
                                     }),
                  1e-5f)
            << "speed " << speed;

    BandlimitedReader::SpeedTable table;
    // Room for speeds up to 2, which makes 2.0 in the list below the very limit and 2.5 further
    // down too fast.
    table.allocate(2.0);
    for (double speed : {std::exp2(3.0 / 12.0), 1.5, 2.0})
    {
        int calls = 0;
        // The limit of 1000 calls stops the loop if the table never comes to cover the speed; the
        // count checked next would then be wrong.
        for (; !table.covers(speed) && calls < 1000; ++calls)
            table.follow(speed, 33);
        // One call notices the new speed, and the rest fill phases + 1 rows at up to 33 a call.
        // The integer division rounds that number of calls up. The later speeds must cost the same
        // although the table then holds an older one.
        EXPECT_EQ(calls, 1 + (BandlimitedReader::SpeedTable::phases + 33) / 33)
            << "a new speed costs one call, then rows";
        EXPECT_LT(worstAgainstKernel(
                      speed, [&](double position, float* out) { return table.weights(position, out); }),
                  2e-5f)
            << "speed " << speed;
    }
    // A speed that changes from call to call, or one beyond the table's room, is read from the kernel.
    for (int call = 0; call < 100; ++call)
        table.follow(1.2 + 1e-4 * call, 1000);
    // The speed last asked for had no second call in which to hold, so no table may claim it.
    EXPECT_FALSE(table.covers(1.2 + 1e-4 * 99));
    for (int call = 0; call < 100; ++call)
        table.follow(2.5, 1000);
    EXPECT_FALSE(table.covers(2.5));
}

TEST(Stretcher, TransposesSinesWithinFiveCentsAndOneAndAHalfDecibels)
{
    Stretcher s;
    s.configure(1, 1024, 256);
    double worstCents = 0.0, worstDb = 0.0;
    for (double hz : {110.0, 220.0, 440.0, 1000.0, 2000.0})
        for (int semitones : {-24, -12, -7, -1, 0, 3, 12, 24})
        {
            s.reset();
            // Twelve semitones double the frequency, so the list spans a quarter to four times:
            // 110 Hz goes down to 27.5 Hz and 2000 Hz up to 8000 Hz.
            const double factor = std::pow(2.0, semitones / 12.0);
            s.setTransposeFactor(float(factor));
            const auto input = signals::sine(hz, rate, int(rate * 1.5));
            const auto out = run(s, input, 1.0);
            // The first 0.3 s and the last 1000 samples are left out, so the start of the stream
            // and its end do not count.
            const size_t from = size_t(rate * 0.3), to = out.size() - 1000;
            // Five cents are about 0.29 percent, or 1.3 Hz at 440 Hz.
            const double c = signals::cents(signals::frequency(out, rate, from, to), hz * factor);
            const double db = signals::rmsDb(out, from, to) - signals::rmsDb(input, from, to);
            EXPECT_LT(std::abs(c), 5.0) << hz << " Hz, " << semitones << " semitones";
            EXPECT_LT(std::abs(db), 1.5) << hz << " Hz, " << semitones << " semitones";
            worstCents = std::max(worstCents, std::abs(c));
            worstDb = std::max(worstDb, std::abs(db));
        }
    RecordProperty("worstCents", std::to_string(worstCents));
    RecordProperty("worstDb", std::to_string(worstDb));
    std::printf("transpose: worst %.2f cents, %.2f dB\n", worstCents, worstDb);
}

TEST(Stretcher, StretchesTimeWithinThreeCents)
{
    Stretcher s;
    s.configure(1, 2048, 512);
    double worstCents = 0.0, worstDb = 0.0;
    for (double hz : {110.0, 440.0, 2000.0})
        for (double ratio : {0.5, 0.8, 1.25, 2.0})
        {
            s.reset();
            const auto input = signals::sine(hz, rate, int(rate * 1.5));
            const auto out = run(s, input, ratio);
            ASSERT_GE(out.size(), size_t(input.size() * ratio) - 256);
            const size_t from = size_t(rate * 0.3), to = out.size() - 2000;
            const double c = signals::cents(signals::frequency(out, rate, from, to), hz);
            // The level is compared with a different stretch of input, because the output's length
            // varies with the ratio. A steady sine has the same level in both.
            const double db =
                signals::rmsDb(out, from, to) - signals::rmsDb(input, size_t(rate * 0.3), size_t(rate));
            EXPECT_LT(std::abs(c), 3.0) << hz << " Hz at " << ratio;
            EXPECT_LT(std::abs(db), 1.5) << hz << " Hz at " << ratio;
            worstCents = std::max(worstCents, std::abs(c));
            worstDb = std::max(worstDb, std::abs(db));
        }
    std::printf("stretch: worst %.2f cents, %.2f dB\n", worstCents, worstDb);
}

TEST(Stretcher, EqualChannelsStayEqualAndExtremesStayFinite)
{
    Stretcher s;
    s.configure(2, 1024, 256);
    auto noise = signals::sine(330.0, rate, 48000);
    // Adds repeatable noise between -0.15 and 0.15 to the sine, so the input is not purely
    // periodic and still stays below 0.7.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] += 0.3f * float(((i * 2654435761u) >> 8) % 1000) / 1000.0f - 0.15f;
    std::vector<float> left(4096), right(4096);
    float* out[] = {left.data(), right.data()};
    // Both channels read the same buffer, so their outputs can be compared for equality. The
    // pointers do not advance, and each round feeds the same samples again.
    const float* in[] = {noise.data(), noise.data()};
    struct Case
    {
        float transpose;
        int inCount, outCount;
    };
    // Besides the plain case these are the edges: factors of 100 and 0, no input, no output, and
    // thousands of samples against a single one. The buffers of 4096 hold the largest output asked
    // for.
    for (const Case c : {Case{1.0f, 512, 512}, Case{16.0f, 512, 512}, Case{1.0f / 16, 512, 512},
                         Case{100.0f, 4096, 1}, Case{0.0f, 1, 4096}, Case{1.3f, 0, 700}, Case{0.7f, 3000, 0}})
    {
        s.reset();
        s.setTransposeFactor(c.transpose);
        for (int round = 0; round < 6; ++round)
        {
            s.process(in, c.inCount, out, c.outCount);
            for (int i = 0; i < c.outCount; ++i)
            {
                ASSERT_TRUE(std::isfinite(left[size_t(i)])) << c.transpose;
                ASSERT_EQ(left[size_t(i)], right[size_t(i)]);
                ASSERT_LT(std::abs(left[size_t(i)]), 8.0f);
            }
        }
    }
    // A non-finite input sample is dropped rather than kept ringing.
    std::vector<float> poisoned(512, 0.1f);
    poisoned[100] = std::numeric_limits<float>::quiet_NaN();
    const float* bad[] = {poisoned.data(), poisoned.data()};
    s.setTransposeFactor(std::numeric_limits<float>::infinity()); // ignored
    // The NaN arrives again in each of the eight rounds, at sample 100, and no output sample may
    // show it, neither at once nor in a later block.
    for (int round = 0; round < 8; ++round)
    {
        s.process(bad, 512, out, 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE(std::isfinite(left[size_t(i)]));
    }
}

namespace
{
// A sung vowel: 150 Hz with harmonics shaped by one resonance at `formantHz`.
std::vector<float> vowel(double formantHz, int length)
{
    std::vector<float> out(static_cast<size_t>(length), 0.0f);
    for (int h = 1; h * 150.0 < 8000.0; ++h)
    {
        const double f = h * 150.0;
        // The resonance peaks at `formantHz` and falls to half 200 Hz away; the small constant
        // keeps distant harmonics audible. With the peak at 900 Hz that harmonic gets 0.052, its
        // neighbours at 750 and 1050 Hz 0.034.
        const double a = 0.05 / (1.0 + std::pow((f - formantHz) / 200.0, 2.0)) + 0.002;
        // Adding h to the phase shifts the harmonics against each other, so their peaks do not
        // pile up at one instant.
        for (int i = 0; i < length; ++i)
            out[size_t(i)] += float(a * std::sin(2.0 * M_PI * f * i / rate + h));
    }
    return out;
}

// Not divided by the length, so values may be compared only over the same range.
double harmonicLevel(const std::vector<float>& x, double hz, size_t from, size_t to)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        re += x[i] * std::cos(2.0 * M_PI * hz * double(i) / rate);
        im += x[i] * std::sin(2.0 * M_PI * hz * double(i) / rate);
    }
    return std::hypot(re, im);
}

// The harmonic of 150 Hz with the most energy, and the share of energy that lies on harmonics at all.
std::pair<double, double> strongestHarmonic(const std::vector<float>& x, size_t from, size_t to)
{
    double best = 0.0, bestHz = 0.0, onHarmonics = 0.0, between = 0.0;
    for (int h = 1; h * 150.0 < 6000.0; ++h)
    {
        const double a = harmonicLevel(x, h * 150.0, from, to);
        onHarmonics += a * a;
        // Halfway between two harmonics a signal pitched at 150 Hz has next to nothing, so energy
        // found here speaks for a blurred or shifted pitch.
        const double b = harmonicLevel(x, h * 150.0 + 75.0, from, to);
        between += b * b;
        if (a > best)
            best = a, bestHz = h * 150.0;
    }
    return {bestHz, onHarmonics / (onHarmonics + between)};
}
} // namespace

TEST(Stretcher, FormantFactorMovesTheVowelAndKeepsThePitch)
{
    Stretcher s;
    s.configure(1, 1024, 256);
    const auto input = vowel(900.0, int(rate));
    // These 32000 samples are two thirds of a second: 100 whole periods of 150 Hz and 50 of 75 Hz.
    // Harmonics therefore do not leak into each other or into the gaps between them.
    const size_t from = 12000, to = 44000;
    EXPECT_EQ(strongestHarmonic(input, from, to).first, 900.0);
    struct Case
    {
        float formant, transpose;
        double peakHz;
    };
    // Formant factors move the 900 Hz peak to 1800 or 450 Hz while the pitch stays. The last case
    // halves the pitch, and the peak must remain at 900 Hz.
    for (const Case c : {Case{2.0f, 1.0f, 1800.0}, Case{0.5f, 1.0f, 450.0}, Case{1.0f, 0.5f, 900.0}})
    {
        s.reset();
        s.setTransposeFactor(c.transpose);
        s.setFormantFactor(c.formant);
        const auto out = run(s, input, 1.0);
        if (c.transpose == 1.0f)
        {
            const auto [peakHz, harmonicShare] = strongestHarmonic(out, from, to);
            // The distance is in octaves. Around 1800 Hz a tolerance of 0.2 admits 1650, 1800 and
            // 1950 Hz; around 450 Hz no other harmonic fits.
            EXPECT_NEAR(std::log2(peakHz / c.peakHz), 0.0, 0.2) << c.formant << ": peak at " << peakHz;
            std::printf("formant %.1f: peak %.0f Hz, %.3f on harmonics\n", c.formant, peakHz, harmonicShare);
            EXPECT_GT(harmonicShare, 0.9) << "the pitch stays on 150 Hz";
        }
        else
        {
            // An octave down with the formants held: the loudest harmonic of 75 Hz stays near 900 Hz.
            double best = 0.0, bestHz = 0.0;
            for (int h = 1; h * 75.0 < 4000.0; ++h)
                if (const double a = harmonicLevel(out, h * 75.0, from, to); a > best)
                    best = a, bestHz = h * 75.0;
            EXPECT_NEAR(std::log2(bestHz / c.peakHz), 0.0, 0.2) << "peak at " << bestHz;
        }
    }
}

namespace
{
// A loop as riff playback holds it: one bar at 120 beats per minute with a burst on every beat.
struct Loop
{
    static constexpr int length = 96000; // 4 beats at 48 kHz
    static constexpr int beat = 24000;
    std::vector<float> samples = std::vector<float>(size_t(length), 0.0f);

    // The remainder takes the sign of `i`, so the length is added before the second one: -1 reads
    // sample 95999.
    float at(int64_t i) const { return samples[size_t(((i % length) + length) % length)]; }
};

Loop clicks()
{
    Loop loop;
    // Each burst lasts 10 ms, which is 30 whole periods, so it starts and ends near zero without a
    // step.
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 480; ++i)
            loop.samples[size_t(b * Loop::beat + i)] = 0.8f * float(std::sin(2.0 * M_PI * 3000.0 * i / rate));
    return loop;
}

// Decaying noise bursts, as drum hits.
Loop hits()
{
    Loop loop;
    const auto noise = signals::noise(4800, 1.0f);
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 4800; ++i)
            loop.samples[size_t(b * Loop::beat + i)] = float(std::exp(-i / 600.0)) * noise[size_t(i)];
    // The decay has a time constant of 600 samples, 12.5 ms, and has dropped to about 0.0003 when
    // the burst is cut off after 100 ms.
    return loop;
}

Loop tone()
{
    Loop loop;
    loop.samples = signals::sine(440.0, rate, Loop::length); // 880 whole periods: seamless at the wrap
    return loop;
}

// Plays the loop at `bpm` as riff playback does: every block asks for the layer position of the beat.
// `jumpAt` moves the beat by half a beat once, as a phase reset would.
std::vector<float> playStretched(const Loop& loop, double bpm, int blocks, int jumpAt = -1, int block = 512)
{
    quelto::dsp::LoopStretcher player;
    player.configure(1, block);
    const float* channels[] = {loop.samples.data()};
    const quelto::dsp::LoopStretcher::Layer layer{channels, 1, Loop::length, false};
    std::vector<float> out(static_cast<size_t>(block)), played;
    float* outs[] = {out.data()};
    double beats = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        if (b == jumpAt)
            beats += 0.5;
        // A position in the loop's own samples, wrapped after four beats: beat 4.5 asks for sample
        // 12000.
        const double position = std::fmod(beats, 4.0) * Loop::beat;
        player.render(layer, position, bpm / 120.0, 1.0, outs, block);
        played.insert(played.end(), out.begin(), out.end());
        // Must agree with the speed given to render, or the position would look like a jump. At
        // 140 bpm a block moves 0.0249 beats, or 597.3 loop samples, which is 512 * 140 / 120.
        beats += bpm / 60.0 * block / rate;
    }
    return played;
}
} // namespace

namespace
{
// The worst distance in ms between a burst's onset (its first sample above half its peak) and the beat.
double worstOnsetMs(const std::vector<float>& played, const std::vector<double>& beats)
{
    double worst = 0.0;
    for (double beat : beats)
    {
        const auto expected = size_t(beat);
        // Searches 100 ms to both sides of the beat. The check keeps the unsigned subtraction from
        // wrapping at a beat near the start.
        const size_t from = expected > 4800 ? expected - 4800 : 0;
        float peak = 0.0f;
        for (size_t i = from; i < expected + 4800 && i < played.size(); ++i)
            peak = std::max(peak, std::abs(played[i]));
        size_t onset = from;
        // Ends without a bounds check because the peak was found in this same range, so a sample
        // that reaches half of it must come up.
        while (std::abs(played[onset]) < 0.5f * peak)
            ++onset;
        worst = std::max(worst, std::abs(double(onset) - beat) / rate * 1000.0);
    }
    return worst;
}
} // namespace

TEST(Stretcher, PrimedPlaybackKeepsOnsetsOnTheGridAndNoDipAtTheWrap)
{
    for (double bpm : {100.0, 140.0})
    {
        const double beatOut = 60.0 / bpm * rate;
        // Nine beats of output, one more than is checked, so the last burst has room for the
        // search around it.
        const int blocks = int(9 * beatOut / 512);
        std::vector<double> beats;
        for (int b = 0; b < 8; ++b)
            beats.push_back(b * beatOut);
        const double ms = worstOnsetMs(playStretched(clicks(), bpm, blocks), beats);
        EXPECT_LT(ms, 5.0) << bpm << " bpm";
        std::printf("%.0f bpm: onsets within %.2f ms of the grid over two wraps\n", bpm, ms);

        // Half a beat forward at block 100: playback primes again and stays on the moved grid.
        std::vector<double> moved;
        // After the jump the hits fall half a beat earlier. Those up to half a beat past the jump
        // are left out, as are those too near the end to search. At 140 bpm this drops the hit at
        // 51428, just 229 samples after the jump at 51200, and starts with the one at 72000.
        for (int b = 1; b < 9; ++b)
            if (const double t = (b - 0.5) * beatOut; t > 100 * 512 + beatOut / 2 && t < blocks * 512 - 4800)
                moved.push_back(t);
        const double movedMs = worstOnsetMs(playStretched(clicks(), bpm, blocks, 100), moved);
        EXPECT_LT(movedMs, 5.0) << bpm << " bpm after a jump";

        // The energy smeared into the 20 ms before each hit, against the hit's own first 50 ms.
        const auto drums = playStretched(hits(), bpm, blocks);
        double before = 0.0, after = 0.0;
        // Starts at the second hit, since the first has no 20 ms before it.
        for (int b = 1; b < 8; ++b)
        {
            const auto t = size_t(b * beatOut);
            // The mean power times the sample count gives energy, so ranges of different length
            // can be set against each other. The last 96 samples before the beat, 2 ms, are left
            // out so that a slightly early onset does not count as smear.
            before += std::pow(10.0, signals::rmsDb(drums, t - 960, t - 96) / 10.0) * 864;
            after += std::pow(10.0, signals::rmsDb(drums, t, t + 2400) / 10.0) * 2400;
        }
        const double preEcho = 10.0 * std::log10(before / after);
        EXPECT_LT(preEcho, -18.0) << bpm << " bpm";
        std::printf("%.0f bpm: pre-echo %.1f dB\n", bpm, preEcho);

        const auto sustained = playStretched(tone(), bpm, blocks);
        const double steady = signals::rmsDb(sustained, 0, sustained.size());
        double worstDip = 0.0;
        // Windows of 10 ms overlap by half, so a short dip at the edge of one falls well inside
        // another.
        for (size_t i = 0; i + 480 <= sustained.size(); i += 240)
            worstDip = std::max(worstDip, steady - signals::rmsDb(sustained, i, i + 480));
        EXPECT_LT(worstDip, 3.0) << bpm << " bpm";
        std::printf("%.0f bpm: deepest dip %.2f dB, from the first block on\n", bpm, worstDip);
    }
}

TEST(Stretcher, KeepsThePhaseBetweenChannels)
{
    Stretcher s;
    s.configure(2, 2048, 512);
    const int length = int(rate * 1.5);
    std::vector<float> left(static_cast<size_t>(length)), right(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        left[size_t(i)] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * i / rate));
        right[size_t(i)] = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * i / rate + M_PI / 3.0));
    }
    for (double ratio : {0.7, 1.3})
    {
        s.reset();
        std::vector<float> outL, outR, pieceL(256), pieceR(256);
        int64_t consumed = 0;
        // Stopping 4096 output samples early keeps the input target inside the signal, so it needs
        // no clamp as in run.
        for (int done = 0; done + 256 <= int(length * ratio) - 4096; done += 256)
        {
            const int64_t target = std::llround((done + 256) / ratio);
            const float* in[] = {left.data() + consumed, right.data() + consumed};
            float* out[] = {pieceL.data(), pieceR.data()};
            s.process(in, int(target - consumed), out, 256);
            consumed = target;
            outL.insert(outL.end(), pieceL.begin(), pieceL.end());
            outR.insert(outR.end(), pieceR.begin(), pieceR.end());
        }
        auto phaseAt = [&](const std::vector<float>& x) {
            double re = 0.0, im = 0.0;
            for (size_t i = 24000; i < x.size(); ++i)
                re += x[i] * std::cos(2.0 * M_PI * 440.0 * double(i) / rate),
                    im += x[i] * std::sin(2.0 * M_PI * 440.0 * double(i) / rate);
            // For a sine with phase p the sums go as sin p and cos p, so this angle is a quarter
            // turn minus p. A right channel that leads by a third of pi thus gives a difference of
            // minus a third of pi.
            return std::atan2(im, re);
        };
        double difference = phaseAt(outR) - phaseAt(outL);
        // Brings the difference into the range from -pi to pi, since the two angles may lie on
        // opposite sides of the jump in atan2.
        difference = std::remainder(difference, 2.0 * M_PI);
        EXPECT_NEAR(difference, -M_PI / 3.0, 0.05) << "ratio " << ratio;
        EXPECT_NEAR(signals::rmsDb(outR, 24000, outR.size()) - signals::rmsDb(outL, 24000, outL.size()),
                    20.0 * std::log10(0.3 / 0.5), 0.2);
    }
}

// A mono source on a stereo bus is computed once while both channels agree; when they part, every channel
// must go on exactly as if it had been computed all along. The reference parts at its fourth block by a
// signed zero, which changes no arithmetic but ends the shared computation there; the subject parts only
// when its right channel takes a noise of its own.
TEST(Stretcher, ChannelsThatPartGoOnAsIfComputedApart)
{
    constexpr int block = 256, blocks = 160, parting = 90;
    // Arithmetic in 32 bits wraps on purpose, giving the same values from -0.5 to 0.5 for a given
    // seed and index in each run.
    auto noise = [](uint32_t seed, size_t i) {
        return float(((uint32_t(i) + seed) * 2654435761u >> 8) % 2001) / 2000.0f - 0.5f;
    };
    std::vector<float> left(block * blocks), right(block * blocks);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.3f * float(std::sin(0.05 * double(i))) + 0.2f * noise(1, i);
        right[i] = i < size_t(parting * block) ? left[i] : 0.2f * noise(7, i);
    }
    const size_t signedZero = 3 * block + 100;
    // Both channels are zeroed before the reference is copied, so that copy differs from `right`
    // in the sign bit of this one sample.
    left[signedZero] = right[signedZero] = 0.0f;
    auto reference = right;
    reference[signedZero] = -0.0f;

    struct Case
    {
        float transpose, formant;
    };
    for (const Case c : {Case{1.5f, 0.0f}, Case{0.75f, 0.0f}, Case{1.26f, 1.0f}})
    {
        Stretcher subject, apart;
        for (auto* s : {&subject, &apart})
        {
            s->configure(2, 1024, 256);
            s->setTransposeFactor(c.transpose);
            // A formant of 0 in the table means the setter is not called, so two cases run without
            // a formant factor having been set.
            if (c.formant > 0.0f)
                s->setFormantFactor(c.formant);
        }
        std::vector<float> outs[4];
        // Sized before the scope opens, so the test's own buffers do not count as allocations.
        for (auto& o : outs)
            o.resize(block);
        quelto::test::takeRealtimeViolations();
        const quelto::test::RealtimeScope audioThread; // parting copies the state: still no allocation
        for (int b = 0; b < blocks; ++b)
        {
            const float* a[] = {left.data() + b * block, right.data() + b * block};
            const float* r[] = {left.data() + b * block, reference.data() + b * block};
            // The first two buffers take the subject's left and right, the other two those of the
            // stretcher whose channels part early.
            float* oa[] = {outs[0].data(), outs[1].data()};
            float* orr[] = {outs[2].data(), outs[3].data()};
            subject.process(a, block, oa, block);
            apart.process(r, block, orr, block);
            for (int i = 0; i < block; ++i)
            {
                // Bit for bit, before the parting at block 90 as well as after it. A state copied
                // incompletely would show from the parting on.
                ASSERT_EQ(outs[0][size_t(i)], outs[2][size_t(i)]) << c.transpose << ", block " << b;
                ASSERT_EQ(outs[1][size_t(i)], outs[3][size_t(i)]) << c.transpose << ", block " << b;
            }
        }
        EXPECT_FALSE(quelto::test::takeRealtimeViolations().any());
    }
}
