#pragma once

// Driving the built plug-in over its socket as a band would, and reading back what it left on disk. A test
// that includes this links the session library and compiles the server tests' bare client.
#include "server/WsTestClient.h"
#include "session/SessionManager.h"
#include "support/MessageLoop.h"
#include "support/OfflineHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace quelto::test::plugin
{
constexpr double rate = 48000.0;
constexpr int block = 480;

// Prepares the loaded plug-in in `host` with its transport playing and connects `client` to its socket; says
// which of the two failed.
inline testing::AssertionResult startPlaying(OfflineHost& host, WsTestClient& client)
{
    if (!host.isLoaded())
        return testing::AssertionFailure() << host.getError();
    host.prepare(rate, block);
    host.transport.playing = true;
    if (!client.connect(3456))
        return testing::AssertionFailure() << "the plug-in's socket did not take the client";
    return testing::AssertionSuccess();
}

// The riff manifests of a jam folder, oldest first.
inline std::vector<juce::var> manifestsOf(const juce::File& jam)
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

// Opens the jam as a fresh start does and waits for every riff's audio. Gives the riffs when each one came
// back with exactly the layers its manifest counts, else nothing and the reason.
inline std::optional<std::vector<Riff>> reopenWhole(const juce::String& jamName, size_t expectedRiffs,
                                                    juce::String& why)
{
    SessionManager sessions;
    sessions.setJamName(jamName);
    RiffHistory history;
    sessions.loadManifestMetadata(history);
    sessions.scheduleAudioLoading(history, juce::Uuid());
    const bool loaded = pumpMessagesUntil(
        [&] {
            const juce::SpinLock::ScopedLockType hold(history.lock);
            return std::all_of(history.riffs.begin(), history.riffs.end(),
                               [](const Riff& r) { return r.audioLoaded.load(); });
        },
        30000);
    if (!loaded)
        return why = "the riffs did not load", std::nullopt;
    if (expectedRiffs > 0 && history.riffs.size() != expectedRiffs)
        return why = juce::String(history.riffs.size()) + " riffs came back", std::nullopt;
    for (const auto& riff : history.riffs)
    {
        int held = 0;
        for (int slot = 0; slot < riff.numSlots(); ++slot)
            held += riff.isSlotFree(slot) ? 0 : 1;
        if (held != riff.layers)
            return why = riff.name + " came back with " + juce::String(held) + " of its " +
                         juce::String(riff.layers) + " layers",
                   std::nullopt;
    }
    return std::move(history.riffs);
}

// Plays `seconds` of a tone into player 1's input (bus 1, left).
inline void play(OfflineHost& host, double seconds, double hz)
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
inline void command(WsTestClient& client, const std::string& json)
{
    client.sendFrame(json);
    pumpMessages(300);
}

// Records player 1's first loop: a sine at `hz` for `leadIn` seconds, then `seconds` between the two presses
// (eight make four bars of 120 bpm).
inline void recordFirstLoop(OfflineHost& host, WsTestClient& client, double hz, double seconds = 8.0,
                            double leadIn = 1.0)
{
    play(host, leadIn, hz);
    command(client, R"({"type":"START_FIRST_LOOP_RECORD","playerId":1})");
    play(host, seconds, hz);
    command(client, R"({"type":"STOP_FIRST_LOOP_RECORD","playerId":1})");
}
} // namespace quelto::test::plugin
