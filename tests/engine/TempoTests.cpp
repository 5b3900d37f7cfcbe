#include "core/scene/StudioScene.h"
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using quelto::test::EngineRig;
using quelto::test::fixedBlocks;

namespace
{
HostTransportInfo hostAt(double bpm, bool playing, double ppq)
{
    HostTransportInfo info;
    info.hasBpm = info.hasPpqPosition = true;
    info.bpm = bpm;
    info.isPlaying = playing;
    info.ppqPosition = ppq;
    return info;
}

void runBlocks(EngineRig& rig, int blocks, const HostTransportInfo& transport, int n = 512)
{
    rig.stream(int64_t(blocks) * n, fixedBlocks(n), {}, [&](int64_t) { return transport; }, {});
}
} // namespace

// The user's tempo holds for 100 blocks against the host's, then the host's tempo is adopted and counted as
// a snap-back; the beat-synchronised effects follow it.
TEST(Tempo, HostTempoWinsAfterTheUsersCooldown)
{
    EngineRig rig(true);
    rig.prepare(48000.0, 512);
    rig.engine->setBpm(100.0);
    runBlocks(rig, 100, hostAt(120.0, true, 4.0));
    EXPECT_EQ(rig.state.bpm.load(), 100.0);
    EXPECT_EQ(rig.state.hostOverrideCount.load(), 0);
    runBlocks(rig, 1, hostAt(120.0, true, 4.0));
    EXPECT_EQ(rig.state.bpm.load(), 120.0);
    EXPECT_EQ(rig.state.hostOverrideCount.load(), 1);
    EXPECT_EQ(rig.state.tempoSnapBackCount.load(), 1);
    EXPECT_EQ(rig.state.hostOverrideFromBpm.load(), 100.0);
    EXPECT_EQ(rig.state.hostOverrideToBpm.load(), 120.0);
    EXPECT_TRUE(rig.state.tempoAdoptedFlag.load());
    EXPECT_EQ(rig.engine->getEffectTempo().asSet(), 120.0);
    EXPECT_TRUE(rig.state.isPlaying.load());
    EXPECT_NEAR(rig.state.playhead.load(), 4.0 + 512 * 2.0 / 48000.0, 1e-9);

    // A host that agrees with the state is no override and settles a pending user tempo.
    rig.state.userTempoPending = true;
    runBlocks(rig, 5, hostAt(120.0, true, 8.0));
    EXPECT_EQ(rig.state.hostOverrideCount.load(), 1);
    EXPECT_FALSE(rig.state.userTempoPending.load());

    // Stopped at quarter note 17.5: the playhead shows the host's position and nothing advances.
    runBlocks(rig, 3, hostAt(120.0, false, 17.5));
    EXPECT_FALSE(rig.state.isPlaying.load());
    EXPECT_EQ(rig.state.playhead.load(), 17.5);
}

// The own playhead never jumps back: past 128 beats, which no loop of 3, 5, 6 or 7 bars divides, it counts
// on as a host's position does.
TEST(Tempo, OwnPlayheadCountsOnWithoutAJump)
{
    EngineRig rig;
    rig.prepare(48000.0, 512);
    rig.state.isPlaying = true;
    const double perBlock = 512 * 120.0 / 60.0 / 48000.0;
    const int blocksPast128 = int(128.0 / perBlock) + 1;
    rig.run(512 * blocksPast128, fixedBlocks(512));
    EXPECT_NEAR(rig.state.playhead.load(), blocksPast128 * perBlock, 1e-9);

    rig.state.beatPhaseResetRequest = true;
    rig.run(512, fixedBlocks(512));
    EXPECT_NEAR(rig.state.playhead.load(), perBlock, 1e-9);
    EXPECT_FALSE(rig.state.beatPhaseResetRequest.load());

    rig.state.isPlaying = false;
    rig.run(512, fixedBlocks(512));
    EXPECT_NEAR(rig.state.playhead.load(), perBlock, 1e-9);
}

