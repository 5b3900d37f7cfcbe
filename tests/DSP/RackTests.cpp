/*
 * Runs the input and drum effect racks offline on known signals and checks the sound that comes
 * out. RackFixture ties one player's atomic parameters to an InputFXRack and feeds it block by
 * block; a test sets parameters in the state, runs a signal and measures the returned left
 * channel. A rack keeps its tails, delay lines and fades between runs, so tests use a new one for
 * an independent result and reuse one where the leftovers are what is tested. Effects fade in and
 * out, so steady-state checks measure only the later part of a run.
 */
#include "DSP/racks/DrumFxRack.h"
#include "DSP/racks/InputFXRack.h"

#include "Signals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int player = 2;

// One player's rack on a stereo bus, fed block by block.
struct RackFixture
{
    // Declared before the rack, which is built from it: members are initialised in this order and
    // destroyed in reverse.
    std::unique_ptr<QueltoAudioState> state = std::make_unique<QueltoAudioState>();
    std::unique_ptr<InputFXRack> rack = std::make_unique<InputFXRack>(*state, player);
    int block = 512;

    explicit RackFixture(double sampleRate = rate, int blockSize = 512) : block(blockSize)
    {
        rack->prepare({sampleRate, juce::uint32(blockSize), 2});
    }

    // Runs the signal through in place; both channels carry it.
    void run(std::vector<float>& left, std::vector<float>& right)
    {
        for (size_t start = 0; start < left.size(); start += size_t(block))
        {
            // The last block may be shorter than the prepared size: 48000 samples in blocks of 512
            // end with one of 384.
            const size_t n = std::min(size_t(block), left.size() - start);
            float* channels[] = {left.data() + start, right.data() + start};
            juce::dsp::AudioBlock<float> b(channels, 2, n);
            rack->process(juce::dsp::ProcessContextReplacing<float>(b));
        }
    }

    // Takes its input by value, so the caller's signal stays intact for comparison. It allocates,
    // which is why the allocation test calls the two-channel overload instead.
    std::vector<float> run(std::vector<float> input)
    {
        auto right = input;
        run(input, right);
        return input;
    }

    void allOff()
    {
        // Clears only the flags. The effects fade out during the blocks run afterwards, so output
        // right after this call is not yet dry.
        const size_t p = player;
        for (auto* flag : {&state->pitchShift[p].active, &state->autotune[p].active, &state->choir[p].active,
                           &state->chorus[p].active, &state->reverb[p].active, &state->lowpass[p].active,
                           &state->delay[p].active})
            flag->store(false);
    }
};

} // namespace

