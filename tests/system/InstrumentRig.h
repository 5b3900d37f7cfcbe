#pragma once

#include "WsTestClient.h"

#include "support/MessageLoop.h"
#include "support/OfflineHost.h"

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace quelto::test
{
inline float peakOf(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        peak = std::max(peak, std::abs(x[i]));
    return peak;
}

// A MIDI message at an absolute sample position of the host's clock.
struct TimedMidi
{
    int64_t at = 0;
    juce::MidiMessage message;
};

// The built plug-in in the offline host, in an empty home folder, with one client on its socket: the
// instruments are played by MIDI and by commands, and their sound is read from the main output pair.
class InstrumentRig
{
public:
    static constexpr int defaultBlock = 240; // a divisor of every sixteenth at 120 bpm, at 44.1 and 48 kHz

    explicit InstrumentRig(double rate = 48000.0, int blockSize = defaultBlock)
        : sampleRate(rate), block(blockSize)
    {
        if (!host.isLoaded())
            return;
        host.prepare(sampleRate, block);
        host.transport.playing = true;
        connected = client.connect(3456) && client.readFrame(5000).has_value(); // the whole state first
        if (connected)
            command(R"({"type":"SET_METRONOME","enabled":false})");
    }

    bool ready() const { return host.isLoaded() && connected; }
    juce::String problem() const { return host.isLoaded() ? juce::String("no socket") : host.getError(); }

    // Sends a command and waits until the message thread has run it, with the audio clock standing still;
    // then lets the message thread run for `settleMs` more.
    void command(const std::string& json, int settleMs = 0)
    {
        client.sendFrame(json);
        state();
        if (settleMs > 0)
            pumpMessages(settleMs);
    }

    // The instrument's published state as a newly connected client would get it, once every command sent
    // before has run: the message thread takes commands in order and builds this answer after them.
    juce::var state()
    {
        client.sendFrame(R"({"type":"GET_AUDIO_DEVICE_INFO"})");
        for (int waited = 0; waited < 20000; waited += 40)
        {
            pumpMessages(20);
            while (const auto frame = client.readFrame(20))
                if (frame->payload.find("STATE_FULL") != std::string::npos)
                    return juce::JSON::parse(juce::String::fromUTF8(frame->payload.c_str()))["data"];
        }
        return {};
    }

    // Runs the message thread until the published state satisfies `holds`, or 5 s have passed.
    bool waitForState(const std::function<bool(const juce::var&)>& holds)
    {
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            if (holds(state()))
                return true;
            pumpMessages(100);
        }
        return false;
    }

    // Plays `seconds` with the given MIDI (positions relative to now) and returns the left main output.
    std::vector<float> play(double seconds, const std::vector<TimedMidi>& midi = {})
    {
        const int64_t start = host.getSamplesProcessed();
        const auto out = host.render(
            int(std::lround(seconds * sampleRate)), [this](int) { return block; }, {},
            [&](int64_t from, int n, juce::MidiBuffer& buffer) {
                for (const auto& m : midi)
                    if (start + m.at >= from && start + m.at < from + n)
                        buffer.addEvent(m.message, int(start + m.at - from));
            });
        return {out.getReadPointer(0), out.getReadPointer(0) + out.getNumSamples()};
    }

    // Plays `seconds` after one note-on of `note` on `channel` at once.
    std::vector<float> hit(int channel, int note, double seconds, int velocity = 127)
    {
        return play(seconds, {{0, juce::MidiMessage::noteOn(channel, note, juce::uint8(velocity))}});
    }

    // Plays on until the output has been silent for 50 ms (at most `limitSeconds`).
    void ringOut(double limitSeconds = 5.0)
    {
        for (double waited = 0.0; waited < limitSeconds; waited += 0.05)
            if (peakOf(play(0.05)) < 1.0e-4f)
                return;
    }

    int64_t at(double seconds) const { return int64_t(std::lround(seconds * sampleRate)); }

    double sampleRate;
    int block;
    OfflineHost host;
    WsTestClient client;

private:
    bool connected = false;
};

inline double rmsOf(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    to = std::min(to, x.size());
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

inline std::vector<int> intsOf(const juce::var& list)
{
    std::vector<int> values;
    if (const auto* array = list.getArray())
        for (const auto& v : *array)
            values.push_back(int(v));
    return values;
}
} // namespace quelto::test
