/*
 * Checks how one JSON message becomes a WebCommand. The helper parse() runs the text through
 * juce::JSON::parse and parseCommandFields into a fresh command, so a field the parser leaves
 * alone still shows its default. The tests go from defaults and null, through aliases, lists and
 * number conversion, to commands whose own keys override the general ones. They share no state and
 * can run in any order.
 */
#include "server/WebCommand.h"
#include "server/WebSocketServer.h"

#include <gtest/gtest.h>

namespace
{
WebCommand parse(const char* text)
{
    WebCommand command;
    // fromUTF8 matters for the non-ASCII name below: juce::String's plain char constructor expects
    // ASCII.
    quelto::websocket::parseCommandFields(juce::JSON::parse(juce::String::fromUTF8(text)), command);
    return command;
}

using Strings = std::vector<std::string>;
} // namespace

TEST(CommandParser, AbsentKeysKeepTheirDefaultsAndNullIsNotAbsent)
{
    const auto volume = parse(R"({"type":"SET_VOLUME","channel":2,"value":0.5})");
    EXPECT_EQ(volume.type, "SET_VOLUME");
    EXPECT_EQ(volume.channel, 2);
    EXPECT_FLOAT_EQ(volume.value, 0.5f);
    EXPECT_EQ(volume.playerId, -1);
    EXPECT_DOUBLE_EQ(volume.bpm, 120.0);
    EXPECT_FLOAT_EQ(volume.x, 0.5f);
    EXPECT_FLOAT_EQ(volume.y, 0.5f);
    EXPECT_EQ(volume.index, -1);
    EXPECT_EQ(volume.inputMode, -1);

    // A null key counts as present, so it is converted to 0 and replaces the default of 120.
    EXPECT_DOUBLE_EQ(parse(R"({"type":"SET_BPM","bpm":null})").bpm, 0.0);
    // The alias is read only when the main key is absent. Here index exists, so its null gives 0
    // and idx is ignored.
    EXPECT_EQ(parse(R"({"type":"X","index":null,"idx":3})").index, 0);
    EXPECT_EQ(parse(R"({"type":"X","idx":3})").index, 3);
}

TEST(CommandParser, AliasesAndListsFollowTheirRules)
{
    EXPECT_TRUE(parse(R"({"type":"X","on":true})").enabled);
    // Presence decides, not truth: an explicit false still beats the alias.
    EXPECT_FALSE(parse(R"({"type":"X","enabled":false,"on":true})").enabled);
    EXPECT_EQ(parse(R"({"type":"X","url":"x"})").path, "x");
    EXPECT_EQ(parse(R"({"type":"X","url":"x","path":"p"})").path, "p");
    // A bare string is not promoted to a one-element list.
    EXPECT_TRUE(parse(R"({"type":"X","riffIds":"abc","inputs":"mono_1"})").riffIds.empty());
    EXPECT_EQ(parse(R"({"type":"X","riffIds":[1,"a"]})").riffIds, (Strings{"1", "a"}));
    EXPECT_EQ(parse(R"({"type":"X","inputs":["mono_1","stereo_3"]})").inputs,
              (Strings{"mono_1", "stereo_3"}));
}

TEST(CommandParser, NumbersFromOutsideAreConvertedWithoutOverflow)
{
    // Fractions are cut towards zero, so -2.5 gives -2, not -3.
    EXPECT_EQ(parse(R"({"type":"X","channel":3.9})").channel, 3);
    EXPECT_EQ(parse(R"({"type":"X","channel":-2.5})").channel, -2);
    EXPECT_EQ(parse(R"({"type":"X","channel":"7"})").channel, 7);
    EXPECT_EQ(parse(R"({"type":"X","channel":true})").channel, 1);
    // Out-of-range values clamp to the int limits, since casting such a double straight to int is
    // undefined behaviour.
    EXPECT_EQ(parse(R"({"type":"X","channel":1e39})").channel, std::numeric_limits<int>::max());
    EXPECT_EQ(parse(R"({"type":"X","channel":-1e39})").channel, std::numeric_limits<int>::min());
    // 4294967298 is 2^32 + 2; keeping just the low 32 bits would turn it into player 2.
    EXPECT_EQ(parse(R"({"type":"X","playerId":4294967298})").playerId, std::numeric_limits<int>::max());
    // Floats are not clamped: 1e39 exceeds the largest float, about 3.4e38, and becomes infinity.
    EXPECT_TRUE(std::isinf(parse(R"({"type":"X","value":1e39})").value));
    EXPECT_EQ(parse(R"({"type":"X","name":12})").name, "12");
    EXPECT_EQ(parse(R"({"type":"X","name":{"a":1}})").name, "");
    EXPECT_EQ(parse(R"({"type":"X","name":["Jam"]})").name, "");
    EXPECT_EQ(parse(R"({"type":"X","name":"Zoë 🎸"})").name, "Zoë 🎸");
}

