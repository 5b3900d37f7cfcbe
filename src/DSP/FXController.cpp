/*
 * Reads and writes each player's effect settings by string key and as JSON, directly on the
 * atomics of the shared state, and turns the mega pads into the audio thread's snapshot. A table
 * maps keys to atomics, so setters, getters and both JSON directions use the same rows, while
 * reverbs have their own helpers. Saving builds JSON from the atomics for the defaults file and
 * the active scene; loading goes back through applyFxJson, which changes just the keys it finds.
 * Player numbers become record indices before the helpers run, as those index arrays unchecked.
 */
#include "DSP/FXController.h"

#include "core/Files.h"
#include "core/Json.h"
#include "core/QueltoLogger.h"
#include "core/scene/StudioScene.h"
#include "platform/SafeFile.h"

#include "platform/Folders.h"
#include <QueltoFactoryAssets.h>

#include <functional>
#include <vector>

namespace quelto::dsp
{
namespace
{
// Limits how long loadFactoryDefaults waits for the user's file; past it the embedded defaults are
// applied.
constexpr int defaultsReadTimeoutMs = 250;

using State = QueltoAudioState;
using FloatField = std::function<std::atomic<float>&(State&, int)>;
using BoolField = std::function<std::atomic<bool>&(State&, int)>;

// One named float of an effect. `settable` rows are written by setParameter; the others only by the
// state switch or by JSON.
struct FloatKey
{
    // Doubles as the parameter name and as the JSON key of saved settings, so after a rename
    // existing files and scenes no longer reach the value.
    const char* name;
    FloatField field;
    bool settable = true;
};

// A float added to the list is at once covered by the JSON helpers and, when settable, by
// setParameter and getParameter. The list takes no booleans, so applyEffectJson handles the `link`
// of pitchShift by hand.
struct EffectKeys
{
    const char* name;
    BoolField active;
    std::vector<FloatKey> floats;
};

// Builds the accessor for one member of a per-player array. The `auto&` return type matters:
// std::atomic cannot be copied, and callers store through the result.
#define QUELTO_FIELD(record, member)                                                                         \
    [](State & s, int i) -> auto&                                                                            \
    {                                                                                                        \
        return s.record[size_t(i)].member;                                                                   \
    }

// The effects in JSON order, each with its float parameters in JSON order. Reverbs are handled apart
// because their parameters live in the set of the current algorithm.
const std::vector<EffectKeys>& plainEffects()
{
    // Built on the first call and not changed afterwards, so the pointers from findEffect and
    // findFloat stay valid. The rows marked false are the ones setInputFxState writes.
    static const std::vector<EffectKeys> effects{
        {"autotune",
         QUELTO_FIELD(autotune, active),
         {{"blend", QUELTO_FIELD(autotune, blend)},
          {"retuneSpeed", QUELTO_FIELD(autotune, retuneSpeed)},
          {"noteTransition", QUELTO_FIELD(autotune, noteTransition)},
          {"humanize", QUELTO_FIELD(autotune, humanize)}}},
        {"choir",
         QUELTO_FIELD(choir, active),
         {{"mix", QUELTO_FIELD(choir, mix)},
          {"spread", QUELTO_FIELD(choir, spread)},
          {"v1Interval", QUELTO_FIELD(choir, v1Interval)},
          {"v2Interval", QUELTO_FIELD(choir, v2Interval)}}},
        {"chorus",
         QUELTO_FIELD(chorus, active),
         {{"mix", QUELTO_FIELD(chorus, mix)},
          {"rate", QUELTO_FIELD(chorus, rate)},
          {"depth", QUELTO_FIELD(chorus, depth)},
          {"feedback", QUELTO_FIELD(chorus, feedback)}}},
        {"delay",
         QUELTO_FIELD(delay, active),
         {{"x", QUELTO_FIELD(delay, x), false},
          {"y", QUELTO_FIELD(delay, y), false},
          {"sync", QUELTO_FIELD(delay, sync)},
          {"pingPong", QUELTO_FIELD(delay, pingPong)},
          {"damping", QUELTO_FIELD(delay, damping)},
          {"wow", QUELTO_FIELD(delay, wow)}}},
        {"pitchShift",
         QUELTO_FIELD(pitchShift, active),
         {{"pitch", QUELTO_FIELD(pitchShift, pitch)},
          {"formant", QUELTO_FIELD(pitchShift, formant)},
          {"mix", QUELTO_FIELD(pitchShift, mix)}}},
        {"lowpass",
         QUELTO_FIELD(lowpass, active),
         {{"x", QUELTO_FIELD(lowpass, x), false},
          {"y", QUELTO_FIELD(lowpass, y), false},
          {"drive", QUELTO_FIELD(lowpass, drive)},
          {"lfoRate", QUELTO_FIELD(lowpass, lfoRate)},
          {"lfoDepth", QUELTO_FIELD(lowpass, lfoDepth)}}},
    };
    return effects;
}
#undef QUELTO_FIELD

// Null for an unknown name and for both reverbs, which callers must handle first.
const EffectKeys* findEffect(const std::string& name)
{
    for (auto& effect : plainEffects())
        if (name == effect.name)
            return &effect;
    return nullptr;
}

// Finds x and y as well; honouring `settable` is left to the caller.
const FloatKey* findFloat(const EffectKeys& effect, const std::string& name)
{
    for (auto& key : effect.floats)
        if (name == key.name)
            return &key;
    return nullptr;
}

// The order must match `fields` in reverbParameter, where the index of a name selects the atomic.
constexpr const char* reverbParameterNames[] = {"size", "mix", "damping", "width"};

std::atomic<float>* reverbParameter(State::ReverbParameters& set, const std::string& name)
{
    std::atomic<float>* fields[] = {&set.size, &set.mix, &set.damping, &set.width};
    for (size_t i = 0; i < 4; ++i)
        if (name == reverbParameterNames[i])
            return fields[i];
    return nullptr;
}

// Keeps an algorithm usable as an index into `params`: with the range 0..2, 7 becomes 2 and -1
// becomes 0.
int clampAlgorithm(int algorithm) noexcept
{
    return std::clamp(algorithm, 0, State::ReverbState::numAlgorithms - 1);
}

// Clamps at the read too, so the index stays inside `params` whatever the atomic holds. Choose the
// algorithm before setting size or mix, or the values land in the set of the previous one.
State::ReverbParameters& currentSet(State::ReverbState& reverb)
{
    return reverb.params[size_t(clampAlgorithm(reverb.algorithm.load()))];
}

// "algorithm" and the four parameters of the current set; other keys are ignored.
void setReverbParameter(State::ReverbState& reverb, const std::string& param, float value)
{
    if (param == "algorithm")
        reverb.algorithm = clampAlgorithm(util::saturatingInt(value));
    else if (auto* field = reverbParameter(currentSet(reverb), param))
        field->store(value);
}

float getReverbParameter(const State::ReverbState& reverb, const std::string& param)
{
    // currentSet and reverbParameter take non-const references; the cast lets them be reused here,
    // where only loads follow.
    auto& mutableReverb = const_cast<State::ReverbState&>(reverb);
    if (param == "algorithm")
        return static_cast<float>(reverb.algorithm.load());
    if (auto* field = reverbParameter(currentSet(mutableReverb), param))
        return field->load();
    return 0.0f;
}

// Writes the sets of all algorithms, not just the current one, so switching after a reload brings
// back that algorithm's own values. The position in `params` is the algorithm number.
juce::var reverbToJson(const State::ReverbState& reverb, bool includeActive)
{
    auto* object = new juce::DynamicObject();
    if (includeActive)
        object->setProperty("active", reverb.active.load());
    object->setProperty("algorithm", reverb.algorithm.load());
    juce::Array<juce::var> sets;
    for (auto& set : reverb.params)
    {
        auto* values = new juce::DynamicObject();
        values->setProperty("size", set.size.load());
        values->setProperty("mix", set.mix.load());
        values->setProperty("damping", set.damping.load());
        values->setProperty("width", set.width.load());
        sets.add(juce::var(values));
    }
    object->setProperty("params", sets);
    return juce::var(object);
}

// Merges rather than replaces: an absent key leaves its atomic as it was, so JSON holding only
// "algorithm" changes no parameter.
void applyReverbJson(State::ReverbState& reverb, const juce::var& json)
{
    if (json.hasProperty("active"))
        reverb.active = static_cast<bool>(json["active"]);
    if (json.hasProperty("algorithm"))
        reverb.algorithm = clampAlgorithm(util::toInt(json["algorithm"]));
    const auto* sets = json["params"].getArray();
    if (sets == nullptr)
        return;
    // A shorter array leaves the later sets untouched, and entries beyond the known algorithms are
    // dropped.
    for (int k = 0; k < std::min(sets->size(), State::ReverbState::numAlgorithms); ++k)
    {
        const auto& values = sets->getReference(k);
        // A skipped entry still counts, so the sets after it keep their algorithm number.
        if (!util::isJsonObject(values))
            continue;
        for (auto* name : reverbParameterNames)
            if (values.hasProperty(name))
                reverbParameter(reverb.params[size_t(k)], name)->store(util::toFloat(values[name]));
    }
}

juce::var effectToJson(State& state, const EffectKeys& effect, int record, bool includeActive)
{
    auto* object = new juce::DynamicObject();
    if (includeActive)
        object->setProperty("active", effect.active(state, record).load());
    for (auto& key : effect.floats)
        object->setProperty(key.name, key.field(state, record).load());
    return juce::var(object);
}

void applyEffectJson(State& state, const EffectKeys& effect, int record, const juce::var& json)
{
    // Optional because the defaults file is saved without it; applying that file leaves effects
    // switched on or off as they were.
    if (json.hasProperty("active"))
        effect.active(state, record) = static_cast<bool>(json["active"]);
    for (auto& key : effect.floats)
        if (json.hasProperty(key.name))
            key.field(state, record) = util::toFloat(json[key.name]);
    // The name is wrapped in a std::string because comparing two C strings with == would compare
    // addresses.
    if (std::string(effect.name) == "pitchShift" && json.hasProperty("link"))
        state.pitchShift[size_t(record)].link = static_cast<bool>(json["link"]);
}
} // namespace

// Indexed by the size of a step, so it needs maxPitchStep + 1 entries. Steps 12 and 13 both give
// 48 semitones.
const std::array<float, 14> FXController::pitchIntervals{0, 5, 7, 12, 17, 19, 24, 29, 31, 36, 41, 43, 48, 48};

// The table holds upward steps only and the sign is put back afterwards: step -3 gives -12, and
// step 20 is held to 13 and gives 48.
float FXController::semitonesOfStep(int step) noexcept
{
    const int magnitude = std::min(std::abs(step), maxPitchStep);
    return step < 0 ? -pitchIntervals[size_t(magnitude)] : pitchIntervals[size_t(magnitude)];
}

namespace
{
// The "P-Mod" pad's bend: a dead zone around the middle of x, up to an octave either side.
float pitchModBend(float x) noexcept
{
    // Both slopes meet the dead zone at 0, so the bend starts without a jump: x = 0 gives -12,
    // 0.225 gives -6 and 1 gives 12.
    if (x < 0.45f)
        return x * 12.0f / 0.45f - 12.0f;
    if (x > 0.55f)
        return (x - 0.55f) * 12.0f / 0.45f;
    return 0.0f;
}

// The "P-Mod" pad's steps: zones of y below 0.4 and above 0.6, in fourths, fifths and octaves.
float pitchModSteps(float y) noexcept
{
    static constexpr float steps[] = {0, 5, 7, 12, 17, 19, 24};
    // The index grows away from the middle: y = 0.3 gives int(1.5) = 1 and so -5, y = 0.1 gives
    // int(4.5) = 4 and so -17, and y = 0 gives -24. Just below 0.4 the index is 0, which shifts
    // nothing.
    if (y < 0.4f)
        return -steps[std::min(6, int(6.0f - y * 6.0f / 0.4f))];
    // The divisor is what 1.0f - 0.6f yields in float, so y = 1 reaches index 6 and 24 semitones;
    // y = 0.7 gives index 1 and 5 semitones.
    if (y > 0.6f)
        return steps[std::min(6, int((y - 0.6f) * 6.0f / 0.39999998f))];
    return 0.0f;
}
} // namespace

bool FXController::pressPitchPad(int pad) noexcept
{
    // Pressing up at the top step changes nothing but still returns true, since the pad was
    // handled.
    if (pad == FXGridLayout::pitchUpSlot)
        pitchStep = std::min(pitchStep + 1, maxPitchStep);
    else if (pad == FXGridLayout::pitchDownSlot)
        pitchStep = std::max(pitchStep - 1, -maxPitchStep);
    else if (pad == FXGridLayout::pitchResetSlot)
        pitchStep = 0;
    else
        return false;
    return true;
}

FXControlState FXController::getControlState(const SlotParameterSet& parameters) const
{
    FXControlState snapshot;
    const auto held = padManager.getActiveSortedIndices();
    snapshot.numActive = std::min(held.count, maxActivePads);
    for (int i = 0; i < snapshot.numActive; ++i)
        snapshot.activeSlots[size_t(i)] = held.slots[size_t(i)];
    // Goes through all held pads, past the ones copied above, so scratch is reported even when
    // maxActivePads cuts it off.
    for (int i = 0; i < held.count; ++i)
        snapshot.scratchActive |= held.slots[size_t(i)] == FXGridLayout::scratchSlot;
    // Positions are copied for every slot, held or not, and are indexed by slot, not by place in
    // activeSlots.
    for (int slot = 0; slot < numMegaSlots; ++slot)
    {
        snapshot.x[size_t(slot)] = padManager.pads[size_t(slot)].x;
        snapshot.y[size_t(slot)] = padManager.pads[size_t(slot)].y;
    }
    // The step is latched and counts with no pad held, unlike the pitchMod stage below, which
    // needs its pad active.
    snapshot.pitchStepSemitones = semitonesOfStep(pitchStep);
    if (const auto& pitchMod = padManager.pads[FXGridLayout::pitchModSlot]; pitchMod.active)
    {
        // Bend and steps add up: the corner x = 1, y = 1 gives 12 + 24 = 36 semitones.
        snapshot.pitchModSemitones = pitchModBend(pitchMod.x) + pitchModSteps(pitchMod.y);
        const float mix = parameters[FXGridLayout::pitchModSlot].knob(2);
        // A knob below 0.01 selects a full mix of 1; from 0.01 up it is taken as it stands.
        snapshot.pitchModMix = mix < 0.01f ? 1.0f : mix;
    }
    return snapshot;
}

// Delay and lowpass also take x and y, which setParameter refuses; other effects ignore them. An
// unknown name changes nothing.
void FXController::setInputFxState(const std::string& effect, bool active, float x, float y, int player)
{
    const int record = recordIndexOf(player);
    if (effect == "reverb")
    {
        state->reverb[size_t(record)].active = active;
        return;
    }
    const auto* keys = findEffect(effect);
    if (keys == nullptr)
        return;
    keys->active(*state, record) = active;
    if (effect == "delay" || effect == "lowpass")
    {
        // These lookups go unchecked and rely on the table keeping x and y rows for both effects.
        findFloat(*keys, "x")->field(*state, record) = x;
        findFloat(*keys, "y")->field(*state, record) = y;
    }
}

void FXController::setParameter(const std::string& effect, const std::string& param, float value, int player)
{
    const int record = recordIndexOf(player);
    if (effect == "reverb")
    {
        setReverbParameter(state->reverb[size_t(record)], param, value);
        return;
    }
    if (const auto* keys = findEffect(effect))
        if (const auto* key = findFloat(*keys, param); key != nullptr && key->settable)
            key->field(*state, record) = value;
}

void FXController::setDrumFxState(int player, bool active)
{
    state->drumReverb[size_t(recordIndexOf(player))].active = active;
}

void FXController::setDrumFxParam(int player, const std::string& param, float value)
{
    setReverbParameter(state->drumReverb[size_t(recordIndexOf(player))], param, value);
}

// Answers 0 for whatever it cannot find, including x and y of delay and lowpass, so a 0 does not
// prove that the parameter exists. Unlike setParameter it also accepts "drumReverb", with "active"
// read as 1 or 0.
float FXController::getParameter(const std::string& effect, const std::string& param, int player) const
{
    const int record = recordIndexOf(player);
    if (effect == "reverb")
        return getReverbParameter(state->reverb[size_t(record)], param);
    if (effect == "drumReverb")
    {
        const auto& reverb = state->drumReverb[size_t(record)];
        return param == "active" ? (reverb.active.load() ? 1.0f : 0.0f) : getReverbParameter(reverb, param);
    }
    if (const auto* keys = findEffect(effect))
        if (const auto* key = findFloat(*keys, param); key != nullptr && key->settable)
            return key->field(*state, record).load();
    return 0.0f;
}

juce::DynamicObject* FXController::buildFxParamsJson(int recordIndex, bool includeActive) const
{
    const int record = std::clamp(recordIndex, 0, 5);
    auto* object = new juce::DynamicObject();
    // The result of findEffect is dereferenced unchecked, so each name listed here must have a row
    // in plainEffects.
    for (const char* name : {"autotune", "choir", "chorus", "delay"})
        object->setProperty(name, effectToJson(*state, *findEffect(name), record, includeActive));
    object->setProperty("reverb", reverbToJson(state->reverb[size_t(record)], includeActive));
    object->setProperty("pitchShift", effectToJson(*state, *findEffect("pitchShift"), record, includeActive));
    object->setProperty("drumReverb", reverbToJson(state->drumReverb[size_t(record)], includeActive));
    // One value shared by all players. applyFxJson ignores it, so loading one player's settings
    // cannot change it; loadFactoryDefaults reads it itself.
    object->setProperty("masterReverbAlgorithm", state->masterReverbAlgorithm.load());
    return object;
}

void FXController::applyFxJson(const juce::var& json, int recordIndex)
{
    if (!util::isJsonObject(json))
        return;
    const int record = std::clamp(recordIndex, 0, 5);
    // Members that are missing or are no objects are skipped, so partial JSON changes only the
    // effects it names.
    auto applyIfObject = [&](const char* name, auto&& apply) {
        if (const auto& member = json[name]; util::isJsonObject(member))
            apply(member);
    };
    for (const char* name : {"autotune", "choir", "chorus", "delay"})
        applyIfObject(name, [&](const juce::var& member) {
            applyEffectJson(*state, *findEffect(name), record, member);
        });
    applyIfObject("reverb",
                  [&](const juce::var& member) { applyReverbJson(state->reverb[size_t(record)], member); });
    applyIfObject("pitchShift", [&](const juce::var& member) {
        applyEffectJson(*state, *findEffect("pitchShift"), record, member);
    });
    applyIfObject("drumReverb", [&](const juce::var& member) {
        applyReverbJson(state->drumReverb[size_t(record)], member);
    });
    // Accepted when present, though buildFxParamsJson writes no lowpass; settings saved from there
    // leave it alone.
    applyIfObject("lowpass", [&](const juce::var& member) {
        applyEffectJson(*state, *findEffect("lowpass"), record, member);
    });
}

void FXController::resetAllPlayerFxActiveState()
{
    for (int record = 0; record < State::numPlayers; ++record)
    {
        // Clears only the flags, so parameters survive. The drum reverb's flag is not touched.
        for (auto& effect : plainEffects())
            effect.active(*state, record) = false;
        state->reverb[size_t(record)].active = false;
    }
}

void FXController::saveInputFxParams(int player)
{
    const int number = std::clamp(player, 1, State::numPlayers);
    // Each juce::var takes ownership of the object built for it.
    const juce::var withActive(buildFxParamsJson(number - 1, true));
    const juce::var withoutActive(buildFxParamsJson(number - 1, false));

    // The defaults file carries CR LF line ends, as the built-in one may be read on any system.
    const auto defaults =
        juce::JSON::toString(withoutActive, false, 15).replace("\r\n", "\n").replace("\n", "\r\n");
    // A failed write is only logged; the scene below is still updated.
    if (const auto written = platform::replaceFileSafely(userDefaultsFile(), defaults); written.failed())
        juce::Logger::writeToLog("[FX] Could not save the effect defaults: " + written.getErrorMessage());

    const auto text = juce::JSON::toString(withActive, false, 15);
    StudioScene::changeActiveScene([&](StudioScene& scene) {
        auto profile =
            std::find_if(scene.players.begin(), scene.players.end(),
                         [number](const PlayerProfile& candidate) { return candidate.id == number; });
        if (profile != scene.players.end())
            profile->fxParams = text;
        else
        {
            // A scene without a profile for this player gets one, so the settings are not lost.
            PlayerProfile added;
            added.id = number;
            added.fxParams = text;
            scene.players.push_back(added);
        }
        return true;
    });
}

// Unreadable text is logged and leaves the player's current settings in place.
void FXController::applyStoredFxParams(const PlayerProfile& profile)
{
    const auto json = util::parseJson(profile.fxParams);
    if (!util::isJsonObject(json))
    {
        QueltoLogger::log("FX",
                          "Skipped the unreadable effect settings of player " + juce::String(profile.id));
        return;
    }
    applyFxJson(json, recordIndexOf(profile.id));
}

void FXController::loadPlayerFxParams(int player)
{
    const auto scene = StudioScene::load(StudioScene::getActiveSceneId());
    // The number is compared as given, not clamped; without a matching profile the settings stay
    // as they are.
    for (const auto& profile : scene.players)
        if (profile.id == player)
        {
            applyStoredFxParams(profile);
            return;
        }
}

void FXController::loadAllPlayerFxParams()
{
    const auto scene = StudioScene::load(StudioScene::getActiveSceneId());
    // An empty text means nothing was stored, so it is passed over without a log line.
    for (const auto& profile : scene.players)
        if (profile.fxParams.isNotEmpty())
            applyStoredFxParams(profile);
}

juce::File FXController::userDefaultsFile()
{
    return platform::queltoDocumentsFolder().getChildFile("factory_fx_defaults.json");
}

juce::String FXController::embeddedFactoryDefaults()
{
    return juce::String::fromUTF8(QueltoFactoryAssets::factory_fx_defaults_json,
                                  QueltoFactoryAssets::factory_fx_defaults_jsonSize);
}

void FXController::loadFactoryDefaults()
{
    loadFactoryDefaults(embeddedFactoryDefaults());
}

void FXController::loadFactoryDefaults(const juce::String& embeddedJson)
{
    // Parsed first, to be the fallback when the user's file is late, absent or unreadable.
    auto defaults = juce::JSON::parse(embeddedJson);
    if (const auto read = util::readFileWithTimeout(userDefaultsFile(), defaultsReadTimeoutMs); read.ok)
    {
        // Nothing is merged: a key absent from the user's file is not filled in from the embedded
        // defaults, and its atomic keeps its value.
        if (const auto user = util::parseJson(read.data.toString()); util::isJsonObject(user))
            defaults = user; // replaces the embedded defaults whole
        else
            QueltoLogger::log("FX", "Skipped the unreadable effect defaults " +
                                        userDefaultsFile().getFullPathName() + "; the built-in ones stand");
    }
    else if (read.timedOut)
        QueltoLogger::log("FX", "Reading the effect defaults timed out; the built-in ones stand");
    if (!util::isJsonObject(defaults))
        return;
    if (defaults.hasProperty("masterReverbAlgorithm"))
        state->masterReverbAlgorithm = clampAlgorithm(util::toInt(defaults["masterReverbAlgorithm"]));
    // The same JSON goes to each player, so the defaults cannot differ between them.
    for (int record = 0; record < State::numPlayers; ++record)
        applyFxJson(defaults, record);
}
} // namespace quelto::dsp
