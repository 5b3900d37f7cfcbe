#include "DSP/loop/LoopPerformanceFX.h"
#include "DSP/mega/HistoryUnits.h"
#include "DSP/mega/PadUnits.h"
#include "support/Pitch.h"

#include <gtest/gtest.h>

using namespace quelto::dsp;

namespace
{
constexpr double rate = 48000.0;
const juce::dsp::ProcessSpec spec{rate, 512, 2};

struct Stereo
{
    juce::AudioBuffer<float> buffer;
    explicit Stereo(int n, float (*signal)(int) = nullptr) : buffer(2, n)
    {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, i, signal ? signal(i) : 0.0f);
    }
    juce::dsp::AudioBlock<float> block() { return juce::dsp::AudioBlock<float>(buffer); }
};

float sine440(int i)
{
    return 0.5f * std::sin(float(juce::MathConstants<double>::twoPi * 440.0 * i / rate));
}

// Runs `process` over `total` samples of `signal` in blocks of 512, returning channel 0.
template <typename Process>
std::vector<float> run(int total, float (*signal)(int), Process&& process, int offset = 0)
{
    std::vector<float> out;
    for (int done = 0; done < total; done += 512)
    {
        Stereo chunk(512);
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                chunk.buffer.setSample(c, i, signal(offset + done + i));
        auto block = chunk.block();
        process(block);
        out.insert(out.end(), chunk.buffer.getReadPointer(0), chunk.buffer.getReadPointer(0) + 512);
    }
    return out;
}
} // namespace

TEST(LoopPerformanceFX, PassesBitForBitWhileOffAndAfterUse)
{
    LoopPerformanceFX fx;
    fx.prepare(spec);
    auto silent = run(48000, sine440, [&](auto& block) { fx.process(block); });
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ(silent[size_t(i)], sine440(i));
    fx.highPass = true;
    fx.repeatDivision = LoopPerformanceFX::Sixteenth;
    run(
        48000, sine440, [&](auto& block) { fx.process(block); }, 48000);
    fx.highPass = false;
    fx.repeatDivision = LoopPerformanceFX::Off;
    run(
        4096, sine440, [&](auto& block) { fx.process(block); }, 96000); // the ramps run out
    const auto after = run(
        4096, sine440, [&](auto& block) { fx.process(block); }, 100096);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(after[size_t(i)], sine440(100096 + i));
}

TEST(LoopPerformanceFX, RepeatLoopsItsSliceAndLeavesWithoutAClick)
{
    for (auto [division, slice] :
         {std::pair{LoopPerformanceFX::Eighth, 12000}, std::pair{LoopPerformanceFX::Sixteenth, 6000},
          std::pair{LoopPerformanceFX::ThirtySecond, 3000}})
    {
        LoopPerformanceFX fx;
        fx.prepare(spec);
        auto ramp = [](int i) { return float(i % 100000) / 100000.0f; };
        run(48000, +ramp, [&](auto& block) { fx.process(block); });
        fx.repeatDivision = division;
        const auto repeated = run(
            48000, +ramp, [&](auto& block) { fx.process(block); }, 48000);
        for (int i = 2000; i < 2000 + slice; ++i)
            ASSERT_NEAR(repeated[size_t(i)], repeated[size_t(i + slice)], 1e-6f) << slice;

        // Releasing fades back to the live signal from the slice it played, with no jump.
        fx.repeatDivision = LoopPerformanceFX::Off;
        const auto released = run(
            2048, sine440, [&](auto& block) { fx.process(block); }, 96000);
        float largestStep = 0.0f;
        for (size_t i = 1; i < released.size(); ++i)
            largestStep = std::max(largestStep, std::abs(released[i] - released[i - 1]));
        EXPECT_LT(largestStep, 0.06f) << slice;
    }
}

TEST(PadUnits, ResonatorAndGatesKeepTheirPitchesAndSteps)
{
    EXPECT_NEAR(ResonatorUnit::frequencyFor(0.5f), 261.63f, 0.01f);
    EXPECT_NEAR(ResonatorUnit::frequencyFor(0.0f), 65.41f, 0.01f);
    EXPECT_NEAR(ResonatorUnit::frequencyFor(1.0f), 1046.5f, 0.1f);

    // Trance gate row 3 at 120 BPM: steps of 6000 samples, open for 5400 at y = 0, closed level 0.75.
    GateUnit gate;
    gate.prepare(spec);
    gate.x = 0.6f;
    gate.y = 0.0f;
    gate.attack = gate.release = 0.0f; // fastest envelope
    auto ones = [](int) { return 1.0f; };
    const auto gated = run(24000, +ones, [&](auto& block) { gate.process(block); });
    EXPECT_NEAR(gated[3000], 1.0f, 0.01f);  // inside the first step's open part
    EXPECT_NEAR(gated[5900], 0.75f, 0.02f); // after the duty
    EXPECT_NEAR(gated[9000], 0.75f, 0.02f); // the second step is closed

    BitcrushUnit crush;
    crush.prepare(spec);
    crush.x = 0.0f;
    Stereo one(1);
    one.buffer.setSample(0, 0, 0.3f);
    auto block = one.block();
    crush.tone = 0.0f;
    crush.process(block);
    // 2.5 steps: 0.3 becomes 0.4 before the 20 kHz low-pass, which only smooths it.
    EXPECT_GT(one.buffer.getSample(0, 0), 0.1f);
}

