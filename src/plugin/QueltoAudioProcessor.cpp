/*
 * Ties the audio engine, the session, the WebSocket server and the controller lanes into one JUCE
 * processor. Construction starts the server before the session, because the port it gets decides
 * whether this instance is primary; only a primary one loads the active scene and builds the riff
 * cache, session controller and bindings. Audio then runs through prepareToPlay and processBlock,
 * while a ten-per-second timer does work put off from the audio thread and writes the log reports.
 * The state saved for a host is just the jam name, from which setStateInformation reloads the
 * riffs.
 */
#include "plugin/QueltoAudioProcessor.h"

#include "core/QueltoLogger.h"
#include "core/SampleRates.h"
#include "core/StandaloneDevice.h"
#include "session/SceneState.h"
#include "ui/MainComponent.h"

#include <algorithm>
#include <cmath>

// While this is null, takeDeviceLatencies reports both latencies as zero.
juce::AudioDeviceManager* gStandaloneDeviceManager = nullptr;

namespace
{
constexpr int hostBusPairs = 8;
constexpr int timerHz = 10;
constexpr size_t bytesPerMebibyte = 1048576;
constexpr int firstServerPort = 3456;
constexpr int serverPortRetries = 20;

// Works before the AudioProcessor base exists: makeBuses calls it while the base's constructor
// argument is being built, when the wrapperType member that isStandalone reads is not there yet.
bool runsAsStandalone()
{
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}
} // namespace

juce::AudioProcessor::BusesProperties QueltoAudioProcessor::makeBuses()
{
    BusesProperties buses;
    if (runsAsStandalone())
        return buses.withInput("Input", juce::AudioChannelSet::stereo(), true)
            .withOutput("Output", juce::AudioChannelSet::stereo(), true);
    for (int i = 0; i < hostBusPairs; ++i)
    {
        // Channels are named from 1: the first pair is "1-2" and the eighth "15-16".
        const auto name = juce::String(2 * i + 1) + "-" + juce::String(2 * i + 2);
        buses = buses.withInput(name, juce::AudioChannelSet::stereo(), true)
                    .withOutput(name, juce::AudioChannelSet::stereo(), true);
    }
    return buses;
}

QueltoAudioProcessor::QueltoAudioProcessor() : juce::AudioProcessor(makeBuses())
{
    juce::Logger::setCurrentLogger(&QueltoLogger::getInstance());
    juce::Logger::writeToLog("================ Quelto Plugin Instance Created ================");
    engine.getNoteRouter().setControllerListener(&controllerLanes);
    controllerLanes.hooks.activeLengths = [this] { return sessionManager.getActiveLengths(); };
    // This sets isPrimaryInstance, so it has to come before the test below. A secondary instance
    // gets no session controller and no bindings, and its section, drum kit and duck hooks stay
    // empty.
    startServer();
    if (isPrimaryInstance)
        startPrimarySession();
    // Started last, so that the first tick finds the controller hooks already set.
    startTimerHz(timerHz);
}

QueltoAudioProcessor::~QueltoAudioProcessor()
{
    // First, so that no client command reaches a part that is being torn down.
    server.stop();
    // The timer drains the controller lanes, whose hooks reach the session controller and the
    // bindings, so it has to stop before either is reset.
    stopTimer();
    // Only a primary instance took its settings from the scene, so only it writes them back.
    if (isPrimaryInstance)
        saveSettingsToScene();
    sessionController.reset();
    bindings.reset();
    // The session manager goes next (its disk thread finishes the queued saves within its bound), then the
    // cache.
}

void QueltoAudioProcessor::startPrimarySession()
{
    const auto scene = quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId());
    sessionManager.initializeActiveLengths(scene.activeLengths);
    // The limit is raised to zero before the cast, since a negative number would turn into a huge
    // size_t. A setting of 512 gives 536870912 bytes.
    riffBufferCache = std::make_unique<RiffBufferCache>(
        static_cast<size_t>(juce::jmax(0, scene.maxRiffBufferMemoryMB)) * bytesPerMebibyte);
    auto& playback = engine.getPlayback();
    riffBufferCache->setPlayingRiffSource([&playback] { return playback.getCurrentlyPlayingRiffId(); });
    sessionManager.attachRiffBufferCache(riffBufferCache.get());
    juce::Logger::writeToLog("Creating sessionController...");
    sessionController = std::make_unique<SessionController>(state, engine, history, sessionManager);
    // The mixer view is fetched at each trigger rather than kept, because it lives in the main
    // component and is null without one.
    controllerLanes.hooks.triggerSection = [this](float bars, int player, uint64_t anchor) {
        sessionController->triggerSection(bars, player, anchor, 0.0, captureMixerView());
    };
    engine.ensureMultisamplers();
    // The settings are recorded as taken only after the scene has been applied.
    // saveSettingsToScene passes that record on when it writes the changed settings, so recording
    // earlier would make the scene's own values look like changes.
    quelto::scene_state::applySceneToState(scene, state, !isStandalone());
    sessionManager.noteSettingsTaken(quelto::scene_state::settingsOf(state, !isStandalone()));
    attachBindings();
}

