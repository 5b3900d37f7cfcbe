#include "EngineRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using quelto::test::EngineRig;
using quelto::test::fixedBlocks;
using quelto::test::varyingBlocks;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

float tone(int64_t sample, double rate, double hz = 220.0, float amplitude = 0.6f)
{
    return amplitude * float(std::sin(2.0 * pi * hz * double(sample) / rate));
}

struct RateAndBlocks
{
    double rate;
    int prepared;
    std::function<int(int)> blocks;
    const char* name;
};

std::vector<RateAndBlocks> rateAndBlockTable()
{
    std::vector<RateAndBlocks> table;
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        table.push_back({rate, 32, fixedBlocks(32), "32"});
        table.push_back({rate, 512, fixedBlocks(33), "33"});
        table.push_back({rate, 512, fixedBlocks(511), "511"});
        table.push_back({rate, 2048, fixedBlocks(2048), "2048"});
        table.push_back({rate, 512, varyingBlocks(32, 2048), "32..2048, in pieces"});
    }
    return table;
}
} // namespace

// A player's input reaches the master at its input gain, in the standalone application and in a host, at
// every rate and block size, with blocks longer than the buses processed in pieces.
TEST(Engine, InputsReachTheMasterAtTheirGain)
{
    for (const auto& row : rateAndBlockTable())
    {
        SCOPED_TRACE(juce::String(row.rate) + " Hz, blocks " + row.name);
        EngineRig standalone;
        standalone.prepare(row.rate, row.prepared);
        standalone.activatePlayer(0);
        standalone.state.playerInputCodes[0][0] = 0; // mono 1
        standalone.state.inputGains[0][0] = 0.5f;
        const auto out = standalone.run(int(row.rate / 4), row.blocks,
                                        [&](int c, int64_t k) { return c == 0 ? tone(k, row.rate) : 0.0f; });
        float worst = 0.0f;
        for (int k = 0; k < out.getNumSamples(); ++k)
            for (int c = 0; c < 2; ++c)
                worst = std::max(worst, std::abs(out.getSample(c, k) - 0.5f * tone(k, row.rate)));
        EXPECT_LT(worst, 1e-6f);
        EXPECT_NEAR(standalone.state.inputLevels[0][0].load(), 0.3f, 0.01f);

        // In a host the inputs are channel pairs: a stereo pair with only its left side playing is heard on
        // both sides, and mono input 2 reads the left of the second pair.
        EngineRig hosted(true);
        hosted.prepare(row.rate, row.prepared);
        hosted.activatePlayer(2);
        hosted.state.playerInputCodes[2][0] = 103; // stereo 4: channels 6 and 7
        hosted.state.playerInputCodes[2][1] = 1;   // mono 2: channel 2
        hosted.state.inputGains[2][1] = 0.25f;
        const auto mixed = hosted.run(int(row.rate / 4), row.blocks, [&](int c, int64_t k) {
            return c == 6 ? tone(k, row.rate) : c == 2 ? tone(k, row.rate, 330.0) : 0.0f;
        });
        worst = 0.0f;
        for (int k = 0; k < mixed.getNumSamples(); ++k)
            for (int c = 0; c < 2; ++c)
                worst = std::max(worst, std::abs(mixed.getSample(c, k) - tone(k, row.rate) -
                                                 0.25f * tone(k, row.rate, 330.0)));
        EXPECT_LT(worst, 1e-6f);
    }
}

TEST(Engine, StandaloneStereoInputStaysOnItsSide)
{
    EngineRig rig;
    rig.prepare(48000.0, 256);
    rig.activatePlayer(0);
    rig.state.playerInputCodes[0][0] = 100; // stereo 1
    const auto out =
        rig.run(4800, fixedBlocks(256), [](int c, int64_t k) { return c == 0 ? tone(k, 48000.0) : 0.0f; });
    EXPECT_NEAR(out.getMagnitude(0, 0, 4800), 0.6f, 1e-3f);
    EXPECT_EQ(out.getMagnitude(1, 0, 4800), 0.0f);
}

