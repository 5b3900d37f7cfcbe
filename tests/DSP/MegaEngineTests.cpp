#include "DSP/mega/StandaloneFXEngine.h"
#include "DSP/pads/KnobLabels.h"

#include "support/Pitch.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace quelto::dsp;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

struct Bus
{
    StandaloneFXEngine fx;
    juce::AudioBuffer<float> buffer{2, block};
    int64_t sample = 0;
    float level = 0.5f; // of the sine

    Bus() { fx.prepare({rate, juce::uint32(block), 2}); }

    // One block of a 440 Hz sine through the history and the held pads; returns channel 0.
    std::vector<float> step(std::array<int, 4> held, int count, float x = 0.5f, float y = 0.5f)
    {
        render(held, count, x, y);
        return {buffer.getReadPointer(0), buffer.getReadPointer(0) + block};
    }

    // The same without allocating, for the real-time checks.
    void render(std::array<int, 4> held, int count, float x, float y)
    {
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, i,
                                 level * float(std::sin(juce::MathConstants<double>::twoPi * 440.0 *
                                                        double(sample + i) / rate)));
        sample += block;
        juce::dsp::AudioBlock<float> audio(buffer);
        fx.feedHistory(audio);
        juce::dsp::ProcessContextReplacing<float> context(audio);
        std::array<float, 24> xs, ys;
        xs.fill(x);
        ys.fill(y);
        fx.processMega(context, held.data(), count, xs, ys, 0.0f, 0.0f, false);
    }

    bool finite() const
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                if (!std::isfinite(buffer.getSample(c, i)))
                    return false;
        return true;
    }
};

} // namespace

// The pitch pads step up in fourths, fifths and octaves: 440 Hz becomes 587.3, 659.3 and 880 Hz.
TEST(StandaloneFXEngine, PitchStepsTransposeTheBus)
{
    for (auto [semitones, expected] :
         {std::pair{5.0f, 587.33}, std::pair{7.0f, 659.26}, std::pair{12.0f, 880.0}})
    {
        Bus bus;
        bus.fx.setPitchStep(semitones);
        std::vector<float> out;
        for (int b = 0; b < 200; ++b)
        {
            auto chunk = bus.step({-1, -1, -1, -1}, 0);
            if (b >= 100)
                out.insert(out.end(), chunk.begin(), chunk.end());
        }
        EXPECT_NEAR(1200.0 * std::log2(quelto::test::pitchOf(out, rate, 100.0) / expected), 0.0, 5.0)
            << semitones;
    }
}

// Every pad, alone and at the corners of its pad, gives finite output, and pressing and playing allocates
// nothing on the audio thread.
TEST(StandaloneFXEngine, EveryPadStaysFiniteAndAllocatesNothing)
{
    Bus bus;
    for (int b = 0; b < 50; ++b) // some history to read
        bus.step({-1, -1, -1, -1}, 0);
    for (int slot = 0; slot < 24; ++slot)
        for (float corner : {0.0f, 1.0f})
        {
            for (int k = 0; k < 8; ++k)
                bus.fx.slotParameters[size_t(slot)].setKnob(k, corner);
            quelto::test::takeRealtimeViolations();
            {
                const quelto::test::RealtimeScope audioThread;
                bus.fx.triggerSlot(slot, corner);
                bool finite = true;
                for (int b = 0; b < 20; ++b)
                {
                    bus.render({slot, -1, -1, -1}, 1, corner, corner);
                    finite = finite && bus.finite();
                }
                EXPECT_TRUE(finite) << "slot " << slot << " at " << corner;
            }
            const auto violations = quelto::test::takeRealtimeViolations();
            EXPECT_FALSE(violations.any())
                << "slot " << slot << ": " << violations.allocations << " allocations, " << violations.frees
                << " frees, " << violations.locks << " locks";
        }
}

TEST(StandaloneFXEngine, EachPadStartsFromTheLevelItLastSettledOn)
{
    Bus bus;
    EXPECT_FLOAT_EQ(bus.fx.padGain[14], 0.5f);
    for (int b = 0; b < 40; ++b)
        bus.step({9, -1, -1, -1}, 1); // the bit crusher plays and its level is remembered
    const float remembered = bus.fx.padGain[9];
    bus.fx.idle();
    bus.step({9, -1, -1, -1}, 1);
    EXPECT_NEAR(bus.fx.padGain[9], remembered, 0.2f);
}

