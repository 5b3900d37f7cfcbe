/*
 * Supplies the test data and JSON helpers that the state tests share: riffs with chosen slots
 * filled, plain values behind ServerCallbacks getters, and a parser and a canonical text for
 * comparing messages. A test calls fill once and then edits the Backing members; the getters read
 * them at each call, so no rebinding is needed.
 */
#pragma once

#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "server/ServerCallbacks.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace quelto::test
{
// A riff whose slots hold `samples` frames where the mask has a bit and nothing elsewhere.
inline Riff riffWithSlots(int mask, int slots = 4, int samples = 16)
{
    Riff riff;
    riff.id = juce::Uuid();
    riff.layerBuffers.clear();
    // A mask of 0b0101 with four slots gives 16, 0, 16 and 0 samples; bits from `slots` upwards
    // are ignored.
    for (int i = 0; i < slots; ++i)
        riff.layerBuffers.emplace_back(1, (mask >> i) & 1 ? samples : 0);
    riff.layers = slots;
    riff.waveformPeaks.assign(static_cast<size_t>(slots), std::vector<float>(4, 0.25f));
    riff.layerPlayerIds.assign(static_cast<size_t>(slots), 1);
    return riff;
}

// Getter slots backed by plain values that a test changes, as the bindings would report them.
struct Backing
{
    RiffHistory history;
    juce::Uuid playing = juce::Uuid::null();
    std::vector<float> volumes = std::vector<float>(8, 1.0f);
    std::vector<bool> muted = std::vector<bool>(8, false);
    std::vector<float> lengths{4.0f, 2.0f};
    std::vector<float> knobs = std::vector<float>(8, 0.5f);
    std::vector<std::string> labels = std::vector<std::string>(8, "Knob");
    juce::Array<juce::var> players, jams, scenes, trash;
    juce::String jamName = "First jam", sceneId = "default";
    bool highPass = false;

    // The lambdas keep `this`, so the Backing must stay at its address for as long as the slots
    // can be called.
    void fill(ServerCallbacks& slots)
    {
        slots.getLayerVolumes = [this] { return volumes; };
        slots.getLayerMuted = [this] { return muted; };
        slots.getPerfHighPass = [this] { return highPass; };
        slots.getActiveLengths = [this] { return lengths; };
        slots.getModKnobValues = [this] { return knobs; };
        slots.getModKnobLabels = [this] { return labels; };
        // The written return type keeps this a reference; deduced, it would be a copy of the
        // vector.
        slots.getRiffs = [this]() -> const std::vector<Riff>& { return history.riffs; };
        slots.getRiffHistoryRevision = [this] { return static_cast<int>(history.revision.load()); };
        // The visitor runs with the history's lock held. juce::SpinLock is not re-entrant, so the
        // visitor must not take that lock again.
        slots.withRiffs = [this](const std::function<void(const std::vector<Riff>&)>& visit) {
            const juce::SpinLock::ScopedLockType hold(history.lock);
            visit(history.riffs);
        };
        slots.getPlayingRiffId = [this] { return playing; };
        slots.getPlayers = [this] { return players; };
        slots.getJamList = [this] { return jams; };
        slots.getJamName = [this] { return jamName; };
        slots.getStudioScenes = [this] { return scenes; };
        slots.getTrashJamList = [this] { return trash; };
        slots.getActiveSceneId = [this] { return sceneId; };
    }
};

inline juce::var parse(const std::string& text)
{
    // Text that does not parse gives a void var, so a later lookup yields an empty value instead
    // of an error.
    return juce::JSON::parse(juce::String::fromUTF8(text.c_str()));
}

// The JSON text of a value with every object's keys sorted, so that key order does not count.
inline juce::String canonical(const juce::var& value)
{
    // std::map does the sorting and nested values recurse. The comma after the last entry makes
    // the text unfit for parsing but not for comparing.
    if (auto* object = value.getDynamicObject())
    {
        std::map<juce::String, juce::String> sorted;
        for (const auto& property : object->getProperties())
            sorted[property.name.toString()] = canonical(property.value);
        juce::String out = "{";
        for (const auto& [key, text] : sorted)
            out << juce::JSON::toString(key) << ":" << text << ",";
        return out + "}";
    }
    if (const auto* array = value.getArray())
    {
        juce::String out = "[";
        for (const auto& element : *array)
            out << canonical(element) << ",";
        return out + "]";
    }
    return juce::JSON::toString(value, true, 15);
}
} // namespace quelto::test