// Every history runs on one clock: players' buffers, active or not, count with the drum buses.
TEST(Engine, HistoryClocksStayTogether)
{
    EngineRig rig;
    rig.prepare(48000.0, 512);
    rig.run(10000, varyingBlocks(1, 700)); // no player active: the drum histories still advance
    EXPECT_EQ(rig.engine->getDrumKickRetro().getTotalWritten(), 10000u);
    rig.activatePlayer(1);
    rig.activatePlayer(3);
    rig.run(7777, varyingBlocks(32, 1024));
    const auto clock = rig.engine->getDrumKickRetro().getTotalWritten();
    EXPECT_EQ(clock, 17777u);
    EXPECT_EQ(rig.engine->getDrumMainRetro().getTotalWritten(), clock);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rig.engine->getPlayerRetro(i).getTotalWritten(), clock) << i;
    EXPECT_EQ(rig.engine->getPlayerRetro(1).getValidFrom(), 10000u); // history starts when the slot did
}

TEST(Engine, RecordingSourceFollowsTheTab)
{
    EngineRig rig;
    rig.prepare(48000.0, 480);
    rig.activatePlayer(0);
    rig.state.playerInputCodes[0][0] = 0;
    auto input = [](int c, int64_t k) { return c == 0 ? tone(k, 48000.0) : 0.0f; };
    juce::AudioBuffer<float> recorded;

    rig.state.activeTab[0] = 2; // Mod, last touch not a pad: records silence but is still monitored
    const auto monitored = rig.run(4800, fixedBlocks(480), input);
    rig.engine->getPlayerRetro(0).getAudioRegion(recorded, 4800, 0);
    EXPECT_EQ(recorded.getMagnitude(0, 0, 4800), 0.0f);
    EXPECT_GT(monitored.getMagnitude(0, 0, 4800), 0.5f);

    rig.state.activeTab[0] = 0; // Mic
    rig.run(4800, fixedBlocks(480), input);
    rig.engine->getPlayerRetro(0).getAudioRegion(recorded, 4800, 0);
    EXPECT_NEAR(recorded.getMagnitude(0, 0, 4800), 0.6f, 1e-3f);

    rig.state.activeTab[0] = 1; // FX: records the (empty) effects bus and is not monitored
    const auto fxTab = rig.run(4800, fixedBlocks(480), input);
    EXPECT_EQ(fxTab.getMagnitude(0, 0, 4800), 0.0f);
}