TEST(Tempo, UserTempoReachesTheEffectsAndAskedForLink)
{
    EngineRig rig;
    rig.engine->setBpm(0.0);
    EXPECT_EQ(rig.state.bpm.load(), 0.0);
    EXPECT_EQ(rig.engine->getEffectTempo().asSet(), 0.0);
    EXPECT_EQ(rig.engine->getEffectTempo().positiveBpm(), 120.0);
    EXPECT_TRUE(rig.state.linkTempoRequest.load());
    EXPECT_EQ(rig.state.hostTempoCooldownBlocks.load(), 100);
    rig.engine->setBpm(std::nan(""));
    EXPECT_EQ(rig.state.bpm.load(), 0.0); // a tempo that is no number is refused

    // Before the first prepare there is no session: the request is dropped, not kept.
    rig.prepare(48000.0, 256);
    rig.state.isPlaying = true;
    rig.run(256, fixedBlocks(256)); // a tempo of 0 must not stall or poison the block
    EXPECT_FALSE(rig.state.linkTempoRequest.load());
    EXPECT_EQ(rig.state.playhead.load(), 0.0);
}

// Two instances on one network share their tempo both ways, and a peer's tempo reaches the effects.
TEST(Tempo, LinkPeersShareTheTempoBothWays)
{
    EngineRig first, second;
    for (auto* rig : {&first, &second})
    {
        rig->prepare(48000.0, 256);
        rig->engine->toggleLink(true); // joins at once, on this thread: no block has run
        ASSERT_TRUE(rig->engine->getLinkSession()->isEnabled());
        rig->state.isPlaying = true;
    }
    auto stepUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline)
        {
            first.run(256, fixedBlocks(256));
            second.run(256, fixedBlocks(256));
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(
        stepUntil([&] { return first.state.linkPeers.load() == 1 && second.state.linkPeers.load() == 1; }));

    // The session carries a tempo as a whole number of microseconds per beat.
    auto near = [](double bpm, double wanted) { return std::abs(bpm - wanted) < 0.001; };
    first.engine->setBpm(130.0);
    ASSERT_TRUE(stepUntil([&] { return near(second.state.bpm.load(), 130.0); }));
    EXPECT_TRUE(second.state.tempoAdoptedFlag.load());
    EXPECT_EQ(second.engine->getEffectTempo().asSet(), second.state.bpm.load());

    second.engine->setBpm(90.0);
    ASSERT_TRUE(stepUntil([&] { return near(first.state.bpm.load(), 90.0); }));
    EXPECT_EQ(first.engine->getEffectTempo().positiveBpm(), first.state.bpm.load());
    // One bar grid: the peers agree on the phase within the bar (they may count different bars).
    EXPECT_NEAR(std::remainder(first.state.playhead.load() - second.state.playhead.load(), 4.0), 0.0, 0.05);

    // A beat reset restarts the shared bar in the same block.
    first.state.beatPhaseResetRequest = true;
    first.run(256, fixedBlocks(256));
    EXPECT_NEAR(first.state.playhead.load(), 256 * 90.0 / 60.0 / 48000.0, 1e-3);

    first.engine->toggleLink(false);
    EXPECT_FALSE(first.engine->getLinkSession()->isEnabled());
    EXPECT_EQ(first.state.linkPeers.load(), 0);
}

