/*
 * Feeds six player buffers, two buses and a drum-hit buffer in step, and exposes them through one
 * CaptureSources as capture code expects to find them. A test calls write() to script the past,
 * then uses now() to place its capture on the same clock.
 */
#pragma once

#include "capture/CaptureSources.h"
#include "core/QueltoAudioState.h"

#include <functional>

// Retrospective buffers with a scripted past, for capture tests: every source is written on one clock, as
// the engine writes them.
struct CaptureRig
{
    static constexpr double rate = 48000.0;
    static constexpr int seconds = 12;

    CaptureRig()
    {
        for (auto& buffer : players)
            buffer.prepare(rate, seconds);
        kick.prepare(rate, seconds);
        main.prepare(rate, seconds);
        hits.prepare(int(rate * seconds));
        sources.sampleRate = rate;
        for (size_t i = 0; i < players.size(); ++i)
            sources.players[i] = &players[i];
        sources.kickBus = &kick;
        sources.mainBus = &main;
        sources.drumHits = &hits;
    }

    // Writes `count` samples to every source; signal(position) gives player 1's sample at that clock value.
    void write(int count, const std::function<float(uint64_t)>& signal,
               const std::function<float(uint64_t)>& drums = {})
    {
        constexpr int block = 480;
        std::vector<float> voice(block), drum(block), silence(block, 0.0f);
        for (int done = 0; done < count; done += block)
        {
            const int n = std::min(block, count - done);
            // Read before the push, so this is the clock value of the block's first sample;
            // signals stay continuous across blocks and across calls to write().
            const uint64_t at = players[0].getTotalWritten();
            for (int i = 0; i < n; ++i)
            {
                voice[(size_t)i] = signal(at + uint64_t(i));
                drum[(size_t)i] = drums ? drums(at + uint64_t(i)) : 0.0f;
            }
            const float* player1[] = {voice.data(), voice.data()};
            const float* quiet[] = {silence.data(), silence.data()};
            const float* bus[] = {drum.data(), drum.data()};
            players[0].pushBlock(player1, 2, n);
            // Silent players must advance too: now() reads only the first buffer and would not
            // hold for the others if they fell behind.
            for (size_t p = 1; p < players.size(); ++p)
                players[p].pushBlock(quiet, 2, n);
            kick.pushBlock(bus, 2, n);
            main.pushBlock(bus, 2, n);
            // Moves the hit clock on without recording a hit.
            hits.advanceBlock(n);
        }
    }

    uint64_t now() const { return players[0].getTotalWritten(); }

    QueltoAudioState state;
    std::array<RetrospectiveBuffer, 6> players;
    RetrospectiveBuffer kick, main;
    quelto::RetroMidiBuffer hits;
    // Holds pointers to the buffers above, so the rig must stay where it was built while these are
    // in use.
    quelto::CaptureSources sources;
};
