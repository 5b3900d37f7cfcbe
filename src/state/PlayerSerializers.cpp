/*
 * Turns the effect and settings atomics into JSON objects, and condenses the settings into one
 * number that shows whether they changed. The mic chain and the drum effects share one reverb
 * layout, which carries just the parameters of the algorithm in use. serializeSettings and
 * settingsFingerprint must cover the same fields: a setting added to the first alone would reach
 * clients only with the next full state or when some other setting changes.
 */
#include "state/PlayerSerializers.h"

#include "core/QueltoAudioState.h"
#include "server/ServerCallbacks.h"
#include "state/Fingerprint.h"
#include "state/Json.h"

#include <algorithm>

namespace quelto::state
{
namespace
{
using json::Object;

// Gives the double of exactly the same value, so a stored 0.1f is written as 0.100000001490116 and
// not as 0.1.
double real(const std::atomic<float>& value)
{
    return static_cast<double>(value.load());
}

// The parameter set of the reverb's current algorithm; the index is read first and kept within the sets.
const QueltoAudioState::ReverbParameters& currentSet(const QueltoAudioState::ReverbState& reverb)
{
    // The clamp keeps the index inside `params`: a stored -1 picks set 0, and numAlgorithms or
    // more picks the last set. Without it such a number would read outside the array.
    const int algorithm =
        std::clamp(reverb.algorithm.load(), 0, QueltoAudioState::ReverbState::numAlgorithms - 1);
    return reverb.params[static_cast<size_t>(algorithm)];
}

juce::var reverbObject(const QueltoAudioState::ReverbState& reverb)
{
    const int algorithm = reverb.algorithm.load();
    const auto& set = currentSet(reverb);
    // The published index is clamped in the same way as in currentSet, so a client gets a number
    // that names an existing set even when the stored one is out of range.
    return Object()
        .add("active", reverb.active.load())
        .add("size", real(set.size))
        .add("mix", real(set.mix))
        .add("damping", real(set.damping))
        .add("width", real(set.width))
        .add("algorithm", std::clamp(algorithm, 0, QueltoAudioState::ReverbState::numAlgorithms - 1));
}

// Both callers test the getter themselves as well, because without it the settings leave
// `activeLengths` out instead of writing an empty array.
std::vector<float> activeLengths(const ServerCallbacks& server)
{
    return server.getActiveLengths ? server.getActiveLengths() : std::vector<float>{};
}
} // namespace

juce::var serializePlayerMicFx(const QueltoAudioState& state, int player)
{
    // The index is used on each effect array without a range check, so the caller has to keep it
    // below numPlayers. buildAllPlayerMicFx does so by counting, and the full state passes 0 for
    // its `micFx` key.
    const auto p = static_cast<size_t>(player);
    const auto& autotune = state.autotune[p];
    const auto& choir = state.choir[p];
    const auto& chorus = state.chorus[p];
    const auto& delay = state.delay[p];
    const auto& pitch = state.pitchShift[p];
    return Object()
        .add("autotune", Object()
                             .add("active", autotune.active.load())
                             .add("blend", real(autotune.blend))
                             .add("retuneSpeed", real(autotune.retuneSpeed))
                             .add("noteTransition", real(autotune.noteTransition))
                             .add("humanize", real(autotune.humanize)))
        .add("choir", Object()
                          .add("active", choir.active.load())
                          .add("mix", real(choir.mix))
                          .add("spread", real(choir.spread))
                          .add("v1Interval", real(choir.v1Interval))
                          .add("v2Interval", real(choir.v2Interval)))
        .add("chorus", Object()
                           .add("active", chorus.active.load())
                           .add("mix", real(chorus.mix))
                           .add("rate", real(chorus.rate))
                           .add("depth", real(chorus.depth))
                           .add("feedback", real(chorus.feedback)))
        .add("delay", Object()
                          .add("active", delay.active.load())
                          .add("x", real(delay.x))
                          .add("y", real(delay.y))
                          .add("sync", real(delay.sync))
                          .add("pingPong", real(delay.pingPong))
                          .add("damping", real(delay.damping))
                          .add("wow", real(delay.wow)))
        .add("reverb", reverbObject(state.reverb[p]))
        .add("pitchShift", Object()
                               .add("active", pitch.active.load())
                               .add("pitch", real(pitch.pitch))
                               .add("formant", real(pitch.formant))
                               .add("mix", real(pitch.mix)));
}

// The reverb is the only drum effect, so its fields sit directly in the player's object, without
// the `reverb` key that the mic effects put around them.
juce::var serializePlayerDrumFx(const QueltoAudioState& state, int player)
{
    return reverbObject(state.drumReverb[static_cast<size_t>(player)]);
}

juce::var serializeSettings(const ServerCallbacks& server, const QueltoAudioState& state)
{
    Object settings;
    if (server.getActiveLengths)
        settings.add("activeLengths", json::reals(activeLengths(server)));
    // The colour goes out without its alpha byte: 0xFF3366CC becomes "#3366CC".
    return settings.add("eightChannelMode", state.eightChannelMode.load())
        .add("autoSelectNewLayers", state.autoSelectNewLayers.load())
        .add("autoDrumConsolidateEnabled", state.autoDrumConsolidateEnabled.load())
        .add("drumConsolidateThreshold", state.drumConsolidateThreshold.load())
        .add("autoBassConsolidateEnabled", state.autoBassConsolidateEnabled.load())
        .add("bassConsolidateThreshold", state.bassConsolidateThreshold.load())
        .add("keyRoot", state.keyRoot.load())
        .add("keyScale", state.keyScale.load())
        .add("midiRoutingMode", state.midiRoutingMode.load())
        .add("midiChannelDrums", state.midiChannelDrums.load())
        .add("midiChannelSynth", state.midiChannelSynth.load())
        .add("midiChannelBass", state.midiChannelBass.load())
        .add("autoLevelEnabled", state.autoLevelEnabled.load())
        .add("softClipperEnabled", state.softClipperEnabled.load())
        .add("pumpDepth", real(state.pumpDepth))
        .add("themeColor", json::colour(state.themeColor.load()));
}

uint64_t settingsFingerprint(const ServerCallbacks& server, const QueltoAudioState& state)
{
    // The values are fed in a fixed order, and the result is compared with the one stored by an
    // earlier pass, so both passes must feed them in the same way.
    Fingerprint f;
    f.flag(state.eightChannelMode)
        .flag(state.autoSelectNewLayers)
        .flag(state.autoDrumConsolidateEnabled)
        .integer(state.drumConsolidateThreshold)
        .flag(state.autoBassConsolidateEnabled)
        .integer(state.bassConsolidateThreshold);
    f.integer(state.keyRoot)
        .integer(state.keyScale)
        .integer(state.midiRoutingMode)
        .integer(state.midiChannelDrums)
        .integer(state.midiChannelSynth)
        .integer(state.midiChannelBass);
    f.flag(state.autoLevelEnabled).flag(state.softClipperEnabled).real(state.pumpDepth.load());
    // The whole word is fed in, so going from 0xFF3366CC to 0x803366CC counts as a change although
    // the published text stays "#3366CC".
    f.word(state.themeColor);
    // The same test as in serializeSettings, so a server without the getter adds nothing here and
    // has no key there.
    if (server.getActiveLengths)
        for (float length : activeLengths(server))
            f.real(length);
    return f.get();
}
} // namespace quelto::state
