#include "core/QueltoLogger.h"
#include "platform/Spawn.h"
#include "support/ChildRole.h"
#include "support/Pitch.h"
#include "support/PluginSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace quelto::test::plugin;

// Plays `seconds` of a plucked, low-passed saw bass line into player 1's input: eighths at 120 bpm on A1,
// A1, E2 and D2.
void playBass(quelto::test::OfflineHost& host, double seconds)
{
    static constexpr double notes[] = {55.0, 55.0, 82.41, 73.42};
    constexpr int64_t eighth = int64_t(rate / 4);
    const double smoothing = 1.0 - std::exp(-2.0 * juce::MathConstants<double>::pi * 500.0 / rate);
    double phase = 0.0, low = 0.0;
    host.render(
        int(seconds * rate), [](int) { return block; },
        [&](int channel, int64_t at) {
            if (channel != 0)
                return 0.0f;
            const auto note = at / eighth;
            phase = std::fmod(phase + notes[note % 4] / rate, 1.0);
            low +=
                smoothing * ((2.0 * phase - 1.0) * std::exp(-double(at - note * eighth) / rate / 0.15) - low);
            return float(0.5 * low);
        });
}

// The engine log's lines from `from` bytes on that carry `tag`.
juce::StringArray logLinesSince(juce::int64 from, const juce::String& tag)
{
    juce::FileInputStream in(QueltoLogger::getInstance().getLogFile());
    juce::StringArray lines;
    if (in.openedOk() && in.setPosition(from))
        lines.addLines(in.readEntireStreamAsString());
    juce::StringArray tagged;
    for (const auto& line : lines)
        if (line.contains(tag))
            tagged.add(line);
    return tagged;
}

// A command of `type` that names the jam.
std::string jamCommand(const char* type, const juce::String& name)
{
    return ("{\"type\":\"" + juce::String(type) + "\",\"name\":" + juce::JSON::toString(name) + "}")
        .toStdString();
}

// The plug-in playing in `host`, with `client` on its socket, in a new jam of that name.
testing::AssertionResult startInNewJam(quelto::test::OfflineHost& host, WsTestClient& client,
                                       const juce::String& jam)
{
    if (auto started = startPlaying(host, client); !started)
        return started;
    command(client, jamCommand("CREATE_JAM", jam));
    return testing::AssertionSuccess();
}

// Opens the jam, made the first time, and waits until the instrument says that it is the open one.
bool openJam(WsTestClient& client, const juce::String& name)
{
    command(client, jamCommand("CREATE_JAM", name));
    command(client, jamCommand("LOAD_JAM", name));
    // The full state names the open jam, and so does a change of it.
    auto namesTheJam = [&](const juce::var& message) {
        const auto data = message["data"];
        return data["selectedJamId"].toString() == name ||
               (data["topic"].toString() == "selectedJamId" && data["data"].toString() == name);
    };
    return quelto::test::pumpMessagesUntil(
        [&] {
            while (client.pending())
                if (const auto frame = client.readFrame();
                    frame && frame->opcode == 1 && namesTheJam(juce::JSON::parse(frame->payload)))
                    return true;
            return false;
        },
        60000);
}

// The root mean square of the output's left channel.
float rmsOf(const juce::AudioBuffer<float>& out)
{
    return out.getRMSLevel(0, 0, out.getNumSamples());
}

// How far the output strays from the loop as it sounded one loop earlier: the lowest and the highest ratio,
// in dB, of each 10 ms window's level to that of the window a loop before it, over the windows from one loop
// on whose earlier window is not near silence.
std::pair<float, float> strayFromLoopDb(const std::vector<float>& heard, int loopSamples)
{
    constexpr int window = int(rate / 100);
    auto rms = [&](size_t from) {
        double sum = 0.0;
        for (size_t k = from; k < from + window; ++k)
            sum += double(heard[k]) * heard[k];
        return std::sqrt(sum / window);
    };
    float lowest = 0.0f, highest = 0.0f;
    for (size_t t = (size_t)loopSamples; t + window <= heard.size(); t += window)
        if (const double earlier = rms(t - (size_t)loopSamples); earlier > 0.01)
        {
            const auto db = float(juce::Decibels::gainToDecibels(rms(t) / earlier, -100.0));
            lowest = std::min(lowest, db);
            highest = std::max(highest, db);
        }
    return {lowest, highest};
}

