#include "WsTestClient.h"

#include "session/SessionManager.h"
#include "support/MessageLoop.h"
#include "support/OfflineHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

// The riff manifests of a jam folder, oldest first.
std::vector<juce::var> manifestsOf(const juce::File& jam)
{
    auto files = jam.findChildFiles(juce::File::findFiles, false, "riff_*.json");
    std::vector<juce::var> riffs;
    for (const auto& file : files)
        riffs.push_back(juce::JSON::parse(file));
    std::sort(riffs.begin(), riffs.end(), [](const juce::var& a, const juce::var& b) {
        return juce::int64(a["captureTime"]) < juce::int64(b["captureTime"]);
    });
    return riffs;
}

// Plays `seconds` of a tone into player 1's input (bus 1, left).
void play(quelto::test::OfflineHost& host, double seconds, double hz)
{
    const auto start = host.getSamplesProcessed();
    host.render(
        int(seconds * rate), [](int) { return block; },
        [&](int channel, int64_t at) {
            return channel == 0 ? 0.3f * float(std::sin(double(at - start) * 2.0 *
                                                        juce::MathConstants<double>::pi * hz / rate))
                                : 0.0f;
        });
}

// Sends a command and lets the message thread run it, with the audio clock standing still, so that the
// capture position the server reads is the one the test knows.
void command(WsTestClient& client, const std::string& json)
{
    client.sendFrame(json);
    quelto::test::pumpMessages(300);
}
} // namespace

TEST(PluginCapture, AFirstLoopAndAnOverdubOverTheSocketAreOnDiskAfterQuitting)
{
    const juce::String jamName = "Socket Jam";
    {
        quelto::test::OfflineHost host;
        ASSERT_TRUE(host.isLoaded()) << host.getError();
        host.prepare(rate, block);
        host.transport.playing = true;

        WsTestClient client;
        ASSERT_TRUE(client.connect(3456));
        command(client, R"({"type":"CREATE_JAM","name":"Socket Jam"})");
        play(host, 1.0, 220.0);
        command(client, R"({"type":"START_FIRST_LOOP_RECORD","playerId":1})");
        play(host, 8.0, 220.0);
        command(client, R"({"type":"STOP_FIRST_LOOP_RECORD","playerId":1})");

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
