#pragma once

#include "core/SpscRing.h"
#include "engine/QueltoAudioEngine.h"

#include <functional>

namespace quelto
{
// A pad controller on the drum route doubles as a remote control: notes 52..99 switch performance
// functions instead of sounding. What must act within the block (ducking, arpeggiator, loop effects,
// layer mute, reverse and pump) is applied at once on the audio thread; everything else is queued for the
// processor's timer, which applies it on the message thread.
class ControllerLanes : public NoteRouter::ControllerListener
{
public:
    struct PushCtlEvent
    {
        int note = 0;
        int velocity = 0; // 0 for a release
    };
    struct PushCtlAction
    {
        int action = 0;
        int index = 0;
        int spare = 0;
        int value = 0;
    };
    static constexpr int ringSize = 64;

    // What the slow lane reaches that the engine does not own; each may be empty.
    struct SlowLaneHooks
    {
        std::function<void()> drumKitChanged;
        std::function<void()> syncDuckMirror;
        std::function<void(float bars, int player, uint64_t anchor)> triggerSection;
        std::function<std::vector<float>()> activeLengths;
    };

    ControllerLanes(QueltoAudioState& state, QueltoAudioEngine& engine) : state(state), engine(engine) {}

    // Audio thread.
    void controllerNote(int note, int velocity, bool pressed) noexcept override;
    void pushCtlFastLane(const PushCtlAction& action, bool pressed) noexcept;

    // Message thread: applies every queued event in order; returns how many there were.
    int drainSlowLane();
    void pushCtlSlowLane(const PushCtlEvent& event);

    SlowLaneHooks hooks;

private:
    void toggleInputEffects(int player);

    QueltoAudioState& state;
    QueltoAudioEngine& engine;
    SpscRing<PushCtlEvent, ringSize> ring;
};
} // namespace quelto
