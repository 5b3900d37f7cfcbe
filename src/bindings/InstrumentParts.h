#pragma once

#include <functional>

struct QueltoAudioState;
class RiffHistory;
class QueltoAudioEngine;
class SessionManager;
class SessionController;
struct CaptureMixerView;

// What the command bindings reach of one instance. The processor fills it with its own parts, which outlive
// the bindings controller; tests fill it with theirs. The session parts exist in the primary instance only
// and are looked up when a binding runs, so a binding whose part is missing does nothing.
struct InstrumentParts
{
    QueltoAudioState& state;
    RiffHistory& history;
    QueltoAudioEngine& engine;
    std::function<SessionManager*()> sessionManager = [] { return nullptr; };
    std::function<SessionController*()> sessionController = [] { return nullptr; };
    // The open editor's mixer strips, which a capture updates; null while no editor is open.
    std::function<const CaptureMixerView*()> captureMixerView = [] { return nullptr; };
    // The rate and block size the host prepared the instance with; 0 before the first preparation.
    std::function<double()> hostSampleRate = [] { return 0.0; };
    std::function<int()> hostBlockSize = [] { return 0; };
    // A plug-in in a host, not the standalone application; fixed for the life of the instance.
    bool runsInHost = true;
};