// Runs after the session controller has been made. The parts hand out functions instead of values,
// so the bindings see the sample rate, block size and mixer view as they are at the time of the
// call.
void QueltoAudioProcessor::attachBindings()
{
    InstrumentParts parts{state, history, engine};
    parts.sessionManager = [this] { return &sessionManager; };
    parts.sessionController = [this] { return sessionController.get(); };
    parts.captureMixerView = [this] { return captureMixerView(); };
    parts.hostSampleRate = [this] { return getSampleRate(); };
    parts.hostBlockSize = [this] { return getBlockSize(); };
    parts.runsInHost = !runsAsStandalone();
    bindings = std::make_unique<WebSocketController>(std::move(parts), server);
    // These two hooks use the bindings without a null check, so they are set only once the
    // bindings exist.
    controllerLanes.hooks.drumKitChanged = [this] { bindings->drumKitChanged(); };
    controllerLanes.hooks.syncDuckMirror = [this] { bindings->syncDuckMirror(); };
    bindings->attachCallbacks();
}

void QueltoAudioProcessor::saveSettingsToScene()
{
    // A scene that did not read in time is not saved over (the scene itself refuses). A scene loaded since
    // start-up takes only the changes made while it was active, and keeps its own settings otherwise.
    quelto::StudioScene::changeActiveScene([this](quelto::StudioScene& scene) {
        quelto::scene_state::writeChangedSettings(state, sessionManager.getSettingsTaken(), scene,
                                                  !isStandalone());
        return true;
    });
}

void QueltoAudioProcessor::startServer()
{
    const int port = server.start(firstServerPort, serverPortRetries);
    state.serverPort = port;
    // Only the instance that gets port 3456 itself is primary; with any other result, such as
    // 3457, it runs as a secondary one.
    isPrimaryInstance = port == firstServerPort;
    juce::Logger::writeToLog("Quelto bound to port: " + juce::String(port) +
                             ", isPrimaryInstance: " + (isPrimaryInstance ? "true" : "false"));
    if (!isPrimaryInstance)
        juce::Logger::writeToLog("QueltoAudioProcessor: Bound to secondary WebSocket port " +
                                 juce::String(port));
}

// The view belongs to the main component, so the pointer must not outlive it.
const CaptureMixerView* QueltoAudioProcessor::captureMixerView() const noexcept
{
    return mainComponent != nullptr ? &mainComponent->getCaptureMixerView() : nullptr;
}

bool QueltoAudioProcessor::isStandalone() const noexcept
{
    return wrapperType == wrapperType_Standalone;
}

void QueltoAudioProcessor::prepareToPlay(double newSampleRate, int samplesPerBlock)
{
    state.isVstMode = !isStandalone();
    sampleRate = newSampleRate;
    // Refreshes the cached channel counts, which the block processor's prepare call below takes.
    processorLayoutsChanged();
    takeDeviceLatencies();
    state.hostBufferSize = 0;
    sampleRateSupported = quelto::isWorkableSampleRate(newSampleRate);
    if (!sampleRateSupported)
    {
        juce::Logger::writeToLog("QueltoAudioProcessor: Sample rate " + juce::String(newSampleRate, 0) +
                                 " Hz is outside " + juce::String(quelto::lowestSampleRate, 0) + " to " +
                                 juce::String(quelto::highestSampleRate, 0) +
                                 " Hz: the instrument stays silent");
        // The engine and the block processor are left unprepared here. processBlock tests the same
        // flag and does not touch them until a later call brings a workable rate.
        return;
    }
    engine.prepareToPlay(samplesPerBlock, newSampleRate);
    blockProcessor.prepare(newSampleRate, samplesPerBlock, !isStandalone(), cachedTotalIns, cachedTotalOuts);
}

void QueltoAudioProcessor::takeDeviceLatencies()
{
    // Captures and Link beats are moved back by what the device itself delays. A host keeps its device to
    // itself and compensates on its own.
    auto* device = isStandalone() && gStandaloneDeviceManager != nullptr
                       ? gStandaloneDeviceManager->getCurrentAudioDevice()
                       : nullptr;
    // A negative latency from the driver is taken as zero.
    state.inputLatencySamples = device != nullptr ? std::max(0, device->getInputLatencyInSamples()) : 0;
    state.outputLatencySamples = device != nullptr ? std::max(0, device->getOutputLatencyInSamples()) : 0;
}