// The user's tempo and transport requests leave as single OSC datagrams for the local companion.
TEST(Tempo, OscAnnouncementsReachTheLocalPort)
{
    juce::DatagramSocket receiver;
    ASSERT_TRUE(receiver.bindToPort(OscAnnouncer::defaultPort, "127.0.0.1"));
    auto receive = [&] {
        std::vector<uint8_t> bytes(512);
        if (receiver.waitUntilReady(true, 2000) != 1)
            return std::vector<uint8_t>{};
        const int got = receiver.read(bytes.data(), int(bytes.size()), false);
        bytes.resize(size_t(std::max(0, got)));
        return bytes;
    };
    auto padded = [](std::string text) {
        text.push_back('\0');
        while (text.size() % 4 != 0)
            text.push_back('\0');
        return std::vector<uint8_t>(text.begin(), text.end());
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    EngineRig rig;
    rig.engine->setBpm(128.5);
    EXPECT_EQ(receive(), join(join(padded("/quelto/tempo"), padded(",f")), {0x43, 0x00, 0x80, 0x00}));
    rig.engine->requestHostTransport(true);
    EXPECT_EQ(receive(), join(join(padded("/quelto/transport"), padded(",i")), {0, 0, 0, 1}));
    rig.engine->requestHostTransport(false);
    EXPECT_EQ(receive(), join(join(padded("/quelto/transport"), padded(",i")), {0, 0, 0, 0}));
}

TEST(EngineControls, SettersStoreOnlyWhatTheyMayStore)
{
    EngineRig rig;
    auto& state = rig.state;
    rig.engine->setSoftClipperEnabled(false, 0);
    EXPECT_FALSE(state.softClipperEnabled.load());
    rig.engine->setSoftClipperEnabled(false, 3);
    EXPECT_FALSE(state.playerSoftClipperEnabled[2].load());
    for (int outside : {-1, 7})
    {
        rig.engine->setSoftClipperEnabled(true, outside);
        rig.engine->setLevelRiderTarget(3.0f, outside);
    }
    EXPECT_FALSE(state.softClipperEnabled.load());
    for (const auto& target : state.levelRiderTarget)
        EXPECT_EQ(target.load(), -12.0f);
    rig.engine->setPumpDepth(1.5f);
    EXPECT_EQ(state.pumpDepth.load(), 1.0f);
    rig.engine->setPumpDepth(-0.5f);
    EXPECT_EQ(state.pumpDepth.load(), 0.0f);

    rig.engine->setRecordFirstLoopMode(true, 4);
    EXPECT_TRUE(state.isPlaying.load() && state.isRecordFirstLoopMode.load());
    state.isRecordFirstLoopMode = false;
    rig.engine->stopTransportAndClear();
    EXPECT_TRUE(!state.isPlaying.load() && state.isRecordFirstLoopMode.load());
}

TEST(EngineControls, ThemeColoursAreAlwaysOpaque)
{
    EngineRig rig;
    auto& colour = rig.state.themeColor;
    rig.engine->setThemeColor("#57DEE3");
    EXPECT_EQ(colour.load(), 0xFF57DEE3u);
    rig.engine->setThemeColor("#80FF0000");
    EXPECT_EQ(colour.load(), 0xFFFF0000u);
    rig.engine->setThemeColor("57DEE3A"); // no leading #
    rig.engine->setThemeColor("#12345");  // too short
    EXPECT_EQ(colour.load(), 0xFFFF0000u);
    EXPECT_THROW(rig.engine->setThemeColor("#GGGGGG"), std::invalid_argument);
    EXPECT_THROW(rig.engine->setThemeColor("#FFFFFFFFFFFFFFFFFF"), std::out_of_range);
    EXPECT_EQ(colour.load(), 0xFFFF0000u);
}

TEST(EngineControls, ResettingTheHistoriesSilencesWhatWasRecorded)
{
    EngineRig rig;
    rig.prepare(48000.0, 480);
    rig.activatePlayer(0);
    rig.state.playerInputCodes[0][0] = 0;
    rig.state.drumsSounding[0] = true;
    rig.state.drumSlotLastTriggerMs[3] = 1234;
    auto dc = [](int c, int64_t) { return c == 0 ? 0.5f : 0.0f; };
    rig.run(48000 * 4, quelto::test::fixedBlocks(480), dc);
    rig.engine->resetAllRetroBuffers();
    juce::AudioBuffer<float> region;
    rig.engine->getPlayerRetro(0).getAudioRegion(region, 48000 * 4, 0);
    EXPECT_EQ(region.getMagnitude(0, 0, 48000 * 4), 0.0f);
    rig.run(48000, quelto::test::fixedBlocks(480), dc);
    rig.engine->getPlayerRetro(0).getAudioRegion(region, 48000 * 4, 0);
    EXPECT_EQ(region.getMagnitude(0, 0, 48000 * 3), 0.0f); // only the new second is there
    EXPECT_EQ(region.getSample(0, 48000 * 4 - 1), 0.5f);
    EXPECT_FALSE(rig.state.drumsSounding[0].load());
    EXPECT_EQ(rig.state.drumSlotLastTriggerMs[3].load(), 0u);
}

// The setting survives a restart: it is written into the active scene at once (the test's home is scratch).
TEST(EngineControls, AutoSelectIsSavedInTheActiveScene)
{
    EngineRig rig;
    rig.engine->setAutoSelectNewLayers(false);
    EXPECT_FALSE(rig.state.autoSelectNewLayers.load());
    EXPECT_FALSE(quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId()).autoSelectNewLayers);
    rig.engine->setAutoSelectNewLayers(true);
    EXPECT_TRUE(quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId()).autoSelectNewLayers);
}
