/*
 * Splits the handling of controller notes between two threads. controllerNote runs on the audio
 * thread: it applies a note's fast action at once, where there is one, then queues the event in a
 * ring. drainSlowLane empties that ring on the message thread and does the rest, such as drum kit
 * changes, input effects and section captures. Some notes use both lanes: 56 and 57 switch the
 * ducking at once, and its mirror is brought up to date when the event is drained.
 */
#include "plugin/ControllerLanes.h"

namespace quelto
{
namespace
{
enum Action : int
{
    none = 0,
    ducking = 6,
    arpeggiator = 7,
    highPass = 8,
    lowPass = 9,
    reverse = 10,
    repeat = 11,
    layerMute = 12,
    layerReverse = 13,
    layerPump = 14,
};

// The fast action of a controller note, or none.
ControllerLanes::PushCtlAction fastActionOf(int note) noexcept
{
    // The offset within a group becomes the value or the layer index: 57 gives ducking with value
    // 1, 82 gives repeat with value 2, and 94 gives layerReverse with index 2.
    switch (note)
    {
    case 56:
    case 57:
        return {ducking, 0, 0, note - 56};
    case 58:
    case 59:
        return {arpeggiator, 0, 0, note - 58};
    case 76:
        return {highPass, 0, 0, 0};
    case 77:
        return {lowPass, 0, 0, 0};
    case 78:
        return {reverse, 0, 0, 0};
    case 80:
    case 81:
    case 82:
        return {repeat, 0, 0, note - 80};
    default:
        break;
    }
    if (note >= 84 && note <= 87)
        return {layerMute, note - 84, 0, 0};
    if (note >= 92 && note <= 95)
        return {layerReverse, note - 92, 0, 0};
    if (note >= 96 && note <= 99)
        return {layerPump, note - 96, 0, 0};
    return {none, 0, 0, 0};
}

// The section-length position that each of the notes 68..75 captures.
constexpr int sectionPositions[] = {3, 2, 1, 0, 7, 6, 5, 4};

struct InputEffectNote
{
    int note;
    const char* effect;
    bool on;
};
constexpr InputEffectNote inputEffectNotes[] = {
    {60, "reverb", false}, {61, "reverb", true}, {62, "chorus", false},   {63, "chorus", true},
    {64, "choir", false},  {65, "choir", true},  {66, "autotune", false}, {67, "autotune", true}};
} // namespace

void ControllerLanes::controllerNote(int note, int velocity, bool pressed) noexcept
{
    if (const auto action = fastActionOf(note); action.action != none)
        pushCtlFastLane(action, pressed);
    // Releases are queued for the repeat notes alone. The slow lane has no step for 80..82, but
    // each drained event counts, and the processor's timer broadcasts when the count is above
    // zero.
    if (pressed || (note >= 80 && note <= 82))
        ring.push({note, pressed ? velocity : 0}); // a full ring drops the event; the fast action has acted
}

void ControllerLanes::pushCtlFastLane(const PushCtlAction& action, bool pressed) noexcept
{
    auto& playback = engine.getPlayback();
    auto& loop = engine.getLoopFx();
    const int layer = action.index;
    switch (action.action)
    {
    case ducking:
        // Ducking and the arpeggiator set a fixed value, so press and release may both apply it.
        // The toggles further down act on the press only, or the release would undo them.
        playback.kickDucker.enabled.store(action.value != 0);
        break;
    case arpeggiator:
        state.arpEnabled = action.value != 0;
        break;
    case highPass:
        if (pressed)
            loop.highPass = !loop.highPass.load();
        break;
    case lowPass:
        if (pressed)
            loop.lowPass = !loop.lowPass.load();
        break;
    case reverse:
        if (pressed)
            loop.reverse = !loop.reverse.load();
        break;
    case repeat:
        // The repeat lasts while the note is held: pressing 80, 81 or 82 sets division 1, 2 or 3,
        // and a release sets Off.
        loop.repeatDivision = pressed ? std::clamp(action.value, 0, 2) + 1 : int(LoopPerformanceFX::Off);
        break;
    case layerMute:
        if (pressed)
            playback.setMixerLayerMute(layer,
                                       !playback.mixerMuted[size_t(layer)].load(std::memory_order_acquire));
        break;
    case layerReverse:
        if (pressed)
            playback.setMixerLayerReverse(
                layer, !playback.mixerReversed[size_t(layer)].load(std::memory_order_acquire));
        break;
    case layerPump:
        if (pressed)
            playback.setMixerLayerPump(layer,
                                       !playback.mixerPump[size_t(layer)].load(std::memory_order_acquire));
        break;
    default:
        break;
    }
}

int ControllerLanes::drainSlowLane()
{
    int drained = 0;
    PushCtlEvent event;
    while (ring.pop(event))
    {
        pushCtlSlowLane(event);
        ++drained;
    }
    return drained;
}

void ControllerLanes::pushCtlSlowLane(const PushCtlEvent& event)
{
    const int note = event.note;
    if (note >= 52 && note <= 54)
    {
        // Without a drum machine the note does nothing, and the kit hook is not called either.
        if (auto& machine = engine.getDrumMachine())
        {
            if (note == 52)
                machine->randomize();
            else if (note == 53)
                machine->undo();
            else
                machine->redo();
            if (hooks.drumKitChanged)
                hooks.drumKitChanged();
        }
        return;
    }
    // The ducker itself was already switched in the fast lane.
    if (note == 56 || note == 57)
    {
        if (hooks.syncDuckMirror)
            hooks.syncDuckMirror();
        return;
    }
    for (const auto& entry : inputEffectNotes)
        if (entry.note == note)
        {
            // The last argument is the player, counted from 1, so these notes reach the first
            // player only.
            engine.getFxController().setInputFxState(entry.effect, entry.on, 0.5f, 0.5f, 1);
            return;
        }
    if (note >= 68 && note <= 75)
    {
        // Both hooks are needed, one to list the lengths and one to capture, so the note is
        // ignored when either is empty.
        if (!hooks.activeLengths || !hooks.triggerSection)
            return;
        auto lengths = hooks.activeLengths();
        if (lengths.empty())
            return;
        // Positions count from the shortest length. With 1, 2, 4 and 8 active, note 71 (position
        // 0) captures 1 and note 68 (position 3) captures 8. Note 72 asks for position 7, which is
        // cut to the last one and captures 8 too. The empty check above keeps that cut from giving
        // -1.
        std::sort(lengths.begin(), lengths.end());
        const int position = std::min(sectionPositions[note - 68], int(lengths.size()) - 1);
        // The anchor is read when the event is drained, not when the pad was hit. A total of zero
        // triggers nothing.
        const auto anchor = engine.getPlayerRetro(0).getTotalWritten();
        if (anchor != 0)
            hooks.triggerSection(lengths[size_t(position)], 1, anchor);
        return;
    }
    // Notes 88..91 stand for players 1..4.
    if (note >= 88 && note <= 91)
        toggleInputEffects(note - 87);
}

void ControllerLanes::toggleInputEffects(int player)
{
    // Players count from 1, the state arrays from 0. If even one of the four effects is active,
    // all four are switched off; they are switched on only when none is. With reverb alone active,
    // a press therefore clears it rather than adding the other three.
    const auto p = size_t(player - 1);
    const bool anyOn =
        state.reverb[p].active || state.chorus[p].active || state.choir[p].active || state.autotune[p].active;
    for (const char* effect : {"reverb", "chorus", "choir", "autotune"})
        engine.getFxController().setInputFxState(effect, !anyOn, 0.5f, 0.5f, player);
}
} // namespace quelto