// The metronome clicks on every beat, the first of them too, at the sample the beat falls on, whatever the
// block size; the first beat of each bar is higher and louder.
TEST(Engine, ClickMeasuresAsSpecified)
{
    struct Row
    {
        double rate;
        std::function<int(int)> blocks;
        const char* name;
    };
    const Row rows[] = {{48000.0, fixedBlocks(480), "480: beats on block edges"},
                        {44100.0, fixedBlocks(441), "441"},
                        {96000.0, varyingBlocks(32, 2048), "varying"},
                        {48000.0, fixedBlocks(37), "37"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(juce::String(row.rate) + " " + row.name);
        EngineRig rig;
        rig.prepare(row.rate, 1024);
        rig.state.metronomeEnabled = true;
        rig.state.isPlaying = true;
        const int total = int(row.rate * 4.2); // beats 0..8 at 120 BPM
        const auto out = rig.run(total, row.blocks);
        const int clickLength = int(row.rate * 0.05);
        for (int beat = 0; beat <= 8; ++beat)
        {
            SCOPED_TRACE(beat);
            const int expected = int(std::llround(beat * row.rate / 2.0));
            int onset = -1;
            for (int k = std::max(0, expected - 3); k < expected + 3 && onset < 0; ++k)
                if (out.getSample(0, k) != 0.0f)
                    onset = k;
            ASSERT_GE(onset, 0);
            EXPECT_LE(std::abs(onset - expected), 1);
            if (expected > 0)
            {
                EXPECT_EQ(out.getMagnitude(0, expected - 100, 90), 0.0f);
            }

            const bool accent = beat % 4 == 0;
            EXPECT_NEAR(out.getMagnitude(0, onset, clickLength), accent ? 0.5f : 0.25f, 0.01f);
            EXPECT_EQ(out.getMagnitude(0, onset + clickLength, 50), 0.0f); // 50 ms and done
            EXPECT_GT(std::abs(out.getSample(0, onset + clickLength - 120)), 0.0f);
            int crossings = 0;
            for (int k = onset + 1; k < onset + clickLength - 100; ++k)
                crossings += (out.getSample(0, k - 1) < 0.0f) != (out.getSample(0, k) < 0.0f);
            const double hz = crossings / 2.0 / ((clickLength - 101) / row.rate);
            EXPECT_NEAR(hz, accent ? 1122.46 : 1000.0, 25.0);
        }
    }
}

// A touched fader pulled down acts at once and rises again at 0.2 a second; under normalisation an
// untouched layer falls at 0.5 a second: at every rate and block size.
TEST(Engine, TouchedFadersAndAutomaticLevelling)
{
    for (const auto& row : rateAndBlockTable())
    {
        EngineRig rig;
        rig.prepare(row.rate, row.prepared);
        const auto samples = [&](double seconds) { return int(std::lround(seconds * row.rate)); };
        auto& playback = rig.engine->getPlayback();
        const auto applied = [&] { return playback.appliedVolumes[0].load(); };
        playback.mixerVolumeTouched[0] = true;
        playback.mixerVolumes[0] = 0.5f;
        rig.run(samples(0.01), row.blocks);
        EXPECT_FLOAT_EQ(applied(), 0.5f) << row.rate << " Hz, blocks of " << row.name << ": at once";
        playback.mixerVolumes[0] = 1.0f;
        rig.run(samples(1.25), row.blocks);
        EXPECT_NEAR(applied(), 0.75f, 0.005f) << row.rate << " Hz, blocks of " << row.name;
        rig.run(samples(1.3), row.blocks);
        EXPECT_FLOAT_EQ(applied(), 1.0f) << row.rate << " Hz, blocks of " << row.name;

        // A riff twice as loud as full scale: the untouched layer falls until the riff buses are back at
        // full scale. The riff's own fader settings come with it: untouched, at 1.
        juce::AudioBuffer<float> loud(2, samples(2.0));
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(loud.getWritePointer(c), 2.0f, loud.getNumSamples());
        playback.playRiff(quelto::test::makeRiff({loud}, 120.0, row.rate, 1.0f));
        rig.state.isPlaying = true;
        rig.state.softClipperEnabled = false;
        rig.run(samples(0.5), row.blocks);
        EXPECT_NEAR(applied(), 0.75f, 0.01f) << row.rate << " Hz, blocks of " << row.name;
        rig.run(samples(1.0), row.blocks);
        EXPECT_NEAR(applied(), std::sqrt(0.5f), 0.01f) // 2 x gain x gain = 1
            << row.rate << " Hz, blocks of " << row.name;
    }
}

TEST(Engine, FadeInTakesFiveSeconds)
{
    EngineRig rig;
    rig.prepare(48000.0, 480);
    rig.activatePlayer(0);
    rig.state.playerInputCodes[0][0] = 0;
    auto dc = [](int c, int64_t) { return c == 0 ? 0.5f : 0.0f; };
    rig.state.fadeInRequest = true;
    auto out = rig.run(480, fixedBlocks(480), dc);
    EXPECT_EQ(out.getSample(0, 0), 0.0f);
    EXPECT_TRUE(rig.state.showFadeToast.load());
    rig.run(480 * 249, fixedBlocks(480), dc);
    EXPECT_NEAR(rig.state.fadeMultiplier.load(), 0.5f, 1e-4f);
    rig.run(480 * 250, fixedBlocks(480), dc);
    EXPECT_FALSE(rig.state.fadeGateClosed.load());
    EXPECT_FALSE(rig.state.showFadeToast.load());
    out = rig.run(480, fixedBlocks(480), dc);
    EXPECT_EQ(out.getSample(0, 100), 0.5f);

    rig.state.fadeGateClosed = true; // closed without a fade running: silence
    out = rig.run(480, fixedBlocks(480), dc);
    EXPECT_EQ(out.getMagnitude(0, 480), 0.0f);
}

// Two instances that take turns on one audio thread are both guarded against invalid output.
TEST(Engine, EveryInstanceChecksItsOutput)
{
    EngineRig first, second;
    for (auto* rig : {&first, &second})
    {
        rig->prepare(48000.0, 64);
        rig->activatePlayer(0);
        rig->state.playerInputCodes[0][0] = 0;
        rig->state.playerSoftClipperEnabled[0] = false;
        rig->state.softClipperEnabled = false;
    }
    auto invalid = [](int c, int64_t k) { return c == 0 && k % 7 == 3 ? std::nanf("") : 0.1f; };
    juce::AudioBuffer<float> last;
    for (int block = 0; block < 100; ++block)
        for (auto* rig : {&first, &second})
            last = rig->run(64, fixedBlocks(64), invalid);
    EXPECT_TRUE(first.state.masterNaNDetected.load());
    EXPECT_TRUE(second.state.masterNaNDetected.load());
    EXPECT_EQ(last.getMagnitude(0, 64), 0.0f); // the checked block is silenced whole
}

// Leaving eight-channel mode silences the layer outputs instead of repeating their last block.
TEST(Engine, LeavingEightChannelModeSilencesTheLayerOutputs)
{
    EngineRig rig(true);
    rig.prepare(48000.0, 256);
    juce::AudioBuffer<float> layer(2, 24000);
    for (int k = 0; k < 24000; ++k)
        layer.setSample(0, k, 0.3f), layer.setSample(1, k, -0.3f);
    auto& playback = rig.engine->getPlayback();
    playback.playRiff(quelto::test::makeRiff({layer, layer}, 120.0, 48000.0, 0.25f));
    rig.state.eightChannelMode = true;
    auto playing = quelto::test::hostPlaying(120.0, 48000.0);
    auto out = rig.run(2048, fixedBlocks(256), {}, playing);
    EXPECT_NEAR(out.getSample(2, 2000), 0.3f, 1e-6f);  // layer 0 on pair 2-3
    EXPECT_NEAR(out.getSample(5, 2000), -0.3f, 1e-6f); // layer 1 on pair 4-5
    rig.state.eightChannelMode = false;
    out = rig.run(1024, fixedBlocks(256), {}, playing);
    for (int c = 2; c < rig.channels; ++c)
        EXPECT_EQ(out.getMagnitude(c, 0, 1024), 0.0f) << c;
    EXPECT_NEAR(out.getSample(0, 500), 0.6f, 1e-6f);
}

// Layers placed by the host's position stay on the sample after ten minutes, at every rate, with odd and
// varying blocks, and so do layers that follow the engine's own playhead.
TEST(Engine, RiffStaysInPhaseForTenMinutes)
{
    constexpr double bpm = 120.0;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (bool hosted : {true, false})
        {
            SCOPED_TRACE(juce::String(rate) + (hosted ? " hosted" : " own playhead"));
            EngineRig rig(hosted);
            rig.prepare(rate, 512);
            const int loop = int(rate * 2.0); // one bar at 120 BPM
            juce::AudioBuffer<float> layer(1, loop);
            layer.clear();
            layer.setSample(0, 0, 0.5f);
            rig.engine->getPlayback().playRiff(quelto::test::makeRiff({layer}, bpm, rate, 1.0f));
            rig.state.isPlaying = true;
            const int64_t tenMinutes = int64_t(rate * 600.0);
            int64_t lastImpulse = -1;
            float lastHeight = 0.0f;
            int misplaced = 0;
            rig.stream(tenMinutes + loop, varyingBlocks(31, 2047), {},
                       hosted ? quelto::test::hostPlaying(bpm, rate)
                              : std::function<HostTransportInfo(int64_t)>{},
                       [&](const juce::AudioBuffer<float>& io, int64_t at) {
                           for (int k = 0; k < io.getNumSamples(); ++k)
                           {
                               const float v = io.getSample(0, k);
                               if (v > 0.25f)
                               {
                                   lastImpulse = at + k;
                                   lastHeight = v;
                                   misplaced += (at + k) % loop != 0;
                               }
                           }
                       });
            EXPECT_EQ(misplaced, 0);
            EXPECT_GE(lastImpulse, tenMinutes);
            EXPECT_EQ(lastImpulse % loop, 0);
            EXPECT_NEAR(lastHeight, 0.5f, 1e-3f);
        }
}

TEST(Engine, SlotOperationsIgnoreUnknownPlayers)
{
    EngineRig rig;
    rig.engine->preparePlayerSlot(0); // before prepare: nothing
    EXPECT_EQ(rig.engine->getPlayerRetro(0).getCapacity(), 0);
    rig.prepare(48000.0, 512);
    rig.engine->preparePlayerSlot(-1);
    rig.engine->reclaimPlayerSlot(6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rig.engine->getPlayerRetro(i).getCapacity(), 0) << "no storage for inactive players";
    rig.activatePlayer(1);
    EXPECT_EQ(rig.engine->getPlayerRetro(1).getCapacity(), 48000 * 240);
    EXPECT_EQ(rig.engine->getRetroMidi().getCurrentPos(), 0u);
}

// At the master, on each layer's own output pair: the pump dips to 1 - depth on every beat, a reversed layer
// plays its samples backwards in phase, and a kick layer ducks the bass layer, at every rate and block size.
TEST(Engine, PumpReverseAndDuckingMeasureAtTheOutputs)
{
    for (const auto& row : rateAndBlockTable())
    {
        if (row.prepared < 512)
            continue; // the kick needs room; the table's other rows cover the small blocks
        SCOPED_TRACE(juce::String(row.rate) + " Hz, blocks " + row.name);
        EngineRig rig(true);
        rig.prepare(row.rate, row.prepared);
        rig.state.eightChannelMode = true;
        rig.state.autoLevelEnabled = false;
        const int beat = int(row.rate / 2.0); // 120 BPM
        const int length = 4 * beat;
        juce::AudioBuffer<float> pumped(1, length), reversed(1, length), kick(1, length), bass(1, length);
        for (int k = 0; k < length; ++k)
        {
            pumped.setSample(0, k, 0.5f);
            reversed.setSample(0, k, 0.5f * float(k) / float(length));
            kick.setSample(0, k, k % beat < beat / 20 ? 0.5f * float(std::sin(k * 0.05)) : 0.0f);
            bass.setSample(0, k, 0.25f);
        }
        auto riff = quelto::test::makeRiff({pumped, reversed, kick, bass}, 120.0, row.rate, 1.0f);
        riff.layerDucked = {true};
        riff.layerReversed = {false, true};
        const auto drums = uint8_t(quelto::InstrumentCategory::Drums); // drums are never ducked
        riff.layerInstrumentCategories = {drums, drums, uint8_t(quelto::InstrumentCategory::Kick),
                                          uint8_t(quelto::InstrumentCategory::Bass)};
        rig.engine->getPlayback().playRiff(riff);
        const auto out =
            rig.run(int(row.rate * 2.5), row.blocks, {}, quelto::test::hostPlaying(120.0, row.rate));

        const float fullDuck = 0.25f * std::pow(10.0f, -24.0f / 20.0f);
        for (int b = 1; b <= 4; ++b)
        {
            SCOPED_TRACE(b);
            const int at = b * beat;
            EXPECT_NEAR(out.getSample(2, at), 0.5f * 0.15f, 1e-4f);
            EXPECT_NEAR(out.getSample(2, at + beat / 2), 0.5f, 1e-4f);
            const int j = at % length;
            EXPECT_NEAR(out.getSample(4, at + 10), 0.5f * float(length - 1 - (j + 10)) / length, 1e-5f);
            EXPECT_NEAR(out.getSample(8, at + beat / 40), fullDuck, 0.004f);
            EXPECT_NEAR(out.getSample(8, at - 10), 0.25f, 0.005f); // recovered before the next kick
        }
        EXPECT_NEAR(out.getMagnitude(6, beat, beat), 0.5f, 0.01f); // the kick itself is never ducked
    }
}

// Enabling a player while blocks run: allocating its history takes many blocks' time, and its clock must
// still come out equal to the drum buses', or their layers would be captured out of step with its own.
TEST(Engine, APlayerEnabledWhileTheAudioThreadRunsCountsOnTheDrumClock)
{
    EngineRig rig;
    rig.prepare(48000.0, 512);
    quelto::test::AudioThread audio(rig, 512, {}, std::chrono::milliseconds(1));
    audio.awaitBlocks(3);
    const int before = audio.blocks();
    rig.engine->preparePlayerSlot(2);
    const int during = audio.blocks() - before;
    rig.state.playerSlotActive[2] = true; // as the player manager does, once the slot is prepared
    audio.awaitBlocks(3);
    audio.stop();

    auto& player = rig.engine->getPlayerRetro(2);
    EXPECT_EQ(player.getCapacity(), 48000 * 240);
    EXPECT_EQ(player.getTotalWritten(), rig.engine->getDrumKickRetro().getTotalWritten())
        << during << " blocks ran while the history was prepared";
}

// A player who leaves and joins again at once has the history made anew while the audio thread runs: the
// block in hand, which began while the player was still on and writes that history, must end first. A slot
// can also still be on when it is made anew: a scene loaded with fewer players leaves the band's slots
// playing, and a player added then takes one of them. The thread sanitiser's run sees the overlap when
// either is not waited for.
TEST(PlayerSlotRace, APlayerWhoLeavesAndJoinsAtOnceWaitsForTheBlockInHand)
{
    for (const bool switchedOffFirst : {true, false})
    {
        SCOPED_TRACE(switchedOffFirst ? "the slot switched off first" : "the slot still on");
        quelto::test::EngineRig rig;
        rig.prepare(48000.0, 256);
        quelto::test::AudioThread audio(rig, 256);
        for (int round = 0; round < 25; ++round)
        {
            rig.activatePlayer(1);
            audio.awaitBlocks(2); // the player's history is being written
            if (switchedOffFirst)
                rig.state.playerSlotActive[1] = false;
            rig.engine->preparePlayerSlot(1);
            EXPECT_FALSE(rig.state.playerSlotActive[1].load()) << "a slot made anew waits to be switched on";
        }
        audio.stop();
        EXPECT_EQ(rig.engine->getPlayerRetro(1).getCapacity(), 48000 * QueltoAudioEngine::historySeconds);
    }
}

// A player's bus keeps the last block that its slot's player played. A player who takes the slot while a
// block runs may be switched on between that block's mixing of the inputs and its feeding of the histories:
// the block must then leave the new player's history alone, or it begins with the last player's sound.
TEST(PlayerSlotRace, APlayerSwitchedOnWhileABlockRunsRecordsNothingOfTheSlotsLastPlayer)
{
    quelto::test::EngineRig rig;
    rig.prepare(22050.0, 256);
    // Players after the slot in the band, with every input effect on, make the time between a block's
    // mixing of the inputs and its feeding of the histories most of the block's.
    for (const int other : {2, 3, 4})
    {
        rig.activatePlayer(other);
        for (auto* on : {&rig.state.reverb[other].active, &rig.state.pitchShift[other].active,
                         &rig.state.autotune[other].active, &rig.state.choir[other].active,
                         &rig.state.chorus[other].active, &rig.state.delay[other].active,
                         &rig.state.lowpass[other].active})
            *on = true;
    }
    constexpr float lastPlayer = 0.5f; // on input 1; the new player's input 2 is silent
    quelto::test::AudioThread audio(rig, 256, [](juce::AudioBuffer<float>& io) {
        juce::FloatVectorOperations::fill(io.getWritePointer(0), lastPlayer, io.getNumSamples());
    });
    auto& history = rig.engine->getPlayerRetro(1);
    constexpr int rounds = 20;
    int stale = 0;
    for (int round = 0; round < rounds; ++round)
    {
        rig.state.playerInputCodes[1][0] = 0;
        rig.activatePlayer(1);
        audio.awaitBlocks(3); // the last player is heard, and the bus holds their sound
        rig.state.playerSlotActive[1] = false;
        rig.state.playerInputCodes[1][0] = 1;
        audio.awaitBlocks(2);
        rig.engine->preparePlayerSlot(1);
        rig.state.playerSlotActive[1] = true;
        audio.awaitBlocks(3);
        const auto held = int(std::min<uint64_t>(history.getTotalWritten() - history.getValidFrom(), 22050));
        juce::AudioBuffer<float> recorded(2, std::max(1, held));
        history.getAudioRegion(recorded, held, 0);
        stale += recorded.getMagnitude(0, 0, held) > 0.25f ? 1 : 0;
    }
    audio.stop();
    EXPECT_EQ(stale, 0) << "of " << rounds << " players who took the slot";
}
