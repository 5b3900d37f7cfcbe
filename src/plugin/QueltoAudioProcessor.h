#pragma once

#include "bindings/WebSocketController.h"
#include "capture/SessionController.h"
#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "engine/BlockProcessor.h"
#include "engine/QueltoAudioEngine.h"
#include "plugin/ControllerLanes.h"
#include "server/WebSocketServer.h"
#include "session/RiffBufferCache.h"
#include "session/SessionManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

class MainComponent;

// One instance of the instrument, as a host or the standalone application creates it.
class QueltoAudioProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    QueltoAudioProcessor();
    ~QueltoAudioProcessor() override;

    const juce::String getName() const override { return "Quelto"; }
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    // The host lists the one program by name; a nameless program fails the format's own validation.
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void processorLayoutsChanged() override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    QueltoAudioState& getState() noexcept { return state; }
    RiffHistory& getHistory() noexcept { return history; }
    QueltoAudioEngine& getEngine() noexcept { return engine; }
    SessionManager& getSessionManager() noexcept { return sessionManager; }
    RiffBufferCache* getRiffBufferCache() noexcept { return riffBufferCache.get(); }
    // Capture and the riff lifecycle; the primary instance only, else null. Message thread.
    SessionController* getSessionController() noexcept { return sessionController.get(); }
    WebSocketServer& getServer() noexcept { return server; }
    bool isStandalone() const noexcept;
    // The instance that bound the first server port; the role never changes.
    bool isPrimary() const noexcept { return isPrimaryInstance; }

    // The open editor, or null; set and cleared by the editor itself. Message thread.
    MainComponent* getMainComponent() const noexcept { return mainComponent; }
    void setMainComponent(MainComponent* openEditor) noexcept { mainComponent = openEditor; }
    // The open editor's mixer strips for a capture to update, or null. Message thread.
    const CaptureMixerView* captureMixerView() const noexcept;

private:
    static BusesProperties makeBuses();
    void startServer();
    void timerCallback() override;
    void startPrimarySession();
    void saveSettingsToScene();
    void attachBindings();
    // Host thread, in prepare: the standalone device's input and output latencies into the state.
    void takeDeviceLatencies();

    QueltoAudioState state;
    RiffHistory history;
    QueltoAudioEngine engine{state, history};
    quelto::BlockProcessor blockProcessor{state, engine};
    quelto::ControllerLanes controllerLanes{state, engine};
    // Declared before the session manager so that it outlives the disk thread's last eviction task.
    std::unique_ptr<RiffBufferCache> riffBufferCache;
    SessionManager sessionManager;
    int timerTicks = 0;
    MainComponent* mainComponent = nullptr;
    bool isPrimaryInstance = false;
    double sampleRate = 44100.0;
    // False outside the workable rates (a validator tries rates in the megahertz, a host may hand in 0): the
    // four-minute histories and the reverbs would take many gigabytes, or no room at all, so the instrument
    // stays silent instead.
    bool sampleRateSupported = true;
    int cachedTotalIns = 2;
    int cachedTotalOuts = 2;
    WebSocketServer server{state};
    // The primary instance's command bindings and capture; after the server, so that they go before it,
    // the capture first.
    std::unique_ptr<WebSocketController> bindings;
    std::unique_ptr<SessionController> sessionController;
};