// The damping filter inside the resonator's loop adds its own delay; the ring is tuned for it, so every
// note lands on its pitch. (Above C5 the filter damps the ring within a few milliseconds.)
TEST(PadUnits, ResonatorRingsOnItsNoteAcrossTheRange)
{
    for (const double sampleRate : {44100.0, 96000.0})
        for (const float y : {0.0f, 0.5f, 0.75f})
        {
            ResonatorUnit resonator;
            resonator.prepare({sampleRate, 512, 2});
            resonator.x = 1.0f;
            resonator.y = y;
            juce::AudioBuffer<float> ring(2, int(sampleRate));
            ring.clear();
            ring.setSample(0, 0, 1.0f);
            ring.setSample(1, 0, 1.0f);
            for (int start = 0; start < ring.getNumSamples(); start += 512)
            {
                auto block = juce::dsp::AudioBlock<float>(ring).getSubBlock(
                    size_t(start), size_t(std::min(512, ring.getNumSamples() - start)));
                resonator.process(block);
            }
            // After the 50 ms glide from middle C.
            const float* tail = ring.getReadPointer(0) + int(0.06 * sampleRate);
            const double pitch = quelto::test::pitchOf(tail, int(0.1 * sampleRate), sampleRate, 50.0);
            const double expected = ResonatorUnit::frequencyFor(y);
            EXPECT_NEAR(1200.0 * std::log2(pitch / expected), 0.0, 5.0)
                << "y " << y << " at " << sampleRate << " Hz: " << pitch << " Hz";
        }
}

// 40 dB of drive turns a sine into a square no louder than the level: the saturation holds at 1 however
// hard it is driven.
TEST(PadUnits, DistortionAtFullDriveClipsToTheLevel)
{
    DistortUnit distort;
    distort.prepare(spec);
    Stereo tone(4800, sine440);
    auto block = tone.block();
    distort.process(block, 1.0f, 1.0f, 0.0f, 0.0f);
    // A square of height 1 averages 1 in magnitude; the low-pass rounds only its edges.
    double sum = 0.0;
    for (int i = 480; i < 4800; ++i)
        sum += std::abs(tone.buffer.getSample(0, i));
    EXPECT_NEAR(sum / (4800 - 480), 1.0, 0.05);
}

TEST(PadUnits, ExtremeSettingsStayFinite)
{
    ResonatorUnit resonator;
    CombUnit comb;
    FlangerUnit flanger;
    RingModUnit ring;
    DistortUnit distort;
    resonator.prepare(spec);
    comb.prepare(spec);
    flanger.prepare(spec);
    ring.prepare(spec);
    distort.prepare(spec);
    for (float setting : {0.0f, 1.0f})
    {
        resonator.x = resonator.y = comb.x = comb.y = flanger.x = flanger.y = ring.x = ring.y = setting;
        comb.damping = 0.9f * setting;
        ring.setParams(setting, setting, setting);
        const auto out = run(48000, sine440, [&](auto& block) {
            resonator.process(block);
            comb.process(block);
            flanger.process(block);
            ring.process(block);
            distort.process(block, setting, setting, setting, setting);
        });
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(HistoryUnits, ReverseAndStutterPlayWhatWasHeard)
{
    HistoryBuffer history;
    history.length = 96000;
    history.left.assign(96000, 0.0f);
    history.right.assign(96000, 0.0f);
    for (int i = 0; i < 96000; ++i)
        history.left[size_t(i)] = history.right[size_t(i)] = float(i); // sample i was written i samples in
    history.writePos = 0;                                              // full: the newest is 95999

    ReverseUnit reverse;
    reverse.prepare(spec);
    reverse.bars = 0.25f; // one beat at 120 BPM: 24000 samples
    reverse.retrigger = true;
    Stereo out(512);
    auto block = out.block();
    reverse.process(block, history);
    EXPECT_EQ(reverse.capturedLength, 24000);
    EXPECT_FLOAT_EQ(out.buffer.getSample(0, 400), 95999.0f - 401.0f); // newest first, from the second sample

    StutterUnit stutter;
    stutter.prepare(spec);
    stutter.setXY(0.0f, 0.5f); // half-beat slices from the start of the 4 s excerpt
    stutter.retrigger = true;
    std::vector<float> played;
    for (int b = 0; b < 60; ++b)
    {
        Stereo chunk(512);
        auto stutterBlock = chunk.block();
        stutter.process(stutterBlock, StutterUnit::stutter, history);
        played.insert(played.end(), chunk.buffer.getReadPointer(0), chunk.buffer.getReadPointer(0) + 512);
    }
    // Slices of 12000 samples repeat: the same excerpt sample comes back one slice later.
    EXPECT_FLOAT_EQ(played[6000], played[18000]);
    EXPECT_GT(played[6000], 0.0f);
}