TEST(InputFXRack, EachEffectShowsItsDefiningProperty)
{
    // Each scope below builds its own fixture, so no tail or parameter carries over from one
    // effect to the next.
    const size_t p = player;
    {
        RackFixture f;
        f.state->pitchShift[p].active = true;
        for (float semitones : {12.0f, 7.0f, -12.0f})
        {
            // The rack keeps running while the pitch changes; measuring from sample 24000 leaves
            // the transition out. The targets are 880, 659.26 and 220 Hz.
            f.state->pitchShift[p].pitch = semitones;
            f.state->pitchShift[p].formant = semitones; // a sine has no formants of its own to keep
            const auto out = f.run(signals::sine(440.0, rate, 48000));
            const double hz = signals::frequency(out, rate, 24000, 48000);
            EXPECT_NEAR(signals::cents(hz, 440.0 * std::exp2(semitones / 12.0)), 0.0, 5.0) << semitones;
            std::printf("pitch shift %+.0f: %.2f Hz\n", semitones, hz);
        }
    }
    {
        RackFixture f;
        f.state->autotune[p].active = true;
        // 445 Hz lies about 19.6 cents above 440 Hz, so an uncorrected tone fails the 3 cent
        // limit.
        const auto out = f.run(signals::sine(445.0, rate, 48000));
        const double hz = signals::frequency(out, rate, 24000, 48000);
        EXPECT_NEAR(signals::cents(hz, 440.0), 0.0, 3.0);
        std::printf("autotune 445 Hz: %.2f Hz\n", hz);
    }
    {
        RackFixture f;
        f.state->choir[p].active = true;
        f.state->choir[p].mix = 1.0f;
        f.state->choir[p].spread = 0.0f; // both voices in the middle
        const auto out = f.run(signals::sine(440.0, rate, 48000));
        // The intervals are left at their defaults, which must be 3 and 7 semitones: voices at
        // 523.25 and 659.26 Hz. With the mix at 1 the dry 440 Hz must stay under a fifth of the
        // weaker voice.
        const double third = signals::goertzel(out, 440.0 * std::exp2(3.0 / 12.0), rate, 24000, 48000);
        const double fifth = signals::goertzel(out, 440.0 * std::exp2(7.0 / 12.0), rate, 24000, 48000);
        EXPECT_GT(third, 0.05);
        EXPECT_GT(fifth, 0.05);
        EXPECT_LT(signals::goertzel(out, 440.0, rate, 24000, 48000), 0.2 * std::min(third, fifth));
    }
    {
        // The chorus's first stage sweeps its delay at 5 x rate: follow the echo of a click every 10 ms.
        RackFixture f;
        f.state->chorus[p].active = true;
        f.state->chorus[p].mix = 1.0f;
        f.state->chorus[p].rate = 1.0f;
        std::vector<float> clicks(48000, 0.0f);
        for (size_t i = 0; i < clicks.size(); i += 480)
            clicks[i] = 1.0f;
        const auto out = f.run(clicks);
        std::vector<float> lags;
        for (size_t i = 0; i + 480 <= out.size(); i += 480)
        {
            // The search covers samples 24 to 299 after each click, so it skips the click itself
            // and ends before the next one at 480.
            size_t best = i + 24;
            for (size_t j = i + 24; j < i + 300; ++j)
                if (std::abs(out[j]) > std::abs(out[best]))
                    best = j;
            lags.push_back(float(best - i));
        }
        // One lag per 480 samples makes a series of 100 values at 100 Hz, hence the rate passed to
        // goertzel.
        double best = 0.0, bestHz = 0.0;
        double mean = 0.0;
        for (float v : lags)
            mean += v / double(lags.size());
        // Without its mean removed, the constant part of the delay would leak into the lowest
        // frequencies of the scan and could outweigh the sweep.
        for (auto& v : lags)
            v -= float(mean);
        for (double hz = 1.0; hz <= 20.0; hz += 0.25)
            if (const double a = signals::goertzel(lags, hz, 100.0, 0, lags.size()); a > best)
                best = a, bestHz = hz;
        EXPECT_NEAR(bestHz, 5.0, 0.5);
    }
    {
        RackFixture f;
        auto& r = f.state->reverb[p];
        r.active = true;
        // The algorithm number also picks the parameter set, so the mix has to be written to
        // params[1].
        r.algorithm = 1;
        r.params[1].mix = 1.0f;
        auto impulse = std::vector<float>(48000 * 3, 0.0f);
        impulse[0] = 1.0f;
        const auto out = f.run(impulse);
        const double rt = signals::reverberationTime(signals::bandPass(out, 1000.0, rate), rate, 4800);
        // The curve runs from 0.05 s at 0 to 60 s at 1; at 0.6 it gives about 3.78 s. That is
        // longer than the 3 s rendered, so the tail never falls by the full 60 dB within the
        // signal.
        const double expected = 0.05 + 59.95 * (std::pow(10.0, 3.0 * 0.6) - 1.0) / 999.0;
        EXPECT_NEAR(rt / expected, 1.0, 0.2);
        std::printf("rack reverb: %.2f s (set %.2f s)\n", rt, expected);
    }
    {
        RackFixture f;
        f.state->lowpass[p].active = true;
        f.state->lowpass[p].y = 0.9f / 9.9f;
        // Comparing two tones through the same settings cancels any overall gain; the first half
        // of each run is left out while the filter settles.
        const double pass = signals::rmsDb(f.run(signals::sine(100.0, rate, 24000)), 12000, 24000);
        const double stop = signals::rmsDb(f.run(signals::sine(5000.0, rate, 24000)), 12000, 24000);
        EXPECT_LT(stop - pass, -30.0);
    }
    {
        RackFixture f;
        auto& d = f.state->delay[p];
        d.active = true;
        d.sync = 0.6f;      // sync index 3: a quarter note
        f.state->bpm = 0.0; // counts as 120
        std::vector<float> click(48000, 0.0f);
        click[0] = 1.0f;
        const auto out = f.run(click);
        // Starts at 1 to pass over the dry click at 0. A quarter note at 120 BPM is 0.5 s, or
        // 24000 samples.
        size_t echo = 1;
        for (size_t i = 1; i < out.size(); ++i)
            if (std::abs(out[i]) > std::abs(out[echo]))
                echo = i;
        EXPECT_NEAR(double(echo), 24000.0, 3.0);
    }
}

