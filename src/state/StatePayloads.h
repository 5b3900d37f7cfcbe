#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

struct QueltoAudioState;
struct ServerCallbacks;
class Riff;

// The payloads that the full state carries under a key and a state delta under the same topic. One
// definition each, so that a client's copy rebuilt from deltas reads like a fresh full state.
//
// Any thread; values are single atomic loads and getter calls, nothing is changed.
namespace quelto::state
{
juce::var buildMeta(const QueltoAudioState& state, bool deltaOrder);
juce::var buildTransport(const ServerCallbacks& server, const QueltoAudioState& state);
juce::var buildActiveMode(const QueltoAudioState& state);
juce::var buildFxOwner(const QueltoAudioState& state);
// The lock counts as active while its owner is set and its expiry lies ahead of `nowMs`.
bool fxLockActive(const QueltoAudioState& state, uint32_t nowMs);
juce::var buildFxLock(const QueltoAudioState& state, uint32_t nowMs);
int activeFxSlot(const ServerCallbacks& server);
juce::var buildActiveFx(const ServerCallbacks& server, const QueltoAudioState& state);
juce::var buildPlayerInputs(const QueltoAudioState& state, int player);
juce::var buildAllPlayerInputs(const QueltoAudioState& state);
juce::var buildAllPlayerMicFx(const QueltoAudioState& state);
juce::var buildAllDrumFx(const QueltoAudioState& state);
juce::var buildDrums(const QueltoAudioState& state, bool withHistoryDepth);
juce::var buildMultisamplerTopic(const QueltoAudioState& state);
juce::var buildSoundPack(const QueltoAudioState& state);
juce::var buildDuckParams(const QueltoAudioState& state);
juce::var buildArp(const QueltoAudioState& state);
juce::var buildPlayerSelectedLayers(const QueltoAudioState& state);
juce::var buildLayerColors(const QueltoAudioState& state);
juce::var buildRiffSummary(const Riff& riff, bool withPeaks);
// The newest `maxRiffSummaries` riffs, oldest of them first. Call with the history's lock held.
juce::var buildRiffHistory(const std::vector<Riff>& riffs, bool withPeaks);
inline constexpr int maxRiffSummaries = 20;

// The mixer as the getters report it, read once per message.
struct MixerView
{
    std::vector<float> volumes;
    std::vector<bool> volumeTouched, locked, muted, solo, duck, reverse;

    static MixerView read(const ServerCallbacks& server);
    float volume(int slot) const;
    static bool flag(const std::vector<bool>& flags, int slot);
};
juce::var buildSlots(const MixerView& mixer, const QueltoAudioState& state);

struct PerformanceView
{
    bool highPass = false, lowPass = false, reverse = false;
    int repeatDivision = 0;

    static PerformanceView read(const ServerCallbacks& server);
};
juce::var buildPerformance(const PerformanceView& performance);

// The playing riff and the mask of its first eight slots that hold audio; a null id when nothing plays
// or the history getters are not filled.
struct Selection
{
    juce::Uuid id = juce::Uuid::null();
    int contentMask = 0;

    static Selection read(const ServerCallbacks& server);
};

float firstActiveLength(const ServerCallbacks& server, float fallback);
} // namespace quelto::state
