#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace quelto
{
// One player of a scene or a jam.
struct PlayerProfile
{
    // Clients name, colour and equip players, and every player goes into the scene file and every state
    // message: each text is kept to maxTextLength characters, the inputs to maxInputs, and a scene to
    // maxPlayers players, far more than a band needs.
    static constexpr int maxTextLength = 64;
    static constexpr size_t maxInputs = 16;
    static constexpr size_t maxPlayers = 64;
    static juce::String shortened(const juce::String& text) { return text.substring(0, maxTextLength); }

    int id = 1;
    juce::String name;
    juce::String color = "#00D4B2";
    juce::String emoji;
    std::vector<juce::String> assignedInputs{"mono_1"};
    juce::String fxParams; // the player's input-effect parameters as JSON text
    int beatsPerBar = 8;
    float nudgePct = 0.0f;

    juce::var toJson() const;
    // Reads the keys that are present over the defaults; "assignedInput" is the older single-input form.
    static PlayerProfile fromJson(const juce::var& object);
};

// The persisted configuration of the instrument outside any jam. A value with no cache: load the active
// scene, change it, save it at once.
//
// Threads: saves on the message thread; loads on the message thread and the state publishers. Files are
// replaced whole through a temporary file, so a concurrent reader sees the old or the new scene.
class StudioScene
{
public:
    StudioScene();

    // The ranges of the settings below, which a loaded scene and a command are both kept within: the
    // consolidation thresholds in layers, key roots from C and scales by index, MIDI channels from 1.
    static constexpr int minConsolidateThreshold = 2, maxConsolidateThreshold = 6;
    static constexpr int lastKeyRoot = 11, lastKeyScale = 17;
    static constexpr int firstMidiChannel = 1, lastMidiChannel = 16;

    juce::String id = "default";
    juce::String name = "Default";
    bool metronome = false;
    bool quantize = false;
    int rootNote = 2;
    int scaleIndex = 1;
    bool eightChannelMode = false;
    bool autoSelectNewLayers = true;
    bool autoDrumConsolidateEnabled = false;
    int drumConsolidateThreshold = 2;
    bool autoBassConsolidateEnabled = true;
    int bassConsolidateThreshold = 2;
    int keyRoot = 5;
    int keyScale = 1;
    int midiRoutingMode = 0;
    int midiChannelDrums = 1;
    int midiChannelSynth = 2;
    int midiChannelBass = 3;
    juce::String playbackMode = "pitch";
    std::vector<float> activeLengths;
    int vstWindowWidth = 0;
    int vstWindowHeight = 0;
    int maxRiffBufferMemoryMB = 512;
    std::vector<PlayerProfile> players;
    float masterGain = 1.0f;
    bool autoLevelEnabled = true;
    bool softClipperEnabled = true;
    float pumpDepth = 0.85f;
    juce::String audioDeviceState;

    juce::var toJson() const;
    // Writes the scene file of `id`. Refuses (and logs) when `id` is not a plain name, or when this scene
    // came from a read that timed out while the file exists: the defaults it holds must never replace the
    // real scene. A file that did not parse is kept aside before it is replaced. Returns whether it wrote.
    bool save() const;

    // The one way to change the active scene: loads it, lets `change` edit it (returning whether it changed
    // anything) and saves it at once. Returns whether a change was saved. Message thread.
    static bool changeActiveScene(const std::function<bool(StudioScene&)>& change);

    static StudioScene fromJson(const juce::var& json);
    // The scene of that id; the defaults (with that id) when the file is missing, slow or malformed.
    static StudioScene load(const juce::String& id);

    static juce::String getActiveSceneId();
    static void setActiveSceneId(const juce::String& id);
    static juce::StringArray getAvailableScenes();
    static void deleteScene(const juce::String& id);
    static bool isInputConflict(const juce::String& a, const juce::String& b);
    // Whether a player numbered `id` may be added: at most PlayerProfile::maxPlayers; a refusal is logged.
    bool hasRoomForPlayer(int id) const;

    // "Quelto"/"StudioScenes" in the documents folder, and the file of a scene id (invalid for a bad id).
    static juce::File scenesFolder();
    static juce::File sceneFile(const juce::String& id);

    // How the scene was read, which decides whether it may be saved over its file.
    enum class Origin
    {
        Built,      // made in memory, or read and parsed
        TimedOut,   // the file existed but did not read in time: the defaults stand in for it
        Unreadable, // the file exists but is not a scene: kept aside when replaced
    };
    Origin origin() const noexcept { return readOrigin; }

private:
    Origin readOrigin = Origin::Built;
};

bool runningAsPlugin();
// For tests: makes `runningAsPlugin` answer `asPlugin` until cleared with an empty optional.
void overrideWrapperModeForTesting(std::optional<bool> asPlugin);
juce::String defaultPlayerInputId();
bool inputExistsInCurrentMode(const juce::String& inputId);

// The number after "mono_" or "stereo_" (after any "disabled_"), 0 when it has no leading integer, -1 when
// the identifier has neither form.
int inputNumberOf(const juce::String& inputId);
// Removes a "disabled_" prefix.
juce::String withoutDisabledPrefix(const juce::String& inputId);
} // namespace quelto
