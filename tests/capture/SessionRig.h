#pragma once

#include "capture/SessionController.h"
#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "engine/QueltoAudioEngine.h"
#include "session/SessionManager.h"
#include "support/MessageLoop.h"

#include <functional>
#include <memory>

// An instance without its processor: engine, history, disk and session controller, stepped block by block
// on the test's thread, which is also the message thread. Player 1 plays into device input 1.
struct SessionRig
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 480;

    explicit SessionRig(const juce::String& jam = "Test Jam")
    {
        state.fadeMultiplier = 1.0f;
        state.levelRiderEnabled[0] = false;
        state.lastBlockSize = block; // as the block processing reports it
        engine = std::make_unique<QueltoAudioEngine>(state, history);
        engine->prepareToPlay(block, rate);
        engine->preparePlayerSlot(0);
        state.playerSlotActive[0] = true;
        state.playerInputCodes[0][0] = 0; // mono_1
        sessions = std::make_unique<SessionManager>();
        sessions->setJamName(jam);
        controller = std::make_unique<SessionController>(state, *engine, history, *sessions);
    }

    ~SessionRig()
    {
        controller.reset();
        sessions.reset();
        engine.reset();
    }

    // Plays `samples` of input through the engine; signal(position) is input 1 at that sample of the clock.
    void play(int64_t samples, const std::function<float(uint64_t)>& signal)
    {
        juce::AudioBuffer<float> io(2, block);
        for (int64_t done = 0; done < samples; done += block)
        {
            const int n = int(std::min<int64_t>(block, samples - done));
            io.setSize(2, n, false, false, true);
            io.clear();
            const uint64_t at = clock();
            for (int k = 0; k < n; ++k)
                io.setSample(0, k, signal ? signal(at + uint64_t(k)) : 0.0f);
            engine->process(juce::AudioSourceChannelInfo(&io, 0, n), HostTransportInfo{});
        }
        quelto::test::pumpMessages(1);
    }

    uint64_t clock() const { return engine->getPlayerRetro(0).getTotalWritten(); }
    RiffPlaybackEngine& playback() { return engine->getPlayback(); }

    // The stored riff that plays now.
    const Riff* playing()
    {
        const auto id = playback().getCurrentlyPlayingRiffId();
        for (const auto& riff : history.riffs)
            if (riff.id == id)
                return &riff;
        return nullptr;
    }

    // Records a first loop of `seconds` of `signal`.
    void recordFirstLoop(double seconds, const std::function<float(uint64_t)>& signal)
    {
        play(block * 10, signal);
        controller->startFirstLoopRecord(1, clock(), 0.0);
        play(int64_t(seconds * rate), signal);
        controller->stopFirstLoopRecord(1, clock(), 0.0);
    }

    QueltoAudioState state;
    RiffHistory history;
    std::unique_ptr<QueltoAudioEngine> engine;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<SessionController> controller;
};
