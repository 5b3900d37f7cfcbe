// Objects that other threads replace while the audio thread runs: the drum samples, a player's racks and
// the playing riff. Each old one must outlive every block that can still read it. Under ThreadSanitizer a
// block that reads a freed object, or one that is still being built, is reported as a race.
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <thread>

using quelto::test::EngineRig;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

juce::AudioBuffer<float> tone(int frames, float level)
{
    juce::AudioBuffer<float> buffer(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < frames; ++k)
            buffer.setSample(c, k, level * std::sin(0.05f * float(k)));
    return buffer;
}

quelto::DrumSampleData drumSample(int frames)
{
    quelto::DrumSampleData data;
    data.buffer = tone(frames, 0.5f);
    data.sampleRate = rate;
    data.valid = true;
    return data;
}
} // namespace

TEST(HandOverRace, ReplacedObjectsOutliveTheBlocksThatReadThem)
{
    EngineRig rig;
    rig.prepare(rate, blockSize);
    rig.state.isPlaying = true;
    for (int player : {0, 1})
    {
        rig.activatePlayer(player);
        rig.state.playerInputCodes[size_t(player)][0] = 0;
    }
    auto& drums = rig.engine->getDrumSampler();
    auto& playback = rig.engine->getPlayback();

    std::atomic<bool> running{true};
    std::atomic<int64_t> blocksRun{0};
    std::thread audio([&] {
        while (running.load())
        {
            rig.stream(blockSize, quelto::test::fixedBlocks(blockSize),
                       [](int, int64_t at) { return 0.2f * std::sin(0.01f * float(at)); }, {}, {});
            blocksRun.fetch_add(1);
        }
    });

    constexpr int rounds = 40;
    for (int round = 0; round < rounds; ++round)
    {
        const int pad = round % quelto::numDrumPads;
        drums.loadSampleIntoSlot(pad, drumSample(256 + 32 * (round % 7)));
        drums.trigger(pad, 100);

        rig.state.playerSlotActive[1] = false;
        rig.engine->reclaimPlayerSlot(1); // new racks for the slot
        rig.engine->preparePlayerSlot(1);
        rig.state.playerSlotActive[1] = true;

        playback.playRiff(quelto::test::makeRiff({tone(4800 + round, 0.3f)}, 120.0, rate, 0.25f));
        rig.engine->collectRetired();
        playback.serviceInstallations();
        // Let a few blocks run against each set of replacements.
        const auto seen = blocksRun.load();
        while (blocksRun.load() < seen + 2)
            std::this_thread::yield();
    }
    running = false;
    audio.join();

    rig.engine->collectRetired();
    playback.serviceInstallations();
    EXPECT_EQ(playback.retiredCount(), 0u) << "every replaced copy is freed once no block runs";
    for (int pad = 0; pad < quelto::numDrumPads; ++pad)
        EXPECT_TRUE(drums.isSlotReady(pad)) << "pad " << pad;
}
