// Block processing must never allocate, free or lock: every path below runs with the guard armed.
#include "engine/BlockProcessor.h"
#include "EngineRig.h"
#include "support/OfflineHost.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

using quelto::test::EngineRig;
using quelto::test::RealtimeScope;
using quelto::test::takeRealtimeViolations;
using quelto::test::varyingBlocks;

namespace
{
void expectClean(const char* what)
{
    const auto seen = takeRealtimeViolations();
    EXPECT_FALSE(seen.any()) << what << ": " << seen.allocations << " allocations, " << seen.frees
                             << " frees, " << seen.locks << " locks";
}

// Everything the engine can do in a block at once: inputs, a riff at another tempo, time-stretched, with
// pump, reverse and a kick layer, metronome, eight-channel outputs, fade-in and the output check.
void loadEverything(EngineRig& rig, double rate)
{
    for (int player : {0, 2})
    {
        rig.activatePlayer(player);
        rig.state.playerInputCodes[size_t(player)][0] = player == 0 ? 0 : 101;
        rig.state.levelRiderEnabled[size_t(player)] = true;
    }
    rig.state.activeTab[2] = 1;
    rig.state.metronomeEnabled = true;
    rig.state.eightChannelMode = true;
    rig.state.fadeInRequest = true;
    rig.state.playbackMode = 1;
    const int length = int(rate * 2.0);
    juce::AudioBuffer<float> kick(1, length), bass(2, length);
    for (int k = 0; k < length; ++k)
    {
        kick.setSample(0, k, k % int(rate / 2) < 500 ? 0.8f : 0.0f);
        bass.setSample(0, k, 0.3f * std::sin(k * 0.01f));
        bass.setSample(1, k, 0.3f * std::cos(k * 0.01f));
    }
    auto riff = quelto::test::makeRiff({kick, bass, bass}, 100.0, 44100.0, 1.0f);
    riff.layerInstrumentCategories = {uint8_t(quelto::InstrumentCategory::Kick),
                                      uint8_t(quelto::InstrumentCategory::Bass)};
    riff.layerDucked = {false, true, false};
    riff.layerReversed = {false, false, true};
    rig.engine->getPlayback().playRiff(riff);
    rig.state.playerSelectedLayers[0] = 0b100;
}
} // namespace

TEST(Realtime, TheGuardSeesWhatItGuardsAgainst)
{
    if (!quelto::test::realtimeGuardWatches())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build";
    takeRealtimeViolations();
    {
        const RealtimeScope watch;
        void* (*volatile allocate)(size_t) = std::malloc; // not to be optimised away
        std::free(allocate(16));
        std::mutex mutex;
        const std::lock_guard<std::mutex> hold(mutex);
    }
    const auto seen = takeRealtimeViolations();
    EXPECT_GE(seen.allocations, 1);
    EXPECT_GE(seen.frees, 1);
    EXPECT_GE(seen.locks, 1);
}

TEST(Realtime, EngineBlocksNeitherAllocateNorLock)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (bool hosted : {true, false})
        {
            SCOPED_TRACE(juce::String(rate) + (hosted ? " hosted" : " standalone, with Link"));
            EngineRig rig(hosted);
            rig.prepare(rate, 512);
            loadEverything(rig, rate);
            if (!hosted)
            {
                rig.engine->toggleLink(true);
                rig.engine->setBpm(128.0);
                rig.state.beatPhaseResetRequest = true;
            }
            rig.state.isPlaying = true;
            takeRealtimeViolations();
            rig.guarded = true;
            rig.stream(int64_t(rate * 3), varyingBlocks(32, 2048),
                       [](int c, int64_t k) { return c < 4 ? 0.1f * float(k % 50) / 50.0f : 0.0f; },
                       hosted ? quelto::test::hostPlaying(120.0, rate)
                              : std::function<HostTransportInfo(int64_t)>{},
                       {});
            expectClean("engine");
        }
}

TEST(Realtime, HostCallbacksNeitherAllocateNorLock)
{
    EngineRig rig(true);
    rig.prepare(48000.0, 512);
    loadEverything(rig, 48000.0);
    quelto::BlockProcessor processor(rig.state, *rig.engine);
    processor.prepare(48000.0, 512, true, 16, 16);
    processor.setLayout(quelto::HostBusLayout::stereoPairs(8), 16, 16);
    juce::AudioBuffer<float> buffer(16, 1024);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    const auto sizes = varyingBlocks(32, 1024);
    takeRealtimeViolations();
    for (int block = 0; block < 300; ++block)
    {
        buffer.setSize(16, sizes(block), false, false, true);
        buffer.clear();
        midi.clear();
        midi.addEvent(juce::MidiMessage::noteOn(1, 36 + block % 16, uint8_t(100)), block % 32);
        midi.addEvent(juce::MidiMessage::noteOff(1, 36 + (block + 8) % 16), 31);
        const RealtimeScope watch;
        processor.process(buffer, midi, quelto::test::hostPlaying(120.0, 48000.0)(block * 512), 512, true);
    }
    expectClean("block processor");
}

// The built plug-in, loaded as a host loads it, stepped through blocks of every size. The framework's host
// and format wrapper each take an uncontended callback lock around the block; the locks of our own block
// processing are counted by the tests above, which run it directly.
TEST(Realtime, ThePluginInAHostNeverAllocates)
{
    if (!quelto::test::realtimeGuardWatches())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build: there is nothing to count";
    quelto::test::OfflineHost host;
    ASSERT_TRUE(host.isLoaded()) << host.getError();
    host.prepare(48000.0, 1024); // a host never exceeds the size it announced
    host.transport.playing = true;
    juce::AudioBuffer<float> buffer(16, 1024);
    juce::MidiBuffer midi;
    const auto sizes = varyingBlocks(32, 1024);
    for (int block = 0; block < 20; ++block) // let the host and the plug-in settle first
    {
        buffer.setSize(16, sizes(block), false, false, true);
        host.processBlock(buffer, midi);
    }
    takeRealtimeViolations();
    for (int block = 0; block < 300; ++block)
    {
        buffer.setSize(16, sizes(block), false, false, true);
        buffer.clear();
        const RealtimeScope watch;
        host.processBlock(buffer, midi);
    }
    const auto seen = takeRealtimeViolations();
    EXPECT_EQ(seen.allocations, 0);
    EXPECT_EQ(seen.frees, 0);
}
