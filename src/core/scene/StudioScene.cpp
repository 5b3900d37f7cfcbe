/*
 * Turns studio scenes and their players into JSON and back, and keeps them as one file per scene
 * beside a small file that names the active one. Tables of fields drive both directions, so
 * reading and writing share their keys. load() always yields a usable scene and records in
 * readOrigin why defaults were used; save() consults that mark before it replaces a file. The
 * functions at the end compare input ids and decide which inputs exist, depending on whether the
 * program runs as a plug-in or standalone.
 */
#include "core/scene/StudioScene.h"

#include "core/Files.h"
#include "core/Json.h"
#include "core/QueltoAudioState.h"
#include "core/QueltoLogger.h"
#include "platform/Folders.h"
#include "platform/SafeFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>

namespace quelto
{
namespace
{
// Limits the reads of both the scene file and the file naming the active scene.
constexpr int sceneReadTimeoutMs = 250;
constexpr int jsonDecimals = 15;
const char* const activeSceneFileName = "active_scene.txt";
constexpr int numHostStereoInputs = 8; // the plug-in's stereo input buses

std::atomic<int> wrapperOverride{-1}; // -1: ask the framework; 0 standalone; 1 plug-in

// Conversions between scene fields and JSON values, one per field type.
juce::var toVar(bool value)
{
    return value;
}
juce::var toVar(int value)
{
    return value;
}
// A var holds floating-point numbers as double, so floats are widened here and narrowed again in
// fromVar.
juce::var toVar(float value)
{
    return static_cast<double>(value);
}
juce::var toVar(const juce::String& value)
{
    return value;
}
void fromVar(const juce::var& value, bool& field)
{
    field = static_cast<bool>(value);
}
// A value of another type is converted, not refused: the string "12" gives 12.
void fromVar(const juce::var& value, int& field)
{
    field = static_cast<int>(value);
}
void fromVar(const juce::var& value, float& field)
{
    field = static_cast<float>(static_cast<double>(value));
}
void fromVar(const juce::var& value, juce::String& field)
{
    field = value.toString();
}

// One row of a field table: the JSON key and two plain functions that read and write the member
// for it.
template <typename Record>
struct Field
{
    const char* key;
    juce::var (*get)(const Record&);
    void (*set)(Record&, const juce::var&);
};

// Member is a template argument, so the lambdas capture nothing and convert to the function
// pointers in Field. The member's type picks the toVar and fromVar overloads; a field of a new
// type needs one of each.
template <typename Record, auto Member>
Field<Record> field(const char* key)
{
    return {key, [](const Record& record) { return toVar(record.*Member); },
            [](Record& record, const juce::var& value) { fromVar(value, record.*Member); }};
}

// The scene's plain fields in file order; "activeLengths", "audioDeviceState" and "players" are placed by
// hand around them.
const std::vector<Field<StudioScene>>& sceneFieldsBeforeLists()
{
    using S = StudioScene;
    // Built on the first call and shared afterwards. The order of the rows is the order of the
    // keys in the file.
    static const std::vector<Field<S>> fields{
        field<S, &S::id>("id"),
        field<S, &S::name>("name"),
        field<S, &S::metronome>("metronome"),
        field<S, &S::quantize>("quantize"),
        field<S, &S::rootNote>("rootNote"),
        field<S, &S::scaleIndex>("scaleIndex"),
        field<S, &S::eightChannelMode>("eightChannelMode"),
        field<S, &S::autoSelectNewLayers>("autoSelectNewLayers"),
        field<S, &S::autoDrumConsolidateEnabled>("autoDrumConsolidateEnabled"),
        field<S, &S::drumConsolidateThreshold>("drumConsolidateThreshold"),
        field<S, &S::autoBassConsolidateEnabled>("autoBassConsolidateEnabled"),
        field<S, &S::bassConsolidateThreshold>("bassConsolidateThreshold"),
        field<S, &S::keyRoot>("keyRoot"),
        field<S, &S::keyScale>("keyScale"),
        field<S, &S::midiRoutingMode>("midiRoutingMode"),
        field<S, &S::midiChannelDrums>("midiChannelDrums"),
        field<S, &S::midiChannelSynth>("midiChannelSynth"),
        field<S, &S::midiChannelBass>("midiChannelBass"),
        field<S, &S::playbackMode>("playbackMode"),
        field<S, &S::vstWindowWidth>("vstWindowWidth"),
        field<S, &S::vstWindowHeight>("vstWindowHeight"),
        field<S, &S::maxRiffBufferMemoryMB>("maxRiffBufferMemoryMB"),
    };
    return fields;
}

const std::vector<Field<StudioScene>>& sceneFieldsAfterLists()
{
    using S = StudioScene;
    static const std::vector<Field<S>> fields{
        field<S, &S::masterGain>("masterGain"),
        field<S, &S::autoLevelEnabled>("autoLevelEnabled"),
        field<S, &S::softClipperEnabled>("softClipperEnabled"),
        field<S, &S::pumpDepth>("pumpDepth"),
    };
    return fields;
}

const std::vector<Field<PlayerProfile>>& playerTextFields()
{
    using P = PlayerProfile;
    static const std::vector<Field<P>> fields{
        field<P, &P::id>("id"),
        field<P, &P::name>("name"),
        field<P, &P::color>("color"),
        field<P, &P::emoji>("emoji"),
    };
    return fields;
}

juce::var stringsToVar(const std::vector<juce::String>& strings)
{
    juce::Array<juce::var> list;
    for (auto& text : strings)
        list.add(text);
    return list;
}

// Lets the readers tell a missing key, which leaves the default in place, from one that is
// present. Anything but an object has no keys.
bool hasKey(const juce::var& object, const char* key)
{
    return object.getDynamicObject() != nullptr && object.getDynamicObject()->hasProperty(key);
}

bool parsesAsObject(const juce::File& file)
{
    return util::isJsonObject(util::parseJson(file.loadFileAsString()));
}
} // namespace

// --- Players ---------------------------------------------------------------------------------------------

juce::var PlayerProfile::toJson() const
{
    // The var made at the return takes over this reference-counted object.
    auto* object = new juce::DynamicObject();
    for (auto& f : playerTextFields())
        object->setProperty(f.key, f.get(*this));
    object->setProperty("assignedInputs", stringsToVar(assignedInputs));
    object->setProperty("fxParams", fxParams);
    object->setProperty("beatsPerBar", beatsPerBar);
    object->setProperty("nudgePct", static_cast<double>(nudgePct));
    return juce::var(object);
}

PlayerProfile PlayerProfile::fromJson(const juce::var& object)
{
    PlayerProfile player;
    for (auto& f : playerTextFields())
        if (hasKey(object, f.key))
            f.set(player, object[f.key]);
    if (hasKey(object, "fxParams"))
        player.fxParams = object["fxParams"].toString();
    if (hasKey(object, "beatsPerBar"))
        player.beatsPerBar = static_cast<int>(object["beatsPerBar"]);
    if (hasKey(object, "nudgePct"))
        player.nudgePct = static_cast<float>(static_cast<double>(object["nudgePct"]));

    // Inputs come in two forms: a list under "assignedInputs", which wins when present, or a
    // single string under "assignedInput", which becomes a list of one. An empty list leaves the
    // player without inputs; with neither form the default stays.
    if (const auto& inputs = object["assignedInputs"]; inputs.isArray())
    {
        player.assignedInputs.clear();
        for (auto& input : *inputs.getArray())
            player.assignedInputs.push_back(input.toString());
    }
    else if (const auto single = object["assignedInput"].toString(); single.isNotEmpty())
    {
        player.assignedInputs = {single};
    }
    return player;
}

// --- Scenes ----------------------------------------------------------------------------------------------

StudioScene::StudioScene() : players(1) {}

juce::var StudioScene::toJson() const
{
    auto* object = new juce::DynamicObject();
    for (auto& f : sceneFieldsBeforeLists())
        object->setProperty(f.key, f.get(*this));
    juce::Array<juce::var> lengths;
    for (auto length : activeLengths)
        lengths.add(static_cast<double>(length));
    object->setProperty("activeLengths", lengths);
    object->setProperty("audioDeviceState", audioDeviceState);
    juce::Array<juce::var> list;
    for (auto& player : players)
        list.add(player.toJson());
    object->setProperty("players", list);
    for (auto& f : sceneFieldsAfterLists())
        object->setProperty(f.key, f.get(*this));
    return juce::var(object);
}

// Keys that are missing keep the values of a new scene, and JSON that is not an object gives a new
// scene unchanged. Values are taken as they come, with no range check.
StudioScene StudioScene::fromJson(const juce::var& json)
{
    StudioScene scene;
    if (!quelto::util::isJsonObject(json))
        return scene;
    for (auto* fields : {&sceneFieldsBeforeLists(), &sceneFieldsAfterLists()})
        for (auto& f : *fields)
            if (hasKey(json, f.key))
                f.set(scene, json[f.key]);
    if (hasKey(json, "audioDeviceState"))
        scene.audioDeviceState = json["audioDeviceState"].toString();
    if (const auto& lengths = json["activeLengths"]; lengths.isArray())
        for (auto& length : *lengths.getArray())
            scene.activeLengths.push_back(static_cast<float>(static_cast<double>(length)));
    if (const auto& list = json["players"]; list.isArray())
    {
        // Removes the player the constructor put in, so that only those from the file remain.
        // Entries that are not objects are skipped; a list such as [3, "x"] leaves none, and the
        // block below then adds one player with the default input.
        scene.players.clear();
        for (auto& player : *list.getArray())
            if (quelto::util::isJsonObject(player))
                scene.players.push_back(PlayerProfile::fromJson(player));
        if (scene.players.empty())
        {
            scene.players.emplace_back();
            scene.players.back().assignedInputs = {defaultPlayerInputId()};
        }
    }
    return scene;
}

juce::File StudioScene::scenesFolder()
{
    return platform::queltoDocumentsFolder().getChildFile("StudioScenes");
}

// An empty File means the id was refused. load(), save() and the other callers test for it before
// they touch the disk.
juce::File StudioScene::sceneFile(const juce::String& id)
{
    if (!util::isPlainName(id))
        return {};
    return util::childNamed(scenesFolder(), id + ".json");
}

StudioScene StudioScene::load(const juce::String& id)
{
    // Keeps the requested id, so a later save goes to the file that was asked for, and notes in
    // readOrigin why the defaults were needed.
    auto defaults = [&](Origin origin) {
        StudioScene scene;
        scene.id = id;
        scene.players.front().assignedInputs = {defaultPlayerInputId()};
        scene.readOrigin = origin;
        return scene;
    };
    const auto file = sceneFile(id);
    // With no file there is nothing to protect: Built lets save() write without further checks.
    if (file == juce::File() || !file.existsAsFile())
        return defaults(Origin::Built);
    const auto read = util::readFileRemembered(file, sceneReadTimeoutMs);
    if (read.timedOut)
    {
        QueltoLogger::log("Scene", "Reading scene '" + id + "' timed out; it will not be saved over");
        return defaults(Origin::TimedOut);
    }
    if (read.ok)
        if (auto json = util::parseJson(read.data.toString()); quelto::util::isJsonObject(json))
            return fromJson(json);
    QueltoLogger::log("Scene", "Scene '" + id + "' is unreadable; its defaults stand in for it");
    return defaults(Origin::Unreadable);
}

bool StudioScene::save() const
{
    // The checks run before the write: a refused id, then a file that timed out, then an
    // unreadable one that must first be moved aside. Each failure is logged and returns false with
    // the scene file left in place.
    const auto file = sceneFile(id);
    if (file == juce::File())
    {
        QueltoLogger::log("Scene", "Refused to save a scene named '" + id + "'");
        return false;
    }
    // The scene in memory started from defaults while the file may hold a good one, so it is not
    // replaced. If the file has gone since, the save goes ahead.
    if (readOrigin == Origin::TimedOut && file.exists())
    {
        QueltoLogger::log("Scene", "Not saving scene '" + id + "': its file could not be read in time");
        return false;
    }
    // readOrigin stays Unreadable after a save, so the file is parsed again here. One that now
    // holds an object, such as the result of our own earlier save, is replaced without being moved
    // aside.
    if (readOrigin == Origin::Unreadable && file.existsAsFile() && !parsesAsObject(file))
    {
        // The scene "default" becomes "default.json.unreadable-" and the time in milliseconds. The
        // name no longer ends in ".json", so getAvailableScenes() does not list it.
        const auto aside = file.getSiblingFile(file.getFileName() + ".unreadable-" +
                                               juce::String(juce::Time::currentTimeMillis()));
        if (!file.moveFileTo(aside))
        {
            QueltoLogger::log("Scene",
                              "Not saving scene '" + id + "': its unreadable file cannot be kept aside");
            return false;
        }
        QueltoLogger::log("Scene", "Kept the unreadable scene file aside as " + aside.getFileName());
    }
    const auto result =
        platform::replaceFileSafely(file, juce::JSON::toString(toJson(), false, jsonDecimals));
    if (result.failed())
        QueltoLogger::log("Scene", "Scene not saved: " + result.getErrorMessage());
    return result.wasOk();
}

bool StudioScene::changeActiveScene(const std::function<bool(StudioScene&)>& change)
{
    // Works on a copy freshly loaded from disk. When change returns false nothing is saved, and a
    // save that is refused or fails also gives false.
    auto scene = load(getActiveSceneId());
    return change(scene) && scene.save();
}

juce::String StudioScene::getActiveSceneId()
{
    const auto file = scenesFolder().getChildFile(activeSceneFileName);
    if (!file.existsAsFile())
        return "default";
    const auto read = util::readFileRemembered(file, sceneReadTimeoutMs);
    // Trimmed, so a line break at the end of the file does no harm. The name is returned only if
    // sceneFile() accepts it; whether that scene exists is not checked.
    const auto id = read.ok ? read.data.toString().trim() : juce::String();
    return sceneFile(id) == juce::File() ? juce::String("default") : id;
}

void StudioScene::setActiveSceneId(const juce::String& id)
{
    const auto file = sceneFile(id);
    if (file == juce::File())
        return;
    const auto result = platform::replaceFileSafely(scenesFolder().getChildFile(activeSceneFileName), id);
    if (result.failed())
        QueltoLogger::log("Scene", "Active scene not recorded: " + result.getErrorMessage());
    // Makes this the newest file, which getAvailableScenes() sorts to the front. It happens even
    // when recording the name has failed.
    if (file.existsAsFile())
        file.setLastModificationTime(juce::Time::getCurrentTime());
}

juce::StringArray StudioScene::getAvailableScenes()
{
    auto files = scenesFolder().findChildFiles(juce::File::findFiles, false, "*.json");
    std::sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() > b.getLastModificationTime();
    });
    juce::StringArray ids;
    for (auto& file : files)
        ids.add(file.getFileNameWithoutExtension());
    const auto active = getActiveSceneId();
    // Position 0 needs no move, and -1 means the active scene has no file and is not added. With
    // b, a, c on the list and c active, the result is c, b, a.
    if (const int at = ids.indexOf(active); at > 0)
        ids.move(at, 0);
    // Callers get at least one id, even when no scene has been saved yet.
    if (ids.isEmpty())
        ids.add("default");
    return ids;
}

