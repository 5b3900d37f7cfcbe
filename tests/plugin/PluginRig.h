#pragma once

#include "WsTestClient.h"

#include "core/QueltoAudioState.h"
#include "support/Instrument.h"
#include "support/MessageLoop.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace quelto::test
{
// A test signal: the sample at an absolute position of the instrument's clock.
using Signal = std::function<float(int64_t)>;

// The instrument, in the offline host or as the standalone application, played by one browser client over
// its socket as player 1. The metronome and both soft clippers are off, so that what comes out is the
// effects' own sound (a clipper would also hide a NaN). In a host the transport plays from the start; the
// standalone application's starts with the first capture, as a player's does.
class PluginRig
{
public:
    explicit PluginRig(double sampleRate = 48000.0, int blockSize = 480, Path path = Path::hosted)
        : rate(sampleRate), block(blockSize), instrument(Instrument::make(path, sampleRate, blockSize))
    {
        if (!instrument->ready())
            return;
        if (path == Path::hosted)
            host().transport.playing = true;
        // The instrument takes commands once it has greeted the client with its whole state.
        connected = client.connect(3456) && client.readUntil("STATE_FULL", 10000).has_value();
        if (!connected)
            return;
        send(R"({"type":"CREATE_JAM","name":"Effects"})");
        send(R"({"type":"SET_METRONOME","enabled":false})");
        send(R"({"type":"SET_SOFT_CLIPPER_ENABLED","enabled":false})");
        send(R"({"type":"SET_SOFT_CLIPPER_ENABLED","enabled":false,"playerId":1})");
        send(R"({"type":"SET_AUTO_BASS_CONSOLIDATE","enabled":false})");
        send(R"({"type":"SET_AUTO_DRUM_CONSOLIDATE","enabled":false})");
        play(5.5); // a jam that becomes active fades the output in over five seconds
    }

    bool ready() const { return instrument->ready() && connected && settled; }
    juce::String why() const
    {
        return instrument->ready() ? juce::String("no socket on 3456") : instrument->why();
    }

    Path path() const { return instrument->path(); }
    // The host that plays the plug-in; only on the hosted path.
    OfflineHost& host() { return dynamic_cast<HostedInstrument&>(*instrument).host; }

    // The tempo as the player meets it: the host's transport, or the standalone application's tempo
    // command from the browser.
    void setTempo(double bpm)
    {
        if (path() == Path::hosted)
            host().transport.bpm = bpm;
        else
            send(R"({"type":"SET_BPM","bpm":)" + number(bpm) + "}");
        bpmSet = bpm;
    }
    double tempo() const { return bpmSet; }

    // Starts or stops the transport: the host's, or the standalone application's play button.
    void setPlaying(bool playing)
    {
        if (path() == Path::hosted)
            host().transport.playing = playing;
        else if (dynamic_cast<StandaloneInstrument&>(*instrument).state().isPlaying.load() != playing)
            send(R"({"type":"PLAY_PAUSE"})");
    }

    // Sends a command and waits, with the audio clock standing still, until the plug-in has run it (or,
    // with `wait` false, sends it only: the next command that waits sees it through as well).
    void send(const std::string& json, bool wait = true)
    {
        client.sendFrame(json);
        // The second round trip also waits for the work that the command itself posted.
        if (wait)
            settled = settled && settle() && settle();
    }

    // Waits until every command sent so far has run: one worker takes this client's frames in order and
    // posts them to the message thread, which answers a command it does not know with an error after all
    // that came before it. Whatever else the plug-in sent meanwhile is read away, so that its queue to
    // this client never fills.
    bool settle(int timeoutMs = 10000)
    {
        client.sendFrame(R"({"type":"SETTLE"})");
        const auto until = juce::Time::getMillisecondCounter() + juce::uint32(timeoutMs);
        while (juce::Time::getMillisecondCounter() < until)
        {
            pumpMessages(1);
            while (client.pending())
            {
                const auto frame = client.readFrame(2000);
                if (!frame)
                    return false;
                if (frame->payload.find("ERR_UNKNOWN_COMMAND") != std::string::npos)
                    return true;
            }
        }
        return false;
    }

    // Whether every command so far was seen through.
    bool allSettled() const { return settled; }

    // Renders `seconds`, to the next whole block, with `input` on player 1's input (the first input
    // channel) and gives the main output, left and right.
    std::vector<std::vector<float>> play(double seconds, const Signal& input = {})
    {
        const auto out = instrument->render(std::lround(seconds * rate), [&](int channel, int64_t at) {
            return channel == 0 && input ? input(at) : 0.0f;
        });
        std::vector<std::vector<float>> sides(2);
        for (int c = 0; c < 2; ++c)
            sides[size_t(c)].assign(out.getReadPointer(c), out.getReadPointer(c) + out.getNumSamples());
        return sides;
    }

    // Records eight seconds of `input` as the first loop, then hands the loop to player 1's effects: its
    // layers go to the effects bus, and the live input is no longer heard. The loop then plays once
    // through, so that the histories which the time-based effects read hold nothing but the loop.
    void recordLoop(const Signal& input)
    {
        play(1.0, input);
        send(R"({"type":"START_FIRST_LOOP_RECORD","playerId":1})");
        play(8.0, input);
        send(R"({"type":"STOP_FIRST_LOOP_RECORD","playerId":1})");
        handToEffects(8.5);
    }

    // Plays `bars` bars of `input` at the tempo set and captures them as a section, then hands that loop
    // to player 1's effects and lets it play once through, as `recordLoop` does.
    void captureLoop(const Signal& input, int bars)
    {
        const double seconds = bars * 4 * 60.0 / bpmSet;
        play(seconds + 1.0, input);
        send(R"({"type":"TRIGGER_SECTION","bars":)" + std::to_string(bars) + R"(,"playerId":1})");
        handToEffects(seconds + 0.5);
    }

    void pad(int slot, bool pressed, double x = 0.5, double y = 0.5)
    {
        send(R"({"type":"FX_PAD","index":)" + std::to_string(slot) + R"(,"active":)" +
             (pressed ? "true" : "false") + R"(,"x":)" + number(x) + R"(,"y":)" + number(y) +
             R"(,"playerId":1})");
    }

    // Sets a knob of the mega-effect slot that player 1 touched last.
    void knob(int index, double value, bool wait = true)
    {
        send(R"({"type":"MOD_KNOB","index":)" + std::to_string(index) + R"(,"value":)" + number(value) +
                 R"(,"playerId":1})",
             wait);
    }

    void inputEffect(const std::string& effect, bool active, double x = 0.5, double y = 0.5)
    {
        send(R"({"type":"SET_INPUT_FX_STATE","effect":")" + effect + R"(","active":)" +
             (active ? "true" : "false") + R"(,"x":)" + number(x) + R"(,"y":)" + number(y) +
             R"(,"playerId":1})");
    }

    void inputParameter(const std::string& effect, const std::string& parameter, double value)
    {
        send(R"({"type":"SET_INPUT_FX_PARAM","effect":")" + effect + R"(","param":")" + parameter +
             R"(","value":)" + number(value) + R"(,"playerId":1})");
    }

    static std::string number(double value)
    {
        if (std::isnan(value))
            return "null";
        if (std::isinf(value))
            return value > 0 ? "1e300" : "-1e300"; // JSON has no infinity; this is one for a float
        char text[40];
        std::snprintf(text, sizeof text, "%.9g", value);
        return text;
    }

    const double rate;
    const int block;
    std::unique_ptr<Instrument> instrument;
    WsTestClient client;

private:
    void handToEffects(double playSeconds)
    {
        send(R"({"type":"SET_MONITOR","enabled":false,"playerId":1})");
        send(R"({"type":"LAYER_SELECT","index":255,"playerId":1})");
        play(playSeconds);
    }

    bool connected = false;
    bool settled = true;
    double bpmSet = 120.0; // both start at this tempo
};
} // namespace quelto::test