// The limiter at the end lets go when the pads do: the next pad starts as loud as on a bus that never heard
// the loud one, not under what that pad left behind.
TEST(StandaloneFXEngine, APadPressedAfterALoudOneStartsUnducked)
{
    auto firstPeak = [](Bus& bus) {
        float most = 0.0f;
        for (float s : bus.step({0, -1, -1, -1}, 1))
            most = std::max(most, std::abs(s));
        return most;
    };
    Bus fresh, after;
    after.level = 20.0f; // far over the ceiling, faster than the rider can follow
    for (int b = 0; b < 4; ++b)
        after.step({9, -1, -1, -1}, 1);
    after.fx.idle();
    after.level = 0.5f;
    const float expected = firstPeak(fresh);
    EXPECT_GT(firstPeak(after), 0.7f * expected) << "the first block came out ducked";
}

TEST(KnobLabels, EightLabelsForEverySlotByItsType)
{
    for (int slot : {3, 7, 11, 19, 23, 24, -1})
        EXPECT_EQ(quelto::dsp::knobLabelsForSlot(slot).joinIntoString(""), "") << slot;
    EXPECT_EQ(quelto::dsp::knobLabelsForSlot(21), quelto::dsp::knobLabelsForSlot(22));
    EXPECT_EQ(quelto::dsp::knobLabelsForSlot(0), quelto::dsp::knobLabelsForSlot(1));
    EXPECT_EQ(quelto::dsp::knobLabelsForSlot(20)[2], "Inertia");
    EXPECT_EQ(quelto::dsp::knobLabelsForSlot(14)[3], "Stop Speed");
    for (int slot = 0; slot < 24; ++slot)
        EXPECT_EQ(quelto::dsp::knobLabelsForSlot(slot).size(), 8);
}

// A press arrives on a server thread while the audio thread plays the slot: it reaches the unit at the next
// block. "Lowpass" fades its filter in again from dry; "Delay" starts from a silent line; "Scratch" starts
// its gesture again.
TEST(StandaloneFXEngine, PressesFromAnotherThreadReachTheUnitsConcurrentlyWithPlaying)
{
    FilterUnit filter;
    DelayUnit delay;
    ScratchUnit turntable;
    HistoryBuffer history;
    history.length = int(rate);
    history.left.assign(size_t(history.length), 0.1f);
    history.right = history.left;
    FilterAdapter lowpass(filter, true);
    DelayAdapter echo(delay, 0);
    ScratchAdapter scratch(turntable, history);
    const juce::dsp::ProcessSpec spec{rate, juce::uint32(block), 2};
    for (IMegaEffectProcessor* slot : std::initializer_list<IMegaEffectProcessor*>{&lowpass, &echo, &scratch})
        slot->prepare(spec);
    FXSlotParameters knobs;
    juce::AudioBuffer<float> buffer(2, block);
    juce::AudioBuffer<float> spare(2, block);
    auto play = [&](float level) {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), level, block);
        juce::dsp::AudioBlock<float> audio(buffer);
        juce::dsp::ProcessContextReplacing<float> context(audio);
        lowpass.process(context, 1.0f, 0.0f, knobs); // cutoff at the top: a steady level passes
        echo.process(context, 0.5f, 0.9f, knobs);
        juce::dsp::AudioBlock<float> aside(spare);
        juce::dsp::ProcessContextReplacing<float> scratched(aside);
        scratch.process(scratched, 0.5f, 0.5f, knobs);
    };

    std::atomic<bool> playing{true};
    std::thread audio([&] {
        while (playing)
            play(0.25f);
    });
    for (int press = 0; press < 2000; ++press)
    {
        lowpass.trigger(0.5f);
        echo.trigger(0.5f);
        scratch.trigger(0.5f);
    }
    playing = false;
    audio.join();

    for (int b = 0; b < 400; ++b) // the filter fully in and the line full of the level
        play(0.25f);
    lowpass.trigger(0.5f);
    echo.trigger(0.5f);
    scratch.trigger(0.5f);
    play(0.0f);
    // Silence in: no echo of the level from before the press, and the filter's fade-in is from dry.
    EXPECT_LT(buffer.getMagnitude(0, block), 1e-3f);
    EXPECT_FLOAT_EQ(filter.wetRamp.target, 1.0f);
    EXPECT_TRUE(filter.wetRamp.isMoving());
    EXPECT_DOUBLE_EQ(turntable.time, double(block)); // the gesture started again with this block
}