void StudioScene::deleteScene(const juce::String& id)
{
    // The record of the active scene is not touched. If the deleted scene was active, its id stays
    // so and load() gives defaults under it.
    if (const auto file = sceneFile(id); file != juce::File() && file.existsAsFile())
        file.deleteFile();
}

// --- Inputs ----------------------------------------------------------------------------------------------

juce::String withoutDisabledPrefix(const juce::String& inputId)
{
    // 9 is the length of "disabled_". Only one such prefix is removed.
    return inputId.startsWith("disabled_") ? inputId.substring(9) : inputId;
}

int inputNumberOf(const juce::String& inputId)
{
    const auto id = withoutDisabledPrefix(inputId);
    for (const char* prefix : {"mono_", "stereo_"})
        if (id.startsWith(prefix))
        {
            // For "disabled_mono_2" the text passed on is "2". An id with neither prefix falls
            // through to -1.
            return InputCode::leadingNumber(id.substring(static_cast<int>(strlen(prefix))));
        }
    return -1;
}

bool StudioScene::hasRoomForPlayer(int id) const
{
    // The id serves only the log line; the limit depends on the number of players alone.
    if (players.size() < PlayerProfile::maxPlayers)
        return true;
    QueltoLogger::log("Scene", "No player " + juce::String(id) + " added: the scene holds " +
                                   juce::String((int)players.size()) + " players already");
    return false;
}

