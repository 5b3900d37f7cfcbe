#include "engine/BlockProcessor.h"
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using quelto::BlockProcessor;
using quelto::HostBusLayout;
using quelto::test::EngineRig;

namespace
{
// An engine behind the block processor, as a host or the standalone application drives it.
struct ProcessorRig
{
    explicit ProcessorRig(bool hosted, int block = 480, double rate = 48000.0) : rig(hosted)
    {
        rig.prepare(rate, block);
        const int channels = hosted ? 16 : 2;
        processor.prepare(rate, block, hosted, channels, channels);
        processor.setLayout(hosted ? HostBusLayout::stereoPairs(8) : HostBusLayout::stereoPairs(1), channels,
                            channels);
    }

    BlockProcessor::Outcome process(juce::AudioBuffer<float>& buffer, bool primary = true)
    {
        return processor.process(buffer, midi, HostTransportInfo{}, 480, primary);
    }

    EngineRig rig;
    BlockProcessor processor{rig.state, *rig.engine};
    juce::MidiBuffer midi;
};

juce::AudioBuffer<float> constantOn(int channels, int samples, int channel, float value)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    buffer.clear();
    juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), value, samples);
    return buffer;
}
} // namespace

// With eight stereo buses each bus is one channel pair: input bus 3 arrives on channels 6 and 7 and the
// master leaves on bus 0. A host buffer whose buses sit elsewhere is routed all the same.
TEST(BlockProcessor, HostBusesBecomeChannelPairs)
{
    ProcessorRig host(true);
    host.rig.activatePlayer(0);
    host.rig.state.playerInputCodes[0][0] = 103; // stereo 4
    auto buffer = constantOn(16, 480, 6, 0.4f);
    host.process(buffer);
    EXPECT_NEAR(buffer.getSample(0, 100), 0.4f, 1e-6f);
    EXPECT_NEAR(buffer.getSample(1, 100), 0.4f, 1e-6f); // one-sided input heard on both sides
    EXPECT_EQ(buffer.getMagnitude(6, 0, 480), 0.0f);

    // The same host with its buses in reverse order in the buffer.
    HostBusLayout reversed;
    reversed.numInputBuses = reversed.numOutputBuses = 8;
    for (int i = 0; i < 8; ++i)
        reversed.inputChannels[size_t(i)] = reversed.outputChannels[size_t(i)] = {14 - 2 * i, 15 - 2 * i};
    host.processor.setLayout(reversed, 16, 16);
    auto shuffled = constantOn(16, 480, 14 - 6, 0.4f); // bus 3's left channel
    host.process(shuffled);
    EXPECT_NEAR(shuffled.getSample(14, 100), 0.4f, 1e-6f); // bus 0 leaves on channels 14 and 15
    EXPECT_NEAR(shuffled.getSample(15, 100), 0.4f, 1e-6f);
    EXPECT_EQ(shuffled.getMagnitude(0, 0, 480), 0.0f);

    // A mono input bus fills only the first channel of its pair.
    HostBusLayout mono = HostBusLayout::stereoPairs(8);
    mono.inputChannels[1] = {2, -1};
    host.processor.setLayout(mono, 15, 16);
    host.rig.state.playerInputCodes[0][0] = 101; // stereo 2
    host.rig.state.isVstMode = false;            // no spreading: the pair shows what arrived
    host.rig.state.isVstMode = true;
    auto monoBus = constantOn(16, 480, 2, 0.3f);
    monoBus.setSample(3, 5, 0.9f); // not part of any bus
    host.process(monoBus);
    EXPECT_NEAR(monoBus.getSample(0, 100), 0.3f, 1e-6f);
    EXPECT_NEAR(monoBus.getSample(0, 5), 0.3f, 1e-6f);
}

