#pragma once

// The instrument played end to end on the test's thread, which acts as message thread and audio thread
// alike, either as the built plug-in in the offline host or as the standalone application runs it on a
// device. A test that includes this links the plug-in's shared code and the standalone device callback.
#include "support/OfflineHost.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

struct QueltoAudioState;

namespace quelto
{
class DeviceCallback;
}

namespace quelto::test
{
// The sample on an input channel at a sample of the instrument's clock.
using ChannelInput = std::function<float(int channel, int64_t at)>;

// How the instrument reaches the audio: a host's block calls with its transport, or the standalone
// application's device callback with the instrument's own clock.
enum class Path
{
    hosted,
    standalone
};

const char* nameOf(Path path);

// The instrument played block by block. While no block runs its clock stands still, so a command sent in
// between lands between two known blocks.
class Instrument
{
public:
    // Input and output channels: the host's eight stereo buses, or as many device channels.
    static constexpr int channels = 16;

    static std::unique_ptr<Instrument> make(Path path, double sampleRate, int blockSize);

    virtual ~Instrument() = default;
    virtual Path path() const = 0;
    virtual bool ready() const = 0;
    virtual juce::String why() const = 0;
    // Renders at least `samples`, up to the next whole block, and gives every output channel of them.
    virtual juce::AudioBuffer<float> render(int64_t samples, const ChannelInput& input) = 0;
    // The block the instrument is played in now.
    virtual int blockSize() const = 0;

    int64_t now() const { return clock; }

protected:
    int64_t clock = 0;
};

// The built plug-in in the offline host, with every bus enabled. Its transport is the test's to move.
class HostedInstrument : public Instrument
{
public:
    HostedInstrument(double sampleRate, int blockSize);

    Path path() const override { return Path::hosted; }
    bool ready() const override { return host.isLoaded(); }
    juce::String why() const override { return host.getError(); }
    juce::AudioBuffer<float> render(int64_t samples, const ChannelInput& input) override;
    int blockSize() const override { return block; }

    OfflineHost host;

private:
    const int block;
};

// What the test's own device reports of its latencies, in samples.
struct DeviceLatencies
{
    int input = 0;
    int output = 0;
};

// The type of the test's own device: one device, with `channels` inputs and outputs, that opens at any
// rate and block size a client may choose, down to a single sample, and plays when the test renders.
std::unique_ptr<juce::AudioIODeviceType> makeTestDeviceType(DeviceLatencies latencies = {});

// The processor made as the standalone application makes it, behind the application's device manager
// and device callback, on the test's own device, so that the instrument's own device commands reach it as
// they reach a sound card.
class StandaloneInstrument : public Instrument
{
public:
    class Device;

    StandaloneInstrument(double sampleRate, int blockSize);
    ~StandaloneInstrument() override;

    Path path() const override { return Path::standalone; }
    bool ready() const override;
    juce::String why() const override { return error; }
    juce::AudioBuffer<float> render(int64_t samples, const ChannelInput& input) override;
    int blockSize() const override;

    // The instrument's own state: its transport, which a player runs from the browser.
    QueltoAudioState& state();
    double sampleRate() const;

private:
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<DeviceCallback> callback;
    juce::AudioDeviceManager devices;
    juce::String error;
};
} // namespace quelto::test