bool StudioScene::isInputConflict(const juce::String& a, const juce::String& b)
{
    // A disabled input still clashes with its enabled form.
    if (withoutDisabledPrefix(a) == withoutDisabledPrefix(b))
        return true;
    const int first = inputNumberOf(a);
    const int second = inputNumberOf(b);
    // Mono and stereo inputs of the same number clash, as "mono_2" and "stereo_2" do. Numbers
    // below 1 are left out, so two ids without a number clash only when their text is equal.
    return first > 0 && second > 0 && first == second;
}

void overrideWrapperModeForTesting(std::optional<bool> asPlugin)
{
    // An empty optional restores -1, and with it the framework's own answer.
    wrapperOverride = asPlugin.has_value() ? (*asPlugin ? 1 : 0) : -1;
}

bool runningAsPlugin()
{
    if (const int forced = wrapperOverride.load(); forced >= 0)
        return forced == 1;
    // Every wrapper type other than standalone counts as a plug-in, the undefined one included.
    return juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone;
}

juce::String defaultPlayerInputId()
{
    return runningAsPlugin() ? "stereo_1" : "mono_1";
}

bool inputExistsInCurrentMode(const juce::String& inputId)
{
    const auto id = withoutDisabledPrefix(inputId);
    // Standalone, the prefix alone decides and the number is not checked: "stereo_9" passes here
    // but fails in a plug-in, where only stereo inputs 1 to 8 exist.
    if (!runningAsPlugin())
        return id.startsWith("mono_") || id.startsWith("stereo_");
    if (!id.startsWith("stereo_"))
        return false;
    // 7 is the length of "stereo_".
    const int number = InputCode::leadingNumber(id.substring(7));
    return number >= 1 && number <= numHostStereoInputs;
}
} // namespace quelto