TEST(InputFXRack, AllOffIsBitIdenticalAlsoAfterUseAndOldEchoesNeverReturn)
{
    RackFixture f;
    auto noise = signals::noise(4096, 0.5f);
    // Compares every sample exactly, and before any flag is set, so it also requires all effects
    // to be off by default.
    EXPECT_EQ(f.run(noise), noise);

    const size_t p = player;
    for (auto* flag :
         {&f.state->pitchShift[p].active, &f.state->reverb[p].active, &f.state->lowpass[p].active,
          &f.state->delay[p].active, &f.state->choir[p].active, &f.state->chorus[p].active})
        flag->store(true);
    f.run(signals::noise(48000, 0.5f, 4));
    f.allOff();                            // the last effects go off together, delay among them
    f.run(std::vector<float>(9600, 0.0f)); // the fade-outs run out (50 ms at most)
    EXPECT_EQ(f.run(noise), noise);

    f.state->delay[p].active = true;
    // The input is silent, so any sound here could only be left over from the noise played before
    // the delay was switched off.
    const auto echoes = f.run(std::vector<float>(48000, 0.0f));
    EXPECT_EQ(*std::max_element(echoes.begin(), echoes.end()), 0.0f) << "the line starts empty";
}

TEST(InputFXRack, AnUnknownAlgorithmPlaysTheStandardReverb)
{
    std::vector<std::vector<float>> outs;
    // Both runs need a new rack and the same noise, since the outputs are compared sample by
    // sample.
    for (int algorithm : {0, 99})
    {
        RackFixture f;
        f.state->reverb[player].active = true;
        f.state->reverb[player].algorithm = algorithm;
        f.state->reverb[player].params[0].size = 0.3f; // the Standard set, unlike the others
        outs.push_back(f.run(signals::noise(8192, 0.5f)));
    }
    EXPECT_EQ(outs[0], outs[1]);
}

// The reverbs and the choir fade in and out over the same time at every host block: a fade of one block
// was a click at blocks of 32.
struct FadeCase
{
    double rate;
    int block;
};
// The fade is 480 samples at 48 kHz and 441 at 44.1 kHz. Blocks of 32 divide it exactly into 15,
// those of 64 and 100 end it in mid-block, and those of 512 and 1024 outlast it.
const FadeCase fadeCases[] = {{48000.0, 512}, {48000.0, 32}, {44100.0, 64}, {44100.0, 100}, {48000.0, 1024}};
constexpr double fadeSeconds = 0.01;

// Where, on average, the sound of a fade-out lies: a quarter of the fade for a linear fade of a steady
// sound, by the sound's power.
double centreOfPower(const std::vector<float>& x)
{
    // The power of a linear fade-out goes as (1 - t) squared, whose centre lies at (1/12) / (1/3)
    // = 1/4 of its length: sample 120 for a fade of 480.
    double weighted = 0.0, total = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        weighted += double(i) * x[i] * x[i], total += double(x[i]) * x[i];
    // Silence gives 0 instead of dividing by zero, and so fails the check for a quarter of the
    // fade.
    return total > 0.0 ? weighted / total : 0.0;
}

TEST(InputFXRack, ReverbAndChoirFadeOverTheSameTimeAtEveryBlockSize)
{
    for (const auto [sampleRate, block] : fadeCases)
    {
        const double fade = fadeSeconds * sampleRate;
        const std::string where = std::to_string(int(sampleRate)) + " Hz, blocks of " + std::to_string(block);

        RackFixture f(sampleRate, block);
        f.state->reverb[player].active = true;
        f.run(signals::noise(24000, 0.5f));
        f.state->reverb[player].active = false;
        const auto tail = f.run(std::vector<float>(2048, 0.0f));
        // For a fade of 480 samples this accepts 90 to 150; a fade squeezed into one block of 32
        // would centre near 8.
        EXPECT_NEAR(centreOfPower(tail), fade / 4.0, fade / 16.0) << "reverb, " << where;
        // The extra block allows for a fade that ends in mid-block. The 2048 samples of tail must
        // stay longer than fade plus block, at most 480 + 1024 = 1504 here.
        EXPECT_EQ(*std::max_element(tail.begin() + long(fade) + block, tail.end()), 0.0f)
            << "reverb, " << where << ": then skipped";

        // The choir's voices come in over the fade: the share of the sound that is not the dry tone.
        RackFixture g(sampleRate, block);
        // One second holds 440 whole periods, so the second run continues the first without a jump
        // in phase.
        const auto tone = signals::sine(440.0, sampleRate, int(sampleRate), 0.5f);
        g.run(tone);
        g.state->choir[player].active = true;
        auto mixed = g.run(tone);
        for (size_t i = 0; i < mixed.size(); ++i)
            mixed[i] -= tone[i];
        // A linear fade-in carries 1/12 of the full power over its first half, about 10.8 dB down.
        // Voices that entered at once would show almost no difference, so 4 dB separates the two.
        const double firstHalf = signals::rmsDb(mixed, 0, size_t(fade / 2));
        const double after = signals::rmsDb(mixed, size_t(fade), size_t(2 * fade));
        EXPECT_LT(firstHalf, after - 4.0) << "choir, " << where << ": in at once";
    }
}