// The whole state, as a client that connects now receives it.
std::optional<juce::var> fullStateOnConnecting()
{
    WsTestClient watcher;
    if (!watcher.connect(3456))
        return std::nullopt;
    std::optional<juce::var> state;
    quelto::test::pumpMessagesUntil(
        [&] {
            while (const auto frame = watcher.readFrame(20))
                if (const auto message = juce::JSON::parse(frame->payload); message["type"] == "STATE_FULL")
                    state = message["data"];
            return state.has_value();
        },
        10000);
    return state;
}

// The line the child writes once it has asked for a take.
std::string takeAnnouncement(int take)
{
    return "asked for take " + std::to_string(take);
}

// The child: the plug-in in a host, capturing over the socket until it is killed.
const quelto::test::ChildRole capturingPlugin{
    "capturing-plugin", [] {
        quelto::test::OfflineHost host;
        WsTestClient client;
        if (const auto started = startPlaying(host, client); !started)
        {
            std::cout << started.message() << std::endl;
            return 2;
        }
        if (!openJam(client, "Killed Jam"))
            return 4;
        recordFirstLoop(host, client, 220.0, 8.0, 0.5);
        for (int take = 1;; ++take)
        {
            play(host, 2.0, 110.0 * (2 + take % 7));
            command(client, R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})");
            std::cout << takeAnnouncement(take) << std::endl; // the parent may kill from here on
        }
    }};
} // namespace

TEST(PluginCapture, AFirstLoopAndAnOverdubOverTheSocketAreOnDiskAfterQuitting)
{
    const juce::String jamName = "Socket Jam";
    {
        quelto::test::OfflineHost host;
        WsTestClient client;
        ASSERT_TRUE(startInNewJam(host, client, jamName));
        recordFirstLoop(host, client, 220.0);

        play(host, 2.0, 330.0);
        command(client, R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})");
    } // the instance goes at once, with its saves still queued

    const auto jam = SessionManager::rootFolder().getChildFile(jamName);
    const auto riffs = manifestsOf(jam);
    ASSERT_EQ(riffs.size(), 2u);
    EXPECT_EQ(double(riffs[0]["bpm"]), 120.0);
    EXPECT_EQ(double(riffs[0]["bars"]), 4.0);
    EXPECT_EQ(int(riffs[0]["layers"]), 1);
    EXPECT_EQ(riffs[0]["name"].toString(), "Riff 1");
    EXPECT_EQ(int(riffs[1]["layers"]), 2);
    EXPECT_EQ(double(riffs[1]["bars"]), 4.0); // a one-bar overdub keeps the four-bar loop

    // Every layer a manifest names is whole in the layer store.
    SessionManager sessions;
    sessions.setJamName(jamName);
    RiffHistory history;
    sessions.loadManifestMetadata(history);
    sessions.scheduleAudioLoading(history, juce::Uuid());
    ASSERT_TRUE(quelto::test::pumpMessagesUntil(
        [&] {
            return history.riffs.size() == 2 && history.riffs[0].audioLoaded && history.riffs[1].audioLoaded;
        },
        20000));
    // The classifier may have moved the layers to other slots meanwhile; their lengths stay.
    std::vector<int> lengths;
    for (const auto& layer : history.riffs[1].layerBuffers)
        if (layer.getNumSamples() > 0)
            lengths.push_back(layer.getNumSamples());
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, (std::vector<int>{int(2 * rate), int(8 * rate)})); // one bar of 120 bpm, four bars
}

TEST(PluginCapture, ANewBlankRiffLeavesNothingOnDiskThatARestartWouldSkip)
{
    const juce::String jamName = "Socket Blank";
    {
        quelto::test::OfflineHost host;
        WsTestClient client;
        ASSERT_TRUE(startInNewJam(host, client, jamName));
        recordFirstLoop(host, client, 220.0);
        command(client, R"({"type":"NEW_RIFF"})");
        play(host, 0.5, 0.0);
    }

    const auto riffs = manifestsOf(SessionManager::rootFolder().getChildFile(jamName));
    ASSERT_EQ(riffs.size(), 1u);
    EXPECT_EQ(int(riffs[0]["layers"]), 1);
    const auto logStart = QueltoLogger::getInstance().getLogFile().getSize();
    juce::String why;
    ASSERT_TRUE(reopenWhole(jamName, 1, why).has_value()) << why;
    EXPECT_TRUE(logLinesSince(logStart, "[Storage]").isEmpty())
        << logLinesSince(logStart, "[Storage]").joinIntoString("\n");
}