TEST(BlockProcessor, StandaloneStaysSilentUntilAJamIsOpen)
{
    ProcessorRig app(false);
    app.rig.activatePlayer(0);
    app.rig.state.playerInputCodes[0][0] = 0;
    auto buffer = constantOn(2, 480, 0, 0.5f);
    EXPECT_FALSE(app.process(buffer).engineRan);
    EXPECT_EQ(buffer.getMagnitude(0, 480), 0.0f);
    EXPECT_EQ(app.rig.engine->getDrumKickRetro().getTotalWritten(), 0u); // the engine stood still

    app.rig.state.jamActive = true;
    buffer = constantOn(2, 480, 0, 0.5f);
    EXPECT_TRUE(app.process(buffer).engineRan);
    EXPECT_NEAR(buffer.getSample(0, 200), 0.5f, 1e-6f); // processed in place
    EXPECT_EQ(app.rig.state.lastBlockSize.load(), 480);
}

// Drum hits are kept on the histories' clock: it moves once per processed block, and not while silent.
TEST(BlockProcessor, TheDrumHitClockRunsWithTheHistories)
{
    ProcessorRig app(false);
    juce::AudioBuffer<float> buffer(2, 480);
    for (int block = 0; block < 30; ++block)
    {
        app.rig.state.jamActive = block % 3 != 0;
        buffer.clear();
        app.process(buffer);
    }
    EXPECT_EQ(app.rig.engine->getRetroMidi().getCurrentPos(), 20u * 480u);
    EXPECT_EQ(app.rig.engine->getRetroMidi().getCurrentPos(),
              app.rig.engine->getDrumKickRetro().getTotalWritten());
}

// A release cuts the sound off; whatever block size the host or the new device comes back with, the sound
// then rises from silence to full level over 10 ms without a step.
TEST(BlockProcessor, AfterAReleaseTheSoundRisesFromSilenceOverTenMilliseconds)
{
    for (const int block : {32, 100, 480, 1024})
    {
        SCOPED_TRACE(block);
        ProcessorRig host(true, block);
        host.rig.activatePlayer(0);
        host.rig.state.playerInputCodes[0][0] = 0;
        host.rig.state.fadeOutRequest = true;
        constexpr int fadeSamples = 480; // 10 ms at 48 kHz
        std::vector<float> heard;
        while (heard.size() < 2 * fadeSamples)
        {
            auto buffer = constantOn(16, block, 0, 0.5f);
            host.process(buffer);
            heard.insert(heard.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        }
        EXPECT_NEAR(heard[0], 0.0f, 1e-6f);
        EXPECT_NEAR(heard[fadeSamples / 2], 0.25f, 2e-3f);
        float largestStep = 0.0f;
        for (size_t i = 1; i < heard.size(); ++i)
        {
            EXPECT_GE(heard[i], heard[i - 1] - 1e-6f) << i;
            largestStep = std::max(largestStep, std::abs(heard[i] - heard[i - 1]));
        }
        EXPECT_LE(largestStep, 0.5f / fadeSamples + 1e-5f);
        for (size_t i = fadeSamples; i < heard.size(); ++i)
            ASSERT_NEAR(heard[i], 0.5f, 1e-6f) << i; // and full level from then on
    }
}

// About 30 telemetry requests a second, paced by audio: every 1600 samples at 48 kHz.
TEST(BlockProcessor, TelemetryIsPacedByAudioTime)
{
    ProcessorRig host(true);
    std::vector<int> requests;
    juce::AudioBuffer<float> buffer(16, 480);
    for (int block = 0; block < 30; ++block)
    {
        buffer.clear();
        if (host.process(buffer).telemetryDue)
            requests.push_back(block);
    }
    ASSERT_EQ(requests.size(), 9u); // 30 x 480 samples = 14400 = 9 x 1600
    for (size_t i = 1; i < requests.size(); ++i)
    {
        const int gap = requests[i] - requests[i - 1];
        EXPECT_TRUE(gap == 3 || gap == 4) << gap;
    }
    buffer.clear();
    EXPECT_FALSE(host.process(buffer, false).telemetryDue); // never for a secondary instance

    EXPECT_EQ(host.rig.state.hostBufferSize.load(), 480);
    const auto report = host.processor.takeLoadReport();
    EXPECT_GE(report.peakLoad, 0.0);
    EXPECT_EQ(host.processor.takeLoadReport().peakLoad, 0.0); // taken: starts afresh
}
