#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// One client command, parsed from one WebSocket text frame. The record is flat: it has a field for every
// argument that any command takes, and the parser fills all of them from every frame, each absent key
// giving the default below. The dispatcher then hands a command's slot the fields that command uses.
//
// Threads: created and filled on a server worker thread, then moved whole into the task that runs the
// command on the message thread.
struct WebCommand
{
    std::string type;                 // "type": the command name, compared exactly
    std::string path;                 // "path", else "url"
    double bpm = 120.0;               // "bpm"
    int channel = -1;                 // "channel": a mixer layer, a drum pad or a note
    float value = 0.0f;               // "value": the numeric argument of most commands
    bool enabled = false;             // "enabled", else "on"
    int tab = 0;                      // "tab"
    int index = -1;                   // "index", else "idx"
    float x = 0.5f;                   // "x"
    float y = 0.5f;                   // "y"
    bool active = false;              // "active"
    std::string riffId;               // "riffId"
    std::vector<std::string> riffIds; // "riffIds", only when it is an array
    float bars = 0.0f;                // "bars"
    int inputMode = -1;               // "inputMode"
    std::string tabName;              // "tabName": the input id of a player
    float length = 0.0f;              // "length", in bars
    int key = 0;                      // "key"
    int scale = 0;                    // "scale"
    double sampleRate = 0.0;          // "sampleRate"
    int bufferSize = 0;               // "bufferSize"
    std::string deviceName;           // "deviceName"
    std::string identifier;           // "identifier"
    std::string jamId;                // "jamId"
    std::string name;                 // "name"
    std::string color;                // "color"
    int playerId = -1;                // "playerId", counted from 1; -1 when the client named none
    std::vector<std::string> inputs;  // "inputs", only when it is an array
    std::string effect;               // "effect"
    std::string param;                // "param"
    std::string emoji;                // "emoji"
    double timestamp = 0.0;           // "timestamp": the client's clock in ms, handed on unchanged
    std::string reqId;                // "reqId": echoed in the error reply a command causes
    int duration = 0;                 // "duration", in seconds
    int division = 0;                 // "division"
    std::string mode;                 // "mode": a playback mode, or an instrument target after remapping
};

namespace quelto::websocket
{
// Fills `out` from the JSON object `json`. Never fails: a missing key keeps its default, a key of another
// JSON type is converted as juce::var converts it, and a present key whose value is null gives 0, false or
// the empty text. A few commands then re-read their arguments under keys of their own (drum slots,
// instrument targets, ducking and arpeggiator parameters). Any thread.
void parseCommandFields(const juce::var& json, WebCommand& out);
} // namespace quelto::websocket