// Commands that name their arguments differently re-read them after the general pass.
TEST(CommandParser, RemapsReadEachCommandsOwnKeys)
{
    struct Case
    {
        const char* json;
        // A drum slot or a MULTI note lands in channel: note 60 with channel 3 gives 60. Without
        // its own key, DRUM_SET_SAMPLE or MULTI_NOTE_OFF leaves -1 even if the message has a
        // channel.
        int index, channel;
        // For DUCK_SET and ARP_SET, index names the parameter and value holds its setting. One
        // message yields one parameter: attackMs 5 beside thresholdDb -20 gives index 4, value 5.
        float value;
        // Target replaces mode for the MULTI commands and SET_MIDI_CHANNEL, even when it is
        // absent, which leaves mode empty. SET_UI_FOCUS instead falls back to mode.
        const char* mode;
        const char* name;
    };
    const Case cases[] = {
        {R"({"type":"DUCK_SET","enabled":true,"thresholdDb":-20})", 0, -1, 1.0f, "", ""},
        {R"({"type":"DUCK_SET","thresholdDb":-20,"attackMs":5})", 4, -1, 5.0f, "", ""},
        {R"({"type":"DUCK_SET","param":3,"value":100})", 3, -1, 100.0f, "", ""},
        {R"({"type":"DUCK_SET"})", -1, -1, 0.0f, "", ""},
        {R"({"type":"ARP_SET","rate":3,"gate":0.5})", 2, -1, 3.0f, "", ""},
        {R"({"type":"ARP_SET","enabled":false})", 0, -1, 0.0f, "", ""},
        {R"({"type":"ARP_SET","mode":2})", 1, -1, 2.0f, "2", ""},
        {R"({"type":"DRUM_SET_SAMPLE","channel":3,"index":2})", 2, -1, 0.0f, "", ""},
        {R"({"type":"DRUM_SET_SAMPLE","slot":5,"sampleIndex":9,"index":2})", 9, 5, 0.0f, "", ""},
        {R"({"type":"DRUM_TRIGGER","slot":4,"channel":9,"velocity":100,"value":1})", -1, 4, 100.0f, "", ""},
        {R"({"type":"DRUM_ARP_HOLD","channel":9,"value":0.7})", -1, 9, 0.7f, "", ""},
        {R"({"type":"DRUM_ARP_RELEASE","slot":2,"value":0.7})", -1, 2, 0.7f, "", ""},
        {R"({"type":"MULTI_LOAD","name":"Keys","target":"synth"})", -1, -1, 0.0f, "synth", ""},
        {R"({"type":"MULTI_LOAD","patchName":"Keys","mode":"x","target":"bass"})", -1, -1, 0.0f, "bass",
         "Keys"},
        {R"({"type":"MULTI_NOTE_ON","note":60,"velocity":0.8,"channel":3,"target":"synth"})", -1, 60, 0.8f,
         "synth", ""},
        {R"({"type":"MULTI_NOTE_OFF","channel":3,"value":0.2})", -1, -1, 0.2f, "", ""},
        {R"({"type":"MULTI_SET_ENV","param":2,"value":0.3,"index":7,"target":"bass"})", 2, -1, 0.3f, "bass",
         ""},
        {R"({"type":"SET_MIDI_ROUTING_MODE","mode":2,"value":1})", -1, -1, 2.0f, "2", ""},
        {R"({"type":"SET_MIDI_ROUTING_MODE","value":1})", -1, -1, 1.0f, "", ""},
        {R"({"type":"SET_MIDI_CHANNEL","mode":"bass"})", -1, -1, 0.0f, "", ""},
        {R"({"type":"SET_MIDI_CHANNEL","target":"drums","channel":10})", -1, 10, 10.0f, "drums", ""},
        {R"({"type":"SET_UI_FOCUS","mode":"bass"})", -1, -1, 0.0f, "bass", ""},
        {R"({"type":"SET_UI_FOCUS","mode":"bass","target":"synth"})", -1, -1, 0.0f, "synth", ""},
    };
    for (const auto& c : cases)
    {
        // All rows share the expectations below, so the JSON in the trace tells which row failed.
        SCOPED_TRACE(c.json);
        const auto command = parse(c.json);
        EXPECT_EQ(command.index, c.index);
        EXPECT_EQ(command.channel, c.channel);
        EXPECT_FLOAT_EQ(command.value, c.value);
        EXPECT_EQ(command.mode, c.mode);
        EXPECT_EQ(command.name, c.name);
    }
}