TEST(DrumFxRack, FadesOverTheSameTimeAtEveryBlockSize)
{
    for (const auto [sampleRate, block] : fadeCases)
    {
        QueltoAudioState state;
        DrumFxRack rack(state, player);
        rack.prepare({sampleRate, juce::uint32(block), 2});
        juce::AudioBuffer<float> kick(2, block), main(2, block);
        state.drumReverb[player].active = true;
        kick.clear();
        main.clear();
        rack.process(kick, main, block);
        // After a single block the ramp has moved by block over fade: 32 / 480 = 0.067, 64 / 441 =
        // 0.145, and 1 once the block is longer than the fade.
        EXPECT_NEAR(rack.getWetRamp(), std::min(1.0, block / (fadeSeconds * sampleRate)), 1e-4)
            << int(sampleRate) << " Hz, blocks of " << block;
    }
}

TEST(InputFXRack, ExtremeValuesStayFiniteAndSoundReturnsAtEveryRate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const size_t p = player;
    for (double sampleRate : {22050.0, 32000.0, 44100.0, 96000.0})
    {
        // Blocks of 333 do not divide the 4000 samples, so each run ends with a block of only 4.
        RackFixture f(sampleRate, 333);
        auto& s = *f.state;
        // The values go through the same rack one after another, so whatever one leaves in the
        // filters and delay lines meets the next. Zero comes last and stays in the parameters that
        // are not reset below.
        for (float v : {nan, inf, -inf, -1e9f, 1e9f, 0.0f})
        {
            for (auto* x : {&s.pitchShift[p].pitch,
                            &s.pitchShift[p].formant,
                            &s.pitchShift[p].mix,
                            &s.autotune[p].blend,
                            &s.autotune[p].retuneSpeed,
                            &s.autotune[p].humanize,
                            &s.choir[p].mix,
                            &s.choir[p].spread,
                            &s.choir[p].v1Interval,
                            &s.choir[p].v2Interval,
                            &s.chorus[p].mix,
                            &s.chorus[p].rate,
                            &s.delay[p].x,
                            &s.delay[p].y,
                            &s.delay[p].sync,
                            &s.delay[p].damping,
                            &s.delay[p].wow,
                            &s.lowpass[p].x,
                            &s.lowpass[p].y,
                            &s.lowpass[p].drive,
                            &s.lowpass[p].lfoRate,
                            &s.lowpass[p].lfoDepth,
                            &s.reverb[p].params[2].size,
                            &s.reverb[p].params[2].mix,
                            &s.reverb[p].params[2].damping,
                            &s.reverb[p].params[2].width})
                x->store(v);
            // NaN compares false, so it takes -4 along with the negative values and zero; only
            // infinity and 1e9 take 99.
            s.reverb[p].algorithm = v > 0 ? 99 : -4;
            s.bpm = double(v);
            for (auto* flag :
                 {&s.pitchShift[p].active, &s.autotune[p].active, &s.choir[p].active, &s.chorus[p].active,
                  &s.reverb[p].active, &s.lowpass[p].active, &s.delay[p].active})
                flag->store(true);
            const auto out = f.run(signals::noise(4000, 0.8f));
            ASSERT_TRUE(signals::allFinite(out)) << sampleRate << " with " << v;
        }
        // Back to the defaults: the chain sounds again.
        QueltoAudioState fresh;
        // Atomics cannot be assigned from one another, hence the explicit loads.
        s.pitchShift[p].pitch = fresh.pitchShift[p].pitch.load();
        s.pitchShift[p].formant = fresh.pitchShift[p].formant.load();
        s.pitchShift[p].mix = 1.0f;
        s.lowpass[p].x = 0.9f, s.lowpass[p].y = 0.5f, s.lowpass[p].drive = 0.0f, s.lowpass[p].lfoDepth = 0.0f;
        s.delay[p].y = 0.5f, s.delay[p].x = 0.3f;
        s.chorus[p].mix = 0.5f, s.choir[p].mix = 0.5f, s.autotune[p].blend = 1.0f;
        // The extremes went only into params[2], so algorithm 0 finds its own set at the defaults.
        s.reverb[p].algorithm = 0;
        s.bpm = 120.0;
        // Still the same rack: a NaN caught in a feedback path would keep this run from being
        // finite or loud enough.
        const auto out = f.run(signals::noise(int(sampleRate), 0.5f));
        EXPECT_TRUE(signals::allFinite(out));
        EXPECT_GT(signals::rmsDb(out, out.size() / 2, out.size()), -30.0) << sampleRate;
    }
}