TEST(PluginCapture, APlayerWhoLeftCannotBeCapturedAndTheirOldSoundStaysGone)
{
    const juce::String jamName = "Departed Jam";
    {
        quelto::test::OfflineHost host;
        WsTestClient client;
        ASSERT_TRUE(startInNewJam(host, client, jamName));
        recordFirstLoop(host, client, 220.0);
        command(client, R"({"type":"ADD_PLAYER","color":"#30a0e0","emoji":"B"})");
        command(client, R"({"type":"UPDATE_PLAYER_INPUTS","playerId":2,"inputs":["mono_1"]})");
        play(host, 2.0, 330.0);
        command(client, R"({"type":"TRIGGER_SECTION","bars":1,"playerId":2})"); // while still in the band

        command(client, R"({"type":"REMOVE_PLAYER","playerId":2})");
        play(host, 4.0, 440.0);
        command(client, R"({"type":"TRIGGER_SECTION","bars":1,"reqId":"gone","playerId":2})");
        const auto error = client.readUntil("\"ERROR\"", 5000);
        ASSERT_TRUE(error.has_value()) << "no error for a player who left";
        const auto message = juce::JSON::parse(juce::String(*error));
        EXPECT_EQ(int(message["code"]), 2051);
        EXPECT_EQ(message["reqId"].toString(), "gone");
    }
    const auto riffs = manifestsOf(SessionManager::rootFolder().getChildFile(jamName));
    EXPECT_EQ(riffs.size(), 2u)
        << "the first loop and the take made while the player was there, nothing after";
}

TEST(PluginCapture, OverdubsABounceACommitAndAConsolidationOverTheSocketAllComeBackAfterARestart)
{
    const juce::String jamName = "Socket Overdubs";
    {
        quelto::test::OfflineHost host;
        WsTestClient client;
        ASSERT_TRUE(startInNewJam(host, client, jamName));
        command(client, R"({"type":"SET_AUTO_BASS_CONSOLIDATE","enabled":false})");
        command(client, R"({"type":"SET_AUTO_DRUM_CONSOLIDATE","enabled":false})");
        recordFirstLoop(host, client, 110.0);

        for (int take = 2; take <= 9; ++take) // the ninth folds the eight into one
        {
            play(host, 2.0, 110.0 * take);
            command(client, R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})");
        }

        command(client, R"({"type":"SET_AUTO_SELECT_NEW_LAYERS","enabled":false})");
        command(client, R"({"type":"LAYER_SELECT","index":255,"playerId":1})");
        command(client, R"({"type":"SET_TAB","tab":1,"playerId":1})");
        play(host, 2.0, 330.0);
        command(client, R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})"); // an FX bounce
        command(client, R"({"type":"SET_TAB","tab":0,"playerId":1})");

        command(client, R"({"type":"COMMIT_MIX"})");
        play(host, 0.5, 0.0); // the new riff is installed from the audio thread's side
        quelto::test::pumpMessages(300);
        command(client, R"({"type":"CONSOLIDATE_MIX","index":255,"playerId":1})");
        for (int i = 0; i < 10; ++i)
        {
            play(host, 0.2, 0.0);
            quelto::test::pumpMessages(100);
        }
    } // the instance goes at once, with its saves still queued

    const auto riffs = manifestsOf(SessionManager::rootFolder().getChildFile(jamName));
    ASSERT_EQ(riffs.size(), 12u);
    for (int take = 1; take <= 8; ++take)
        EXPECT_EQ(int(riffs[size_t(take - 1)]["layers"]), take) << take;
    EXPECT_EQ(int(riffs[8]["layers"]), 2); // the fold and the ninth take
    EXPECT_EQ(riffs[9]["source"].toString(), "FX Bounce");
    EXPECT_EQ(riffs[10]["source"].toString(), "Mixer Commit");
    EXPECT_EQ(riffs[11]["source"].toString(), "Consolidate");
    EXPECT_EQ(int(riffs[11]["layers"]), 1);
    for (const auto& riff : riffs)
        EXPECT_EQ(double(riff["bars"]), 4.0) << riff["name"].toString();

    // After a restart every riff loads whole, and the first loop is still the tone that was played.
    juce::String why;
    const auto reopened = reopenWhole(jamName, 12, why);
    ASSERT_TRUE(reopened.has_value()) << why;
    const auto first = std::min_element(reopened->begin(), reopened->end(), [](const Riff& a, const Riff& b) {
        return a.captureTime < b.captureTime;
    });
    for (int slot = 0; slot < first->numSlots(); ++slot)
        if (!first->isSlotFree(slot))
        {
            const auto& layer = first->layerBuffers[size_t(slot)];
            ASSERT_EQ(layer.getNumSamples(), int(8 * rate));
            std::vector<float> left(layer.getReadPointer(0), layer.getReadPointer(0) + int(rate));
            EXPECT_NEAR(1200.0 * std::log2(quelto::test::pitchOf(left, rate, 60.0) / 110.0), 0.0, 5.0);
        }
}