void QueltoAudioProcessor::releaseResources()
{
    state.fadeOutRequest = true;
    engine.releaseResources();
}

void QueltoAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (!sampleRateSupported)
    {
        // The buffer arrives holding the input, which would pass straight to the output if it were
        // not cleared.
        buffer.clear();
        midi.clear();
        return;
    }
    const auto outcome = blockProcessor.process(buffer, midi, quelto::readHostTransport(getPlayHead()),
                                                getBlockSize(), isPrimaryInstance);
    if (outcome.telemetryDue)
        server.requestTelemetryBroadcast();
}

juce::AudioProcessorEditor* QueltoAudioProcessor::createEditor()
{
    return new MainComponent(*this);
}

void QueltoAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    const auto jamName = sessionManager.getJamName();
    // The bytes carry no length and no terminating zero; setStateInformation relies on the size
    // that the host hands back.
    destination.append(jamName.toRawUTF8(), jamName.getNumBytesAsUTF8());
}

void QueltoAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The standalone application ignores saved state, so its jam is not switched from here.
    if (sizeInBytes <= 0 || isStandalone())
        return;
    const auto name = juce::String::fromUTF8(static_cast<const char*>(data), sizeInBytes);
    // A name that is not a jam folder name changes nothing at all.
    if (name.isEmpty() || !sessionManager.setJamName(name))
        return;
    // Only the primary instance owns the shared scene and its players.
    if (isPrimaryInstance)
        sessionManager.loadJamPlayers(name);
    // The session controller exists in a primary instance only. The players are loaded above
    // first, so that this applies those of the restored jam.
    if (sessionController != nullptr)
        sessionController->applyScenePlayersToAudioState();
    state.jamActive = true;
    // A second restore replaces the riffs rather than adding them again.
    history.clear();
    // The history is filled with the riffs' metadata before the loading of their audio is
    // scheduled for it.
    sessionManager.loadManifestMetadata(history);
    sessionManager.scheduleAudioLoading(history, juce::Uuid());
}

// Keeps the channel counts and bus layout at hand for the block processor. prepareToPlay calls
// this too, so they are current before the first block.
void QueltoAudioProcessor::processorLayoutsChanged()
{
    cachedTotalIns = getTotalNumInputChannels();
    cachedTotalOuts = getTotalNumOutputChannels();
    blockProcessor.setLayout(quelto::HostBusLayout::of(*this), cachedTotalIns, cachedTotalOuts);
}

bool QueltoAudioProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    // In a host every layout is accepted, including one with buses switched off. The standalone
    // application needs each of its buses to have channels.
    if (!isStandalone())
        return true;
    for (auto& bus : layout.inputBuses)
        if (bus.size() == 0)
            return false;
    for (auto& bus : layout.outputBuses)
        if (bus.size() == 0)
            return false;
    return true;
}

void QueltoAudioProcessor::timerCallback()
{
    engine.getMidiTrace().drainToLog(sampleRate);
    engine.collectRetired();
    // Clients are sent the new state only when at least one controller event was applied.
    if (controllerLanes.drainSlowLane() > 0)
        server.forceBroadcast();
    constexpr int ticksPerReport = timerHz;
    // The first nine ticks return here and the tenth goes on, so the reports below come about once
    // a second.
    if (timerTicks++ < ticksPerReport - 1)
        return;
    timerTicks = 0;
    // The exchange reads and clears the flag in one step, so a detection made by the audio thread
    // at that moment is kept for the next report, and one already logged is not repeated.
    if (state.masterNaNDetected.exchange(false))
        juce::Logger::writeToLog(
            "CRITICAL AUDIO ERROR: NaN, Inf, or extremely large value detected in master "
            "buffer! Silencing output.");
    const auto load = blockProcessor.takeLoadReport();
    // The peak load is a share of one: 0.85 is logged as 85.0%. A high peak is reported even when
    // no underrun occurred.
    if (load.underruns > 0 || load.peakLoad > quelto::BlockProcessor::overloadShare)
        juce::Logger::writeToLog(
            "WARNING: " + juce::String(load.underruns) +
            " audio underruns detected! Peak CPU: " + juce::String(load.peakLoad * 100.0, 1) +
            "%. Max processBlock time: " + juce::String(load.maxBlockMs) + "ms");
}

// JUCE's plug-in wrappers call this for each new instance and take ownership of the returned
// object.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QueltoAudioProcessor();
}
