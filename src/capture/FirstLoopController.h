#pragma once

#include "capture/RiffCaptureUtility.h"
#include "capture/SessionCallbacks.h"
#include "core/QueltoAudioState.h"
#include "core/Riff.h"

#include <cstdint>

class QueltoAudioEngine;
class SessionManager;

// Turns the two presses of a first loop into the jam's first riff, whose length sets the tempo, and a
// section trigger into a capture of the player's last bars. The presses carry the capture position that
// the network thread read when they arrived (the anchor) and the client's time stamp.
//
// Threads: message thread only. The referenced objects are owned elsewhere and outlive the controller.
class FirstLoopController
{
public:
    FirstLoopController(QueltoAudioState& state, QueltoAudioEngine& engine, RiffHistory& history,
                        SessionManager& sessionManager, SessionCallbacks& callbacks);

    // The player is not used: the start is a position on the one clock of all buffers.
    void startFirstLoopRecord(int player, uint64_t anchorFrame, double clientTimestampMs);
    // Builds the first riff from the span since the last start; a stop without a start, or with an empty
    // or over-long span, builds nothing and leaves the tempo. Always disarms first-loop recording.
    void stopFirstLoopRecord(int player, uint64_t anchorFrame, double clientTimestampMs);
    // The player's last `bars` bars, scaled by the player's bar length and nudge from the active scene.
    void triggerSection(float bars, int player, uint64_t anchorFrame, double clientTimestampMs,
                        const CaptureMixerView* mixerView = nullptr);

private:
    void installFirstRiff(Riff&& riff, bool drumContext);

    QueltoAudioState& state;
    QueltoAudioEngine& engine;
    RiffHistory& history;
    SessionManager& sessionManager;
    SessionCallbacks& callbacks;
    bool startOpen = false; // a start was received and no stop has used it yet
};
