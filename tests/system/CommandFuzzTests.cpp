/*
 * A single thread plays both the audio and the message thread here: each pass processes one block,
 * sends three frames, drains the replies and then dispatches messages for 2 ms. The plug-in lives
 * in an inner scope between two looks at the home folder, so whatever it writes while loading,
 * running or unloading falls between them.
 */
#include "support/CommandMutator.h"
#include "support/OfflineHost.h"

#include "WsTestClient.h"

#include <gtest/gtest.h>

#include <cmath>

using quelto::test::Mutator;

// Six clients send valid and mutated commands of every type while audio runs: nothing crashes or hangs, the
// output stays finite and nothing is written outside the instrument's own folders.
TEST(CommandFuzz, SixClientsSendingMutatedCommandsWhileAudioRuns)
{
    const juce::File home(juce::SystemStats::getEnvironmentVariable("HOME", {}));
    ASSERT_TRUE(home.isDirectory());
    const auto before = quelto::test::filesUnder(home);
    {
        quelto::test::OfflineHost host;
        ASSERT_TRUE(host.isLoaded()) << host.getError();
        constexpr int block = 256;
        host.prepare(48000.0, block);
        host.transport.playing = true;

        std::vector<std::unique_ptr<WsTestClient>> clients;
        // One 20 s deadline is shared by all six clients, not granted to each.
        const auto connectBy = juce::Time::getMillisecondCounter() + 20000;
        for (int i = 0; i < 6; ++i)
        {
            clients.push_back(std::make_unique<WsTestClient>());
            bool connected = false;
            // Between attempts the message loop has to run, as this thread is the one that
            // dispatches it.
            while (!(connected = clients.back()->connect(3456)) &&
                   juce::Time::getMillisecondCounter() < connectBy)
            {
                clients.back()->close();
                juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
            }
            ASSERT_TRUE(connected) << "client " << i;
        }

        Mutator mutator(20261229);
        juce::AudioBuffer<float> io(16, block);
        juce::MidiBuffer midi;
        int64_t nonFinite = 0, sent = 0, blocks = 0;
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            // Refilled for each block because processing overwrites the buffer with output. The
            // phase runs on across blocks: channel 0 advances 0.01 rad a sample, about 76 Hz at 48
            // kHz, and channel 15 sixteen times that.
            for (int c = 0; c < io.getNumChannels(); ++c)
                for (int k = 0; k < block; ++k)
                    io.setSample(c, k, 0.2f * std::sin(float(blocks * block + k) * 0.01f * float(c + 1)));
            midi.clear();
            host.processBlock(io, midi);
            ++blocks;
            for (int c = 0; c < io.getNumChannels(); ++c)
                for (int k = 0; k < block; ++k)
                    nonFinite += std::isfinite(io.getSample(c, k)) ? 0 : 1;

            for (int i = 0; i < 3; ++i, ++sent)
                clients[size_t(mutator.upTo(6))]->sendFrame(mutator.command());
            // Replies are read and thrown away, so that no client stalls the server.
            for (auto& client : clients)
                while (client->readFrame(0).has_value())
                {
                }
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        }
        EXPECT_EQ(nonFinite, 0) << "over " << blocks << " blocks";
        // At three frames a pass this takes 334 passes, so a pass averaging over about 60 ms fails
        // here.
        EXPECT_GT(sent, 1000);
        for (auto& client : clients)
            client->close();
        host.release();
    }

    for (const auto& path : quelto::test::strayFilesUnder(home, before))
        ADD_FAILURE() << "written outside the instrument's folders: " << path;
}