TEST(InputFXRack, ProcessAllocatesNothing)
{
    RackFixture f;
    const size_t p = player;
    auto noise = signals::noise(512, 0.5f);
    auto right = noise;
    // Algorithm 2 runs with every flag off and the last 0 switches them on again, so the fades in
    // both directions are covered as well as the changes of algorithm.
    for (int algorithm : {0, 1, 2, 0})
    {
        f.state->reverb[p].algorithm = algorithm;
        for (auto* flag : {&f.state->pitchShift[p].active, &f.state->autotune[p].active,
                           &f.state->choir[p].active, &f.state->chorus[p].active, &f.state->reverb[p].active,
                           &f.state->lowpass[p].active, &f.state->delay[p].active})
            flag->store(algorithm != 2);
        // Discards what the set-up has counted so far. The buffers are made outside the scope for
        // the same reason.
        quelto::test::takeRealtimeViolations();
        {
            const quelto::test::RealtimeScope audioThread;
            for (int i = 0; i < 8; ++i)
                f.run(noise, right);
        }
        EXPECT_EQ(quelto::test::takeRealtimeViolations().allocations, 0) << "algorithm " << algorithm;
    }
}

TEST(DrumFxRack, FadesBothBusesTogetherAndKeepsTheirTailsApart)
{
    QueltoAudioState state;
    DrumFxRack rack(state, player);
    rack.prepare({rate, 512, 2});
    juce::AudioBuffer<float> kick(2, 512), main(2, 512);
    kick.clear();
    main.clear();
    for (int i = 0; i < 512; ++i)
        kick.setSample(0, i, 0.5f), kick.setSample(1, i, 0.5f);
    // A deep copy, needed because the rack works in place on the kick buffer.
    const juce::AudioBuffer<float> original(kick);
    rack.process(kick, main, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(kick.getSample(0, i), original.getSample(0, i)) << "off: untouched";

    state.drumReverb[player].active = true;
    state.drumReverb[player].algorithm = 1;
    auto impulse = [&] {
        kick.clear();
        main.clear();
        kick.setSample(0, 0, 1.0f);
        kick.setSample(1, 0, 1.0f);
    };
    impulse();
    rack.process(kick, main, 512);
    // A block of 512 outlasts the 480 samples of the fade, so one block takes the ramp all the way
    // up, and later all the way down.
    EXPECT_FLOAT_EQ(rack.getWetRamp(), 1.0f);
    float kickTail = 0.0f, mainTail = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        // Clearing both buffers before each block leaves only the reverb tails to measure. The
        // main bus never gets any input, so sound there would have crossed over from the kick.
        kick.clear();
        main.clear();
        rack.process(kick, main, 512);
        kickTail = std::max(kickTail, kick.getMagnitude(0, 512));
        mainTail = std::max(mainTail, main.getMagnitude(0, 512));
    }
    EXPECT_GT(kickTail, 1e-4f);
    EXPECT_LT(mainTail, 1e-6f) << "a kick alone excites only the kick's reverb";

    state.drumReverb[player].active = false;
    rack.process(kick, main, 512);
    EXPECT_FLOAT_EQ(rack.getWetRamp(), 0.0f);
    kick.clear();
    rack.process(kick, main, 512);
    EXPECT_EQ(kick.getMagnitude(0, 512), 0.0f) << "faded out over one block, then skipped";
}