TEST(PluginCapture,
     TwoBassCapturesBecomeOneLockedCompositeInTheBassSlotAtTheLevelHeardThatStillSoundsAfterARestart)
{
    const juce::String jamName = "Socket Bass";
    const auto logStart = QueltoLogger::getInstance().getLogFile().getSize();
    std::vector<int> selections;
    {
        quelto::test::OfflineHost host;
        WsTestClient client;
        ASSERT_TRUE(startInNewJam(host, client, jamName)); // bass consolidation is on by default
        command(client, R"({"type":"SET_METRONOME","enabled":false})");
        recordFirstLoop(host, client, 440.0);
        const auto takeBass = [&] {
            playBass(host, 2.0);
            command(client, R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})");
        };
        takeBass();
        // A take classified only after the next capture is filed in the riff that capture replaced, and the
        // fold never comes: on a loaded machine the first take's result is waited for, on the clock, in whole
        // bars, so that the second take starts on the beat as before.
        const auto firstTakeFiled = [&] {
            return !logLinesSince(logStart, "[Consolidation] Layer analyzed").isEmpty();
        };
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !firstTakeFiled() && std::chrono::steady_clock::now() < until;)
        {
            host.render(int(2 * rate), [](int) { return block; });
            quelto::test::pumpMessages(100);
        }
        ASSERT_TRUE(firstTakeFiled()) << "the first bass take was not classified";
        takeBass();
        // Before the fold: the first loop pulled out, the bass at half. The fold must not change what the
        // band hears, so that the output is the bass line at the level they set, before and after.
        client.sendFrame(R"({"type":"SET_VOLUME","channel":0,"value":0})");
        for (int slot = 1; slot < 8; ++slot)
            client.sendFrame(R"({"type":"SET_VOLUME","channel":)" + std::to_string(slot) +
                             R"(,"value":0.5})");
        // A loaded machine can take seconds more to save and install the second take; the wait is on the
        // clock, with the messages running, so that both bass layers sound before anything is heard.
        const auto jam = SessionManager::rootFolder().getChildFile(jamName);
        const auto bothTakesIn = [&] {
            const auto riffs = manifestsOf(jam);
            return !riffs.empty() && int(riffs.back()["layers"]) == 3;
        };
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !bothTakesIn() && std::chrono::steady_clock::now() < until;)
        {
            host.render(int(0.1 * rate), [](int) { return block; });
            quelto::test::pumpMessages(100);
        }
        ASSERT_TRUE(bothTakesIn()) << "the second bass take was not saved";
        // Everything heard from here on, left channel; the bass line repeats every bar.
        std::vector<float> heard;
        for (int step = 0; step < 20; ++step) // the faders settle
        {
            host.render(int(0.1 * rate), [](int) { return block; });
            quelto::test::pumpMessages(20);
        }
        const auto listen = [&](double seconds) {
            const auto out = host.render(int(seconds * rate), [](int) { return block; });
            heard.insert(heard.end(), out.getReadPointer(0), out.getReadPointer(0) + out.getNumSamples());
            return out;
        };
        const float before = rmsOf(listen(2.0));
        // Two bass layers reach the threshold; the fold waits five seconds for a third.
        const auto folded = [&] {
            const auto riffs = manifestsOf(jam);
            return !riffs.empty() && int(riffs.back()["layers"]) == 2 &&
                   riffs.back()["layerCompositeRoles"].indexOf(int(quelto::CompositeRole::Bass)) >= 0;
        };
        // A loaded machine can take seconds more to classify the takes; the wait is on the clock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!folded() && std::chrono::steady_clock::now() < deadline)
        {
            listen(0.1);
            quelto::test::pumpMessages(100);
        }
        ASSERT_TRUE(folded()) << "the two bass layers were not folded:\n"
                              << logLinesSince(logStart, "[Analysis]").joinIntoString("\n") << "\n"
                              << logLinesSince(logStart, "[Consolidation]").joinIntoString("\n");

        for (int step = 0; step < 10; ++step) // the folded riff is installed
        {
            listen(0.1);
            quelto::test::pumpMessages(20);
        }
        const float after = rmsOf(listen(2.0));
        ASSERT_GT(before, 0.01f) << "the bass is not playing";
        const auto change = juce::Decibels::gainToDecibels(after / before);
        RecordProperty("levelChangeDb", std::to_string(change));
        EXPECT_NEAR(change, 0.0f, 0.5f) << "before " << before << ", after " << after;
        // Nor on the way: no fade-in of the layers and no level ramping up from what the composite's slot
        // held before, across the moment the folded riff takes over, however slow the machine.
        const auto [lowest, highest] = strayFromLoopDb(heard, int(2 * rate));
        RecordProperty("lowestWindowDb", std::to_string(lowest));
        RecordProperty("highestWindowDb", std::to_string(highest));
        EXPECT_GT(lowest, -3.0f);
        EXPECT_LT(highest, 3.0f);

        // The mixer shows the composite as the riff holds it: locked, in the bass slot.
        const auto state = fullStateOnConnecting();
        ASSERT_TRUE(state.has_value());
        const auto slots = (*state)["slots"];
        EXPECT_TRUE(bool(slots[2]["locked"]));
        EXPECT_TRUE(bool(slots[2]["volumeTouched"]));
        for (int player = 0; player < 6; ++player)
            selections.push_back(int((*state)["playerSelectedLayers"][player]));

        // Later takes fill the eight slots, and the one after sums the unlocked layers into one: the
        // composite stays locked through every take, and out of that sum in its slot.
        command(client, R"({"type":"SET_AUTO_BASS_CONSOLIDATE","enabled":false})");
        for (int take = 0; take < 7; ++take)
        {
            play(host, 2.0, 330.0 + 55.0 * take);
            command(client, R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})");
        }
    }

    const auto classified = logLinesSince(logStart, "[Analysis] Classified");
    ASSERT_EQ(classified.size(), 2) << classified.joinIntoString("\n");
    for (const auto& line : classified)
        EXPECT_TRUE(line.contains("category=bass classifier=cnn probs=[")) << line;

    juce::String why;
    const auto reopened = reopenWhole(jamName, 10, why);
    ASSERT_TRUE(reopened.has_value()) << why;
    std::vector<const Riff*> byTime;
    for (const auto& riff : *reopened)
        byTime.push_back(&riff);
    std::sort(byTime.begin(), byTime.end(),
              [](const Riff* a, const Riff* b) { return a->captureTime < b->captureTime; });
    const auto& summed = *byTime.back();
    EXPECT_EQ(summed.layers, 3); // the composite, the sum of the other seven and the last take
    EXPECT_EQ(summed.compositeRoleOf(2), quelto::CompositeRole::Bass);
    ASSERT_GT(summed.layerLocked.size(), 2u);
    EXPECT_TRUE(summed.layerLocked[2]);

    const auto& last = *byTime[2]; // the second bass take's riff, folded in place
    EXPECT_EQ(last.layers, 2);     // the first loop and the composite
    ASSERT_GT(summed.layerIds.size(), 2u);
    EXPECT_EQ(summed.layerIds[2], last.layerIds[2]) << "the composite went into the sum";
    // Homing moved the layers while they were selected; the selections moved with them.
    EXPECT_EQ(selections, std::vector<int>(6, last.heldSlotMask()));
    ASSERT_EQ(last.compositeRoleOf(2), quelto::CompositeRole::Bass);
    EXPECT_EQ(last.categoryOf(2), quelto::InstrumentCategory::Bass);
    ASSERT_GT(last.layerLocked.size(), 2u);
    EXPECT_TRUE(last.layerLocked[2]);
    const auto& composite = last.layerBuffers[2];
    ASSERT_EQ(composite.getNumSamples(), int(2 * rate));
    EXPECT_GT(composite.getRMSLevel(0, 0, composite.getNumSamples()), 0.05f);
    // The composite holds the line, not a mix that cancelled: the first eighth is still its A1.
    std::vector<float> first(composite.getReadPointer(0), composite.getReadPointer(0) + int(rate / 4));
    EXPECT_NEAR(1200.0 * std::log2(quelto::test::pitchOf(first, rate, 40.0) / 55.0), 0.0, 30.0);
}

