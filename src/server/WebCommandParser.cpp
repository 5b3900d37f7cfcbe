/*
 * Turns one JSON object into a flat WebCommand in two passes. The general pass copies known keys
 * into the record; the second looks at the command name just read and, for some commands,
 * overwrites a few fields from keys of their own. It resets a field first wherever a value from
 * the general key must not leak through. Absent keys write nothing, so the defaults are those of
 * the record handed in.
 */
#include "server/WebCommand.h"

#include "server/JsonNumbers.h"

#include <array>

namespace quelto::websocket
{
namespace
{
using Object = juce::DynamicObject;

// Null means an absent key. A key that holds JSON null gives a pointer to a void value, which the
// callers then convert.
const juce::var* find(const Object& object, const char* key)
{
    return object.getProperties().getVarPointer(juce::Identifier(key));
}

template <typename T, typename Convert>
void read(const Object& object, const char* key, T& field, Convert convert)
{
    if (const auto* value = find(object, key))
        field = convert(*value);
}

// `key` when present, else `alias` when present; otherwise the field keeps its default.
template <typename T, typename Convert>
void readEither(const Object& object, const char* key, const char* alias, T& field, Convert convert)
{
    // Presence decides, not content: {"enabled": null, "on": true} gives false, because the alias
    // is not looked at once the first key exists.
    if (const auto* value = find(object, key))
        field = convert(*value);
    else if (const auto* fallback = find(object, alias))
        field = convert(*fallback);
}

void readList(const Object& object, const char* key, std::vector<std::string>& list)
{
    // Appends without clearing, so the caller hands over an empty list. A lone string under the
    // key is ignored, not wrapped into a list.
    const auto* value = find(object, key);
    if (value == nullptr || !value->isArray())
        return;
    for (const auto& element : *value->getArray())
        list.push_back(json::toText(element));
}

// The ducking parameters in the numbering that DUCK_SET hands on; 0 is the on/off switch.
constexpr std::array<const char*, 9> kDuckParamKeys{"enabled",       "bassAmountDb", "otherAmountDb",
                                                    "bassReleaseMs", "attackMs",     "otherReleaseMs",
                                                    "bassShape",     "otherShape",   "thresholdDb"};

// A position here is the number that ARP_SET hands on, so reordering renumbers the parameters.
// "enabled" must stay first, because remapArpSet treats position 0 as the switch.
constexpr std::array<const char*, 8> kArpParamKeys{
    "enabled", "mode", "rate", "gate", "direction", "euclidSteps", "euclidPulses", "euclidRotation"};

// The first ducking parameter present, searched in numbering order, or -1.
int duckParamIndex(const Object& object)
{
    for (size_t number = 1; number < kDuckParamKeys.size(); ++number)
        if (find(object, kDuckParamKeys[number]) != nullptr)
            return (int)number;
    return -1;
}

void setSwitch(const juce::var& value, WebCommand& out)
{
    out.index = 0;
    out.enabled = json::toBool(value);
    out.value = out.enabled ? 1.0f : 0.0f;
}

void readParamFallback(const Object& object, WebCommand& out)
{
    // The general pass may have filled both fields from "index" and "value"; here the number comes
    // from "param" alone, and -1 says that none was named.
    out.index = -1;
    out.value = 0.0f;
    read(object, "param", out.index, json::toInt);
    read(object, "value", out.value, json::toFloat);
}

void remapDuckSet(const Object& object, WebCommand& out)
{
    // The switch wins over the rest of the frame: {"enabled": true, "attackMs": 5} gives index 0
    // and value 1, and the 5 is dropped. Without "enabled" it gives index 4 and value 5.
    if (const auto* enabled = find(object, "enabled"))
        return setSwitch(*enabled, out);
    if (const int number = duckParamIndex(object); number >= 0)
    {
        out.index = number;
        out.value = json::toFloat(*find(object, kDuckParamKeys[(size_t)number]));
        return;
    }
    readParamFallback(object, out);
}

void remapArpSet(const Object& object, WebCommand& out)
{
    // One frame carries one parameter, the first in table order: {"gate": 0.5, "rate": 2} gives
    // index 2 and value 2, whatever the order of the keys in the JSON.
    for (size_t number = 0; number < kArpParamKeys.size(); ++number)
    {
        const auto* value = find(object, kArpParamKeys[number]);
        if (value == nullptr)
            continue;
        if (number == 0)
            return setSwitch(*value, out);
        out.index = (int)number;
        out.value = json::toFloat(*value);
        return;
    }
    readParamFallback(object, out);
}

void remapDrumPad(const Object& object, WebCommand& out, bool withVelocity)
{
    out.channel = -1;
    readEither(object, "slot", "channel", out.channel, json::toInt);
    // A release leaves `value` as the general pass read it.
    if (!withVelocity)
        return;
    out.value = 0.0f;
    readEither(object, "velocity", "value", out.value, json::toFloat);
}

void remapDrumSetSample(const Object& object, WebCommand& out)
{
    // Reset so that a "channel" key cannot stand in for a missing "slot". "idx" likewise no longer
    // counts for the sample, though "index" does.
    out.channel = -1;
    out.index = -1;
    read(object, "slot", out.channel, json::toInt);
    readEither(object, "sampleIndex", "index", out.index, json::toInt);
}

void readTarget(const Object& object, WebCommand& out)
{
    // The general pass put "mode" in this field; without the clear, a frame lacking "target" would
    // pass that text on as its target.
    out.mode.clear();
    read(object, "target", out.mode, json::toText);
}

void remapMultiNote(const Object& object, WebCommand& out, bool withVelocity)
{
    out.channel = -1;
    read(object, "note", out.channel, json::toInt);
    if (withVelocity)
    {
        out.value = 0.0f;
        read(object, "velocity", out.value, json::toFloat);
    }
    readTarget(object, out);
}

void remapMultiParameter(const Object& object, WebCommand& out)
{
    readParamFallback(object, out);
    readTarget(object, out);
}

void applyRemaps(const Object& object, WebCommand& out)
{
    const auto& type = out.type;
    // Names outside this chain keep what the general pass read. SET_UI_FOCUS reads "target"
    // without clearing first, so there a "mode" text survives a missing target.
    if (type == "DUCK_SET")
        remapDuckSet(object, out);
    else if (type == "ARP_SET")
        remapArpSet(object, out);
    else if (type == "DRUM_TRIGGER" || type == "DRUM_ARP_HOLD")
        remapDrumPad(object, out, true);
    else if (type == "DRUM_ARP_RELEASE")
        remapDrumPad(object, out, false);
    else if (type == "DRUM_SET_SAMPLE")
        remapDrumSetSample(object, out);
    else if (type == "MULTI_LOAD")
    {
        out.name.clear();
        read(object, "patchName", out.name, json::toText);
        readTarget(object, out);
    }
    else if (type == "MULTI_NOTE_ON" || type == "MULTI_NOTE_OFF")
        remapMultiNote(object, out, type == "MULTI_NOTE_ON");
    else if (type == "MULTI_SET_FILTER" || type == "MULTI_SET_ENV")
        remapMultiParameter(object, out);
    else if (type == "SET_MIDI_ROUTING_MODE")
        read(object, "mode", out.value, json::toFloat);
    else if (type == "SET_MIDI_CHANNEL")
    {
        readTarget(object, out);
        out.value = 0.0f;
        read(object, "channel", out.value, json::toFloat);
    }
    else if (type == "SET_UI_FOCUS")
        read(object, "target", out.mode, json::toText);
}

// Runs before the command name is acted on, so one key may land twice: a "mode" sent with ARP_SET
// is stored as text here and can become the number in `value` later.
void readGeneralFields(const Object& object, WebCommand& out)
{
    using namespace json;
    read(object, "type", out.type, toText);
    readEither(object, "path", "url", out.path, toText);
    read(object, "bpm", out.bpm, toDouble);
    read(object, "channel", out.channel, toInt);
    read(object, "value", out.value, toFloat);
    readEither(object, "enabled", "on", out.enabled, toBool);
    read(object, "tab", out.tab, toInt);
    readEither(object, "index", "idx", out.index, toInt);
    read(object, "x", out.x, toFloat);
    read(object, "y", out.y, toFloat);
    read(object, "active", out.active, toBool);
    read(object, "riffId", out.riffId, toText);
    readList(object, "riffIds", out.riffIds);
    read(object, "bars", out.bars, toFloat);
    read(object, "inputMode", out.inputMode, toInt);
    read(object, "tabName", out.tabName, toText);
    read(object, "length", out.length, toFloat);
    read(object, "key", out.key, toInt);
    read(object, "scale", out.scale, toInt);
    read(object, "sampleRate", out.sampleRate, toDouble);
    read(object, "bufferSize", out.bufferSize, toInt);
    read(object, "deviceName", out.deviceName, toText);
    read(object, "identifier", out.identifier, toText);
    read(object, "jamId", out.jamId, toText);
    read(object, "name", out.name, toText);
    read(object, "color", out.color, toText);
    read(object, "playerId", out.playerId, toInt);
    readList(object, "inputs", out.inputs);
    read(object, "effect", out.effect, toText);
    read(object, "param", out.param, toText);
    read(object, "emoji", out.emoji, toText);
    read(object, "timestamp", out.timestamp, toDouble);
    read(object, "reqId", out.reqId, toText);
    read(object, "duration", out.duration, toInt);
    read(object, "division", out.division, toInt);
    read(object, "mode", out.mode, toText);
}
} // namespace

void parseCommandFields(const juce::var& json, WebCommand& out)
{
    // Anything but a JSON object, such as an array or a bare number, leaves `out` as it was handed
    // in.
    const auto* object = json.getDynamicObject();
    if (object == nullptr)
        return;
    readGeneralFields(*object, out);
    applyRemaps(*object, out);
}
} // namespace quelto::websocket
