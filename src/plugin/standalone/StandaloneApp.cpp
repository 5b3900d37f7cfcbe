#include "core/StandaloneDevice.h"
#include "plugin/QueltoAudioProcessor.h"
#include "plugin/standalone/DeviceCallback.h"
#include "plugin/standalone/SilentClock.h"

#include "platform/Signals.h"
#include "platform/SoundLibraries.h"

#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace quelto
{
namespace
{
constexpr int allChannels = 256; // the device opens as many as it has
constexpr double silentRate = 48000.0;
constexpr int silentBlock = 512;
constexpr int signalPollHz = 20;

bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty() ||
           juce::SystemStats::getEnvironmentVariable("WAYLAND_DISPLAY", {}).isNotEmpty();
}

// A base, so that it comes before the device manager, which opens ALSA's MIDI client as it is built.
struct QuietSoundLibraries
{
    QuietSoundLibraries() { platform::silenceSoundLibraryMessages(); }
};
} // namespace

// The instrument as an application: the processor on the default audio device with every channel and
// every MIDI input, its editor in a window when there is a display, and an orderly shutdown on SIGINT and
// SIGTERM.
class StandaloneApp : private QuietSoundLibraries, public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        platform::installTerminationHandler();
        startTimerHz(signalPollHz);

        processor = juce::createPluginFilterOfType(juce::AudioProcessor::wrapperType_Standalone);
        callback = std::make_unique<DeviceCallback>(*processor);
        gStandaloneDeviceManager = &devices;
        openAudio();
        openMidiInputs();
        if (hasDisplay())
            openWindow();
        announce();
    }

    void shutdown() override
    {
        stopTimer();
        window.reset();
        clock.reset();
        devices.removeAudioCallback(callback.get());
        for (auto& input : juce::MidiInput::getAvailableDevices())
            devices.removeMidiInputDeviceCallback(input.identifier, callback.get());
        devices.closeAudioDevice();
        gStandaloneDeviceManager = nullptr;
        callback.reset();
        processor.reset();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted(const juce::String&) override {}

private:
    class Window : public juce::DocumentWindow
    {
    public:
        explicit Window(juce::AudioProcessor& processor)
            : juce::DocumentWindow(JucePlugin_Name, juce::Colours::black, allButtons)
        {
            setUsingNativeTitleBar(true);
            setContentOwned(processor.createEditorIfNeeded(), true);
            setResizable(true, false);
            centreWithSize(getWidth(), getHeight());
            setVisible(true);
        }
        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
    };

    void openAudio()
    {
        const auto error = devices.initialise(allChannels, allChannels, nullptr, true);
        if (error.isEmpty() && devices.getCurrentAudioDevice() != nullptr)
        {
            devices.addAudioCallback(callback.get());
            auto* device = devices.getCurrentAudioDevice();
            juce::Logger::writeToLog(
                "[Standalone] Audio device " + device->getTypeName() + " / " + device->getName() + ", " +
                juce::String(device->getActiveInputChannels().countNumberOfSetBits()) + " in, " +
                juce::String(device->getActiveOutputChannels().countNumberOfSetBits()) + " out");
            return;
        }
        const auto message = "No audio device could be opened" + (error.isEmpty() ? "" : " (" + error + ")") +
                             ": running on a silent clock at " + juce::String(silentRate, 0) + " Hz";
        juce::Logger::writeToLog("[Standalone] " + message);
        std::cerr << message << std::endl;
        clock = std::make_unique<SilentClock>(*callback, silentRate, silentBlock);
    }

    void openMidiInputs()
    {
        for (auto& input : juce::MidiInput::getAvailableDevices())
        {
            devices.setMidiInputDeviceEnabled(input.identifier, true);
            devices.addMidiInputDeviceCallback(input.identifier, callback.get());
        }
    }

    void openWindow() { window = std::make_unique<Window>(*processor); }

    void announce()
    {
        auto* quelto = dynamic_cast<QueltoAudioProcessor*>(processor.get());
        const int port = quelto != nullptr ? quelto->getState().serverPort.load() : 0;
        if (port > 0)
            std::cout << "Quelto is running: open http://localhost:" << port << "/ in a browser" << std::endl;
        else
            std::cout << "Quelto is running, but its control server has no port" << std::endl;
    }

    void timerCallback() override
    {
        if (platform::terminationRequested())
        {
            stopTimer();
            systemRequestedQuit();
        }
    }

    juce::AudioDeviceManager devices;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<DeviceCallback> callback;
    std::unique_ptr<SilentClock> clock;
    std::unique_ptr<Window> window;
};
} // namespace quelto

START_JUCE_APPLICATION(quelto::StandaloneApp)