TEST(PluginCapture, TheRuleCascadeClassifiesWhenTheEnvironmentAsksForIt)
{
    setenv("QUELTO_CLASSIFIER", "cascade",
           1); // read when the instance is built; this process is the test's own
    const auto logStart = QueltoLogger::getInstance().getLogFile().getSize();
    {
        quelto::test::OfflineHost host;
        WsTestClient client;
        ASSERT_TRUE(startInNewJam(host, client, "Socket Cascade"));
        recordFirstLoop(host, client, 440.0);
        playBass(host, 2.0);
        command(client, R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})");
        quelto::test::pumpMessagesUntil(
            [&] { return !logLinesSince(logStart, "[Analysis] Classified").isEmpty(); }, 60000);
    }
    unsetenv("QUELTO_CLASSIFIER");

    const auto classified = logLinesSince(logStart, "[Analysis] Classified");
    ASSERT_EQ(classified.size(), 1);
    EXPECT_TRUE(classified[0].contains(" centroid=")) << classified[0];
    EXPECT_TRUE(classified[0].contains(" harm=")) << classified[0];
    EXPECT_FALSE(classified[0].contains("classifier=cnn")) << classified[0];
}

TEST(PluginCapture, AFirstLoopPlaysAcrossItsSeamWithoutAClick)
{
    constexpr double hz = 440.7; // no whole number of cycles in the loop, so its ends do not meet
    quelto::test::OfflineHost host;
    WsTestClient client;
    ASSERT_TRUE(startInNewJam(host, client, "Socket Seam"));
    command(client, R"({"type":"SET_METRONOME","enabled":false})");
    // One unbroken tone across both presses, so that any step in the loop is the seam's own.
    const auto sing = [&](double seconds) {
        host.render(
            int(seconds * rate), [](int) { return block; },
            [](int channel, int64_t at) {
                return channel == 0 ? 0.3f * float(std::sin(double(at) * 2.0 *
                                                            juce::MathConstants<double>::pi * hz / rate))
                                    : 0.0f;
            });
    };
    sing(1.0);
    command(client, R"({"type":"START_FIRST_LOOP_RECORD","playerId":1})");
    sing(8.0);
    command(client, R"({"type":"STOP_FIRST_LOOP_RECORD","playerId":1})");
    host.render(int(rate), [](int) { return block; }); // the loop settles in; the input is silent now

    // Twenty seconds of the loop, so the seam passes at least twice. A sine moves by at most
    // peak × 2π f / rate from one sample to the next; a click is a larger step.
    const auto out = host.render(int(20 * rate), [](int) { return block; });
    float peak = 0.0f, step = 0.0f;
    int at = 0;
    for (int i = 1; i < out.getNumSamples(); ++i)
    {
        peak = std::max(peak, std::abs(out.getSample(0, i)));
        const float change = std::abs(out.getSample(0, i) - out.getSample(0, i - 1));
        if (change > step)
            step = change, at = i;
    }
    ASSERT_GT(peak, 0.05f) << "the loop is not playing";
    const double slope = peak * 2.0 * juce::MathConstants<double>::pi * hz / rate;
    RecordProperty("largestStep", std::to_string(step) + " against " + std::to_string(slope));
    EXPECT_LE(step, 1.1 * slope) << "largest step " << step << " at " << at << " against the sine's own "
                                 << slope;
}

