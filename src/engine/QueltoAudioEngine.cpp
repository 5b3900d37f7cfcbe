#include "engine/QueltoAudioEngine.h"

#include "platform/MemoryLock.h"

#include <chrono>
#include <thread>

namespace
{
constexpr int stereo = 2;

// Keeps the storage when the size is unchanged; otherwise reallocates (prepare only, no block running).
void sizeBus(juce::AudioBuffer<float>& bus, int channels, int samples)
{
    if (bus.getNumChannels() != channels || bus.getNumSamples() != samples)
        bus.setSize(channels, samples, false, true, false);
}

template <typename Visit>
void forEachChannel(juce::AudioBuffer<float>& bus, Visit&& visit)
{
    for (int c = 0; c < bus.getNumChannels(); ++c)
        visit(bus.getReadPointer(c), size_t(bus.getNumSamples()) * sizeof(float));
}
} // namespace

QueltoAudioEngine::QueltoAudioEngine(QueltoAudioState& state, RiffHistory& history)
    : state(state), history(history)
{
    effectTempo.set(state.bpm.load());
    fxController.loadFactoryDefaults();
    // The racks pre-allocate their reverbs' delay memory: here, never on the audio thread.
    for (int i = 0; i < numPlayers; ++i)
    {
        ownedInputRacks[size_t(i)] = std::make_unique<InputFXRack>(state, i);
        ownedDrumRacks[size_t(i)] = std::make_unique<DrumFxRack>(state, i);
        inputRacks[size_t(i)] = ownedInputRacks[size_t(i)].get();
        drumRacks[size_t(i)] = ownedDrumRacks[size_t(i)].get();
    }
}

QueltoAudioEngine::~QueltoAudioEngine()
{
    releaseResources();
    const std::lock_guard<std::mutex> hold(linkMutex);
    link.reset();
}

void QueltoAudioEngine::prepareToPlay(int samplesPerBlock, double newSampleRate)
{
    releaseResources(); // the buses are locked afresh below, after any resize
    sampleRate = newSampleRate;
    blockSize = samplesPerBlock;
    const int busSamples = 2 * std::max(1, samplesPerBlock);

    for (auto& bus : playerBus)
        sizeBus(bus, stereo, busSamples);
    for (int i = 0; i < numPlayers; ++i)
    {
        if (state.playerSlotActive[size_t(i)].load())
            playerRetro[size_t(i)].prepare(newSampleRate, historySeconds);
        else
            playerRetro[size_t(i)].setClock(0); // no storage for a player that has no slot
    }
    retroMidi->prepare(int(newSampleRate * historySeconds));
    drumKickRetro.prepare(newSampleRate, historySeconds);
    drumMainRetro.prepare(newSampleRate, historySeconds);
    playback.prepare(newSampleRate, samplesPerBlock);
    for (int i = 0; i < numPlayers; ++i)
        if (state.playerSlotActive[size_t(i)].load())
        {
            playerRider[size_t(i)].reset(newSampleRate);
            playerClipper[size_t(i)].resetPeaks();
        }
    prepareInstrumentsAndEffects({newSampleRate, juce::uint32(std::max(1, samplesPerBlock)), stereo});
    click.sampleRate = newSampleRate;
    effectTempo.set(state.bpm.load());
    masterBus.sampleRate = newSampleRate;
    masterBus.clipper.resetPeaks();
    {
        const std::lock_guard<std::mutex> hold(linkMutex);
        if (link == nullptr)
            link = std::make_unique<LinkSession>(state.bpm.load());
    }
    applyLinkWish();

    for (auto* bus : {&monitorBus, &silence, &drumKickBus, &drumMainBus, &fxBus})
        sizeBus(*bus, stereo, busSamples);
    sizeBus(mainOut, mainOutChannels, busSamples);
    silence.clear();
    mainOut.clear();
    mainOutWasWide = false;

    auto lock = [](const float* data, size_t bytes) { quelto::platform::lockMemory(data, bytes); };
    for (auto& bus : playerBus)
        forEachChannel(bus, lock);
    for (auto* bus : {&monitorBus, &fxBus, &mainOut, &drumKickBus, &drumMainBus})
        forEachChannel(*bus, lock);
    busesLocked = true;
}

void QueltoAudioEngine::releaseResources()
{
    if (!busesLocked)
        return;
    auto unlock = [](const float* data, size_t bytes) { quelto::platform::unlockMemory(data, bytes); };
    for (auto& bus : playerBus)
        forEachChannel(bus, unlock);
    for (auto* bus : {&monitorBus, &fxBus, &mainOut, &drumKickBus, &drumMainBus})
        forEachChannel(*bus, unlock);
    busesLocked = false;
}

void QueltoAudioEngine::preparePlayerSlot(int index)
{
    if (index < 0 || index >= numPlayers || sampleRate <= 0.0)
        return;
    // The slot is switched off, so blocks that begin from now on leave its history alone while it is
    // allocated; one that began while the slot was still on (a player leaving and joining again at once, or
    // added over a slot that a scene with fewer players left playing) may still be writing it. The caller
    // switches it on again once it is prepared.
    state.playerSlotActive[size_t(index)].store(false);
    awaitBlocksInFlight();
    playerRetro[size_t(index)].prepare(sampleRate, historySeconds);
    playerClockPending[size_t(index)].store(true, std::memory_order_release);
    if (blockSize > 0)
    {
        prepareRacks(index, {sampleRate, juce::uint32(blockSize), stereo});
        playerRider[size_t(index)].reset(sampleRate);
        playerClipper[size_t(index)].resetPeaks();
    }
}

void QueltoAudioEngine::awaitBlocksInFlight()
{
    const auto begun = blocks.blocksStartedBeforeNow();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(longestBlockWaitMs);
    while (blocks.blocksEnded() < begun && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void QueltoAudioEngine::reclaimPlayerSlot(int index)
{
    if (index < 0 || index >= numPlayers)
        return;
    playerRetro[size_t(index)].invalidate();
    replaceRacks(index);
}

void QueltoAudioEngine::applyLinkWish()
{
    // Only the standalone application follows Link: in a plug-in host the host gives the tempo, and the
    // instance stays off the network.
    const bool join = state.linkEnabled.load() && !state.isVstMode.load();
    const std::lock_guard<std::mutex> hold(linkMutex);
    if (link != nullptr)
        link->enable(join);
}
