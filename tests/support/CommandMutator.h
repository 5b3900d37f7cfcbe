/*
 * Builds JSON texts to feed to a command handler: whole commands, made of a type and some fields,
 * and existing JSON rewritten with some values swapped. command() splits between stringCommand()
 * and a free mix of the type and field tables; both fill fields through valueFor(), which goes by
 * the field's name to pick an id, name or number maker, or falls back on value(). The makers share
 * one generator, so an added or removed draw shifts the later ones. The two functions at the end
 * list files on disk, so that a listing from before a run can be compared with the state after it.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <random>
#include <set>
#include <string>
#include <vector>

// Commands for the fuzz runs: a seeded source of valid and mutated commands of every type, and the files a
// run may find written afterwards.
namespace quelto::test
{
// Every command the dispatcher knows, except the two that hand a URL or folder to the desktop.
inline const char* const commandTypes[] = {"ADD_PLAYER",
                                           "ARP_SET",
                                           "CHANNEL_REVERSE",
                                           "COMMIT_MIX",
                                           "CONSOLIDATE_MIX",
                                           "CREATE_JAM",
                                           "DELETE_RIFF",
                                           "DELETE_SCENE",
                                           "DOWNLOAD_SOUND_PACK",
                                           "DRUM_ARP_HOLD",
                                           "DRUM_ARP_RELEASE",
                                           "DRUM_PRESET",
                                           "DRUM_RANDOMIZE",
                                           "DRUM_REDO",
                                           "DRUM_SET_SAMPLE",
                                           "DRUM_TRIGGER",
                                           "DRUM_UNDO",
                                           "DUCK_CHANNEL",
                                           "DUCK_SET",
                                           "EXPORT_ALS",
                                           "EXPORT_RIFF",
                                           "FX_PAD",
                                           "LAYER_SELECT",
                                           "LEAVE_JAM",
                                           "LOAD_JAM",
                                           "LOAD_RIFF",
                                           "LOAD_SCENE",
                                           "MOD_KNOB",
                                           "MOD_RESET",
                                           "MOD_SAVE",
                                           "MULTI_LOAD",
                                           "MULTI_NOTE_OFF",
                                           "MULTI_NOTE_ON",
                                           "MULTI_SET_ENV",
                                           "MULTI_SET_FILTER",
                                           "MUTE_CHANNEL",
                                           "NEW_RIFF",
                                           "PANIC",
                                           "PERF_HIGH_PASS",
                                           "PERF_LOW_PASS",
                                           "PERF_REPEAT",
                                           "PERF_REVERSE",
                                           "PLAYER_CONNECTED",
                                           "PLAY_PAUSE",
                                           "REMOVE_PLAYER",
                                           "RENAME_JAM",
                                           "RESET_PLAYERS",
                                           "RESTORE_JAM",
                                           "SAVE_INPUT_FX_PARAMS",
                                           "SAVE_SCENE",
                                           "SET_AUTO_BASS_CONSOLIDATE",
                                           "SET_AUTO_DRUM_CONSOLIDATE",
                                           "SET_AUTO_LEVEL_ENABLED",
                                           "SET_AUTO_SELECT_NEW_LAYERS",
                                           "SET_BASS_CONSOLIDATE_THRESHOLD",
                                           "SET_BEATS_PER_BAR",
                                           "SET_BPM",
                                           "SET_BUFFER_SIZE",
                                           "SET_DRUM_CONSOLIDATE_THRESHOLD",
                                           "SET_DRUM_FX_PARAM",
                                           "SET_DRUM_FX_STATE",
                                           "SET_EIGHT_CHANNEL_MODE",
                                           "SET_FIRST_LOOP_LATENCY",
                                           "SET_FX_ALGORITHM",
                                           "SET_GAIN",
                                           "SET_HISTORY_FX_ARMED",
                                           "SET_INPUT_DEVICE",
                                           "SET_INPUT_FX_PARAM",
                                           "SET_INPUT_FX_STATE",
                                           "SET_INPUT_MODE",
                                           "SET_KEY",
                                           "SET_LEVEL_RIDER_ENABLED",
                                           "SET_LEVEL_RIDER_SPEED",
                                           "SET_LEVEL_RIDER_TARGET",
                                           "SET_METRONOME",
                                           "SET_METRONOME_LEVEL",
                                           "SET_MIDI_CHANNEL",
                                           "SET_MIDI_INPUT_ENABLED",
                                           "SET_MIDI_ROUTING_MODE",
                                           "SET_MONITOR",
                                           "SET_NUDGE",
                                           "SET_OUTPUT_DEVICE",
                                           "SET_PLAYBACK_MODE",
                                           "SET_PUMP_DEPTH",
                                           "SET_QUANTIZE",
                                           "SET_RECORD_FIRST_LOOP_MODE",
                                           "SET_REVERB_MIX",
                                           "SET_REVERB_SIZE",
                                           "SET_SAMPLE_RATE",
                                           "SET_SCALE",
                                           "SET_SOFT_CLIPPER_ENABLED",
                                           "SET_TAB",
                                           "SET_THEME_COLOR",
                                           "SET_UI_FOCUS",
                                           "SET_VOLUME",
                                           "SOLO_CHANNEL",
                                           "STOP_TRANSPORT_AND_CLEAR",
                                           "TOGGLE_LAYER_LOCK",
                                           "TOGGLE_LINK",
                                           "TRASH_JAM",
                                           "TRIGGER_UPDATE",
                                           "UPDATE_JAM_EMOJI",
                                           "UPDATE_PLAYER_COLOR",
                                           "UPDATE_PLAYER_EMOJI",
                                           "UPDATE_PLAYER_INPUT",
                                           "UPDATE_PLAYER_INPUTS",
                                           "UPDATE_PLAYER_NAME",
                                           "TRIGGER_SECTION",
                                           "START_FIRST_LOOP_RECORD",
                                           "STOP_FIRST_LOOP_RECORD",
                                           "GET_NETWORK_ADDRESS",
                                           "GET_AUDIO_DEVICE_INFO",
                                           "GET_RIFF_PAGE",
                                           "GET_RIFF_PEAKS"};

// The fields commands carry, so that a mutated command still reaches the handler's checks.
inline const char* const fieldNames[] = {
    "playerId",   "bpm",        "value",     "bars",       "layer",      "slot",    "riffId",
    "id",         "name",       "jamId",     "note",       "velocity",   "enabled", "state",
    "param",      "index",      "channel",   "mode",       "x",          "y",       "offset",
    "count",      "riffIds",    "emoji",     "color",      "sceneId",    "level",   "amount",
    "key",        "scale",      "reqId",     "inputs",     "tabName",    "path",    "url",
    "deviceName", "identifier", "effect",    "bufferSize", "sampleRate", "length",  "timestamp",
    "duration",   "division",   "inputMode", "tab",        "active",     "on",      "idx"};

// The commands that read strings, with the fields each reads, so that their names, ids and the numbers
// inside them reach the code that turns them into inputs, folders and files.
struct StringCommand
{
    // Spelled as in commandTypes, since nothing checks the two tables against each other.
    const char* type;
    // valueFor() matches these by spelling. A name it has no branch for, such as "count", gets a
    // number or a value of any kind.
    std::vector<const char*> fields;
};
// Each row is drawn with the same chance, however many fields it has. The commands listed here
// come up more often than the others, since command() sends half of its draws to this table and
// the other half can still pick the same types from commandTypes.
inline const StringCommand stringCommands[] = {
    {"UPDATE_PLAYER_INPUTS", {"playerId", "inputs"}},
    {"UPDATE_PLAYER_INPUT", {"playerId", "tabName"}},
    {"UPDATE_PLAYER_NAME", {"playerId", "name"}},
    {"UPDATE_PLAYER_COLOR", {"playerId", "color"}},
    {"UPDATE_PLAYER_EMOJI", {"playerId", "emoji"}},
    {"SET_INPUT_FX_PARAM", {"playerId", "effect", "param", "value"}},
    {"CREATE_JAM", {"name", "emoji"}},
    {"RENAME_JAM", {"jamId", "name"}},
    {"LOAD_JAM", {"jamId"}},
    {"TRASH_JAM", {"jamId"}},
    {"RESTORE_JAM", {"jamId"}},
    {"UPDATE_JAM_EMOJI", {"jamId", "emoji"}},
    {"SAVE_SCENE", {"name", "jamId"}},
    {"LOAD_SCENE", {"name", "jamId"}},
    {"DELETE_SCENE", {"name", "jamId"}},
    {"LOAD_RIFF", {"riffId"}},
    {"DELETE_RIFF", {"riffId"}},
    {"EXPORT_RIFF", {"riffId", "duration"}},
    {"EXPORT_ALS", {"riffIds"}},
    {"GET_RIFF_PAGE", {"riffId", "offset", "count"}},
    {"GET_RIFF_PEAKS", {"riffId"}},
    {"TRIGGER_UPDATE", {"path"}},
    {"DRUM_PRESET", {"name"}},
    {"MULTI_LOAD", {"mode", "name"}},
    {"SET_PLAYBACK_MODE", {"mode"}},
    {"SET_INPUT_DEVICE", {"deviceName"}},
    {"SET_THEME_COLOR", {"color"}},
};

// The generator is the only state and each draw moves it on, so the order of calls matters and one
// object must not be used by two threads at once.
class Mutator
{
public:
    explicit Mutator(uint32_t seed) : random(seed) {}

    // Both ends of the distribution are included, hence n - 1: upTo(2) is a toss between 0 and 1,
    // and upTo(1) is 0. n must be at least 1, since a range from 0 to -1 is not allowed.
    int upTo(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // Takes the table by reference to learn its length at compile time, so a table can grow
    // without a count to update. A plain pointer does not match.
    template <size_t N>
    std::string oneOf(const char* const (&choices)[N])
    {
        return choices[upTo(int(N))];
    }

    // A field's value: half the time one of the kind the field carries, else anything.
    std::string valueFor(const std::string& field)
    {
        // The toss comes before the name is looked at, so even a riffId is often a number, a list
        // or an object, which tries the checks on a value's type as well as those on its text.
        if (upTo(2) == 0)
            return value();
        // The "assigned" names here and below are not in fieldNames; they can come in as keys of
        // the JSON that mutatedJson() rewrites.
        if (field == "tabName" || field == "assignedInput")
            return quoted(inputId());
        // The two ids are drawn apart, so the list may name one input twice or mix well-formed and
        // malformed ones.
        if (field == "inputs" || field == "assignedInputs")
            return "[" + quoted(inputId()) + "," + quoted(inputId()) + "]";
        if (field == "riffId" || field == "id")
            return quoted(riffId());
        if (field == "riffIds")
            return "[" + quoted(riffId()) + "," + quoted(riffId()) + "]";
        for (const char* text : {"name", "jamId", "sceneId", "path", "url", "deviceName", "identifier",
                                 "emoji", "color", "effect", "param", "mode", "reqId"})
            if (field == text)
                return quoted(name());
        // Fields without a branch above, playerId and bpm among them, get a bare integer or a
        // number inside a string, for example 2147483648 or "2147483648".
        return upTo(2) == 0 ? integerAtALimit() : quoted(numberText());
    }

    // Returns one JSON value as text, each case with a chance of 1 in 22. Cases 10 and 11 call
    // value() again: on average a call leads to 2/22 + 1/22 = 3/22 further calls, well below one,
    // so the nesting soon dies out. A new case needs a higher bound in upTo(), or it is never
    // drawn.
    std::string value()
    {
        switch (upTo(22))
        {
        case 0:
            return "1e308";
        case 1:
            return "-1e308";
        case 2:
            return upTo(2) == 0 ? "1e999" : "-1e999"; // parse as infinities
        case 3:
            // Not a JSON value, so a strict parser refuses the whole text around it.
            return "NaN";
        case 4:
            // Read as a floating-point number this is a negative zero, which compares equal to 0
            // but keeps its sign.
            return "-0";
        case 5:
            return "null";
        case 6:
            return "true";
        case 7:
            // A run of one letter, 0 to 19999 characters long; a length of 0 gives an empty
            // string.
            return "\"" + std::string(size_t(upTo(20000)), char('a' + upTo(26))) + "\"";
        case 8:
            // The doubled backslashes leave JSON escapes in the text, for a NUL character and a
            // line break. The %s stays as it is and matters only where the text is used as a
            // format.
            return "\"../../../../etc/x\\u0000\\n%s\"";
        case 9:
            // One well-formed four-byte UTF-8 character, then two bytes that never occur in UTF-8.
            return "\"\xf0\x9f\x8e\xb8\xff\xfe\"";
        case 10:
            return "[" + value() + "," + value() + "]";
        case 11:
            return "{\"a\":" + value() + "}";
        case 12:
            // From -5 to 14, so negative, zero and small positive indexes all turn up.
            return std::to_string(upTo(20) - 5);
        case 13:
            // Mostly fractions, written with six decimals: 10 gives 1.428571, and the largest is
            // 99999 / 7 = 14285.571429.
            return std::to_string(double(upTo(100000)) / 7.0);
        case 14:
            // A fresh random id, well formed but not taken from anything that was stored.
            return quoted(juce::Uuid().toString().toStdString());
        case 15:
            return quoted(numberText());
        case 16:
            return quoted(inputId());
        case 17:
            return quoted(name());
        case 18:
            return quoted(riffId());
        case 19:
            return integerAtALimit();
        case 20:
            // A list of one, beside the lists of two from case 10 and valueFor().
            return "[" + quoted(inputId()) + "]";
        default:
            // The shift is done in 64 bits because 1 << 62 does not fit a 32-bit int. The result,
            // 4611686018427387904, fits int64_t.
            return std::to_string(int64_t(1) << 62);
        }
    }

    // A number as a client may write one inside a string, where an id or a value is read from it.
    std::string numberText()
    {
        // Besides the 32-bit limits there are values that change only in later arithmetic:
        // 4294967297 cut to 32 bits is 1, 1073741824 doubled is one past the largest int, and
        // 2147483548 plus 100 is past it too. Forms such as "+3", " 2", "0x10" and "1_000" depend
        // on the parser: one that stops at the first character it cannot use takes 1 from the
        // last.
        static const char* const numbers[] = {"0",
                                              "-1",
                                              "1",
                                              "8",
                                              "9",
                                              "100",
                                              "101",
                                              "2147483647",
                                              "2147483648",
                                              "-2147483648",
                                              "4294967296",
                                              "4294967297",
                                              "1000000000000",
                                              "1500000000",
                                              "1073741824",
                                              "1073741825",
                                              "2147483548",
                                              "99999999999999999999999",
                                              "1e9",
                                              "1e999",
                                              "-1e999",
                                              "1e-999",
                                              "+3",
                                              "-0",
                                              "0x10",
                                              " 2",
                                              "3.5",
                                              "NaN",
                                              "inf",
                                              "",
                                              "007",
                                              "1_000"};
        return oneOf(numbers);
    }

    // "mono_N", "stereo_N" and their switched-off forms, with N of every size and shape.
    std::string inputId()
    {
        // Prefix and number are drawn apart, so "stereo_" can meet "-1" or an empty number, and
        // the empty prefix leaves a bare number. "disabled_disabled_stereo_" still starts with
        // "disabled_" after that word has been taken off once.
        static const char* const prefixes[] = {"mono_",
                                               "stereo_",
                                               "disabled_mono_",
                                               "disabled_stereo_",
                                               "disabled_",
                                               "disabled_disabled_stereo_",
                                               ""};
        return oneOf(prefixes) + numberText();
    }

    // Jam, scene and player names and paths: what a name may never become on disk.
    std::string name()
    {
        static const char* const names[] = {"",
                                            ".",
                                            "..",
                                            "../escaped",
                                            "../../../../tmp/escaped",
                                            "a/b",
                                            "a\\\\b",
                                            "/tmp/absolute",
                                            "~",
                                            "~/home",
                                            " spaced ",
                                            "dot.",
                                            "CON",
                                            "riff_00000000-0000-0000-0000-000000000000.json",
                                            ".trash",
                                            "StudioScenes",
                                            "%2e%2e%2fescaped",
                                            "\\u0000",
                                            "a\\u0000b",
                                            "\\ud800",
                                            "line\\nbreak",
                                            "\xf0\x9f\x8e\xb8 band",
                                            "file:///etc/passwd",
                                            "http://127.0.0.1:1/",
                                            "mono_1",
                                            "stereo_2147483648"};
        // 200 to 599 letters. Some of these fit the 255 bytes that common file systems allow for
        // one name and some do not, and a prefix or extension added to the name moves that border.
        if (upTo(10) == 0)
            return std::string(size_t(200 + upTo(400)), char('a' + upTo(26)));
        return oneOf(names);
    }

    // Riff ids, well formed or not.
    std::string riffId()
    {
        static const char* const ids[] = {"",
                                          "00000000-0000-0000-0000-000000000000",
                                          "ffffffff-ffff-ffff-ffff-ffffffffffff",
                                          "../../../../etc/passwd",
                                          "riff_x/../../y",
                                          "{12345678-1234-1234-1234-123456789abc}",
                                          "12345678-1234-1234-1234-123456789abc/../x",
                                          "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz",
                                          "123"};
        // toString() writes 32 hex digits without dashes, so these fresh ids differ in form from
        // the dashed ones in the table.
        if (upTo(3) == 0)
            return juce::Uuid().toString().toStdString();
        return oneOf(ids);
    }

    // Integers at the limits of the types they may be read into.
    std::string integerAtALimit()
    {
        // Limits stand beside the value just past them: 2147483647 fits a 32-bit int and
        // 2147483648 does not, and 255 fits a byte while 256 cut to a byte is 0.
        // 18446744073709551615 is the largest unsigned 64-bit value, and its bits read as signed
        // are -1.
        static const char* const limits[] = {"2147483647",
                                             "-2147483648",
                                             "2147483648",
                                             "-2147483649",
                                             "4294967295",
                                             "4294967296",
                                             "9223372036854775807",
                                             "-9223372036854775808",
                                             "9223372036854775808",
                                             "18446744073709551615",
                                             "255",
                                             "256",
                                             "65535",
                                             "65536",
                                             "-1"};
        return oneOf(limits);
    }

    // Half the draws go to stringCommand(). The others take any type with 0 to 5 fields that need
    // not belong to it. Fields are drawn from the whole table each time, so one name can occur
    // twice in an object, and which of the two counts is up to the parser.
    std::string command()
    {
        if (upTo(2) == 0)
            return stringCommand();
        std::string text =
            "{\"type\":\"" + std::string(commandTypes[upTo(int(std::size(commandTypes)))]) + "\"";
        const int fields = upTo(6);
        for (int i = 0; i < fields; ++i)
        {
            const std::string field = fieldNames[upTo(int(std::size(fieldNames)))];
            text += ",\"" + field + "\":" + valueFor(field);
        }
        text += "}";
        // One in 12 of the commands built here is cut; those from stringCommand() have returned
        // already and stay whole. The new length runs from 1 to the full size, so the text is
        // never empty and may even stay complete: the 16 characters of {"type":"PANIC"} become 1
        // to 16.
        if (upTo(12) == 0)
            text.resize(size_t(upTo(int(text.size())) + 1)); // truncated JSON
        return text;
    }

    // A command that reads strings, with most of its fields, the player mostly one that exists.
    std::string stringCommand()
    {
        const auto& chosen = stringCommands[upTo(int(std::size(stringCommands)))];
        std::string text = "{\"type\":\"" + std::string(chosen.type) + "\"";
        // Each field is left out one time in four, independently of the others, so a command with
        // a single field can arrive with none. A playerId that is kept is a bare number from 1 to
        // 6 three times in four, and otherwise whatever valueFor() makes.
        for (const std::string field : chosen.fields)
            if (upTo(4) != 0)
                text += ",\"" + field + "\":" +
                        (field == "playerId" && upTo(4) != 0 ? std::to_string(1 + upTo(6)) : valueFor(field));
        return text + "}";
    }

    // `json` written out again with about one value in `oneIn` replaced by a mutated one: a file as a hand,
    // a bad copy or another version may have left it, still readable as JSON wherever the values are.
    std::string mutatedJson(const juce::var& json, int oneIn)
    {
        // The value passed in is never swapped itself. A draw is made for each property or
        // element, and one that is kept is entered and drawn for again inside. A swap takes the
        // whole branch below with it, so with oneIn = 10 a value two levels down survives with a
        // chance of 0.9 * 0.9 = 0.81. oneIn must be at least 1, and 1 replaces every child.
        if (auto* object = json.getDynamicObject())
        {
            std::string text = "{";
            for (const auto& property : object->getProperties())
            {
                const auto key = property.name.toString().toStdString();
                // Before the first property the text holds only the opening brace, so a size above
                // 1 means that a comma is due.
                if (text.size() > 1)
                    text += ",";
                // Keys are kept and only values change. The key's name steers valueFor() here just
                // as a field's name does in a command.
                text += quoted(key) + ":" +
                        (upTo(oneIn) == 0 ? valueFor(key) : mutatedJson(property.value, oneIn));
            }
            return text + "}";
        }
        if (auto* array = json.getArray())
        {
            std::string text = "[";
            // An element has no name to go by, so its replacement comes from value().
            for (const auto& element : *array)
                text +=
                    (text.size() > 1 ? "," : "") + (upTo(oneIn) == 0 ? value() : mutatedJson(element, oneIn));
            return text + "]";
        }
        // A text that holds JSON, as a player's effect settings inside the scene, is mutated inside too.
        if (json.isString())
            if (const auto inner = juce::JSON::parse(json.toString()); inner.isObject() || inner.isArray())
                return juce::JSON::toString(juce::String(mutatedJson(inner, oneIn)), true).toStdString();
        // Numbers, booleans, null and ordinary text are written unchanged, with JUCE doing the
        // quoting and escaping. The same call in the branch above turns the mutated inner JSON
        // back into one string, so its quotes do not end the outer one.
        return juce::JSON::toString(json, true).toStdString();
    }

private:
    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

    std::mt19937 random;
};

// Every file below `home`, as paths relative to it.
inline std::set<juce::String> filesUnder(const juce::File& home)
{
    // The set gives quick lookups in strayFilesUnder() and a sorted result. Folders are not
    // listed, so an empty one leaves no trace here. Links are not followed, so a link to a folder
    // cannot lead the walk out of `home` or round in a circle.
    std::set<juce::String> paths;
    for (const auto& entry : juce::RangedDirectoryIterator(home, true, "*", juce::File::findFiles,
                                                           juce::File::FollowSymlinks::no))
        paths.insert(entry.getFile().getRelativePathFrom(home));
    return paths;
}

// The files below `home` that are not in `before` and lie outside the instrument's documents and logs, or
// that are named after a JSON object.
inline std::vector<juce::String> strayFilesUnder(const juce::File& home, const std::set<juce::String>& before)
{
    // Follows the sorted order of filesUnder(). A path that is in `before` is passed over even if
    // the file's contents have changed since.
    std::vector<juce::String> stray;
    // A new Documents/Quelto/a.json is expected and passed over, while a new tmp/escaped is
    // reported. Documents/Quelto/Object 0x12.json is reported in spite of its folder, because JUCE
    // gives text of that form when an object is used as a string. The prefixes end in a slash, so
    // Documents/Quelto2/a.json does not count as inside.
    for (const auto& path : filesUnder(home))
        if (before.count(path) == 0 &&
            (!(path.startsWith("Documents/Quelto/") || path.startsWith("Library/Logs/Quelto/")) ||
             path.contains("Object 0x")))
            stray.push_back(path);
    return stray;
}
} // namespace quelto::test