TEST(PluginCapture, KillingThePluginWhileItCapturesNeverLeavesAJamThatFailsToOpen)
{
    // Each round kills the child as a take is being captured, a different take each time, once this
    // round's child has saved a riff of its own: a slow build reaches the same moments, only later.
    constexpr auto patience = std::chrono::seconds(120);
    const auto jam = SessionManager::rootFolder().getChildFile("Killed Jam");
    juce::Random random(7);
    for (int round = 0; round < 4; ++round)
    {
        const auto saved = manifestsOf(jam).size();
        const int take = 1 + random.nextInt(4);
        quelto::test::RunningChild child(quelto::test::childCommand("capturing-plugin"));
        ASSERT_TRUE(child.isStarted());
        ASSERT_TRUE(child.waitForLine(takeAnnouncement(take), patience))
            << "round " << round << ", the child wrote: " << child.getOutput();
        ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return manifestsOf(jam).size() > saved; },
                                                    int(std::chrono::milliseconds(patience).count())))
            << "round " << round << " saved no riff";
        ASSERT_TRUE(child.kill()) << "the child ended by itself: " << child.getOutput();

        juce::String why;
        const auto riffs = reopenWhole("Killed Jam", 0, why);
        ASSERT_TRUE(riffs.has_value()) << "after round " << round << ": " << why;
        EXPECT_GT(riffs->size(), saved) << "round " << round << "'s riffs did not come back";
    }
}
