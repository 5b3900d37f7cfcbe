// The engine's instruments and effects: the drum sampler and its reverb, the multisamplers, the players'
// input effects, and the loop performance and mega effects on the effects bus.
#include "engine/QueltoAudioEngine.h"

namespace
{
constexpr int stereo = 2;

// A view, not a copy. The buses may be longer than the block, and running an effect over a whole
// bus would process stale samples and move its internal time on too far.
juce::dsp::AudioBlock<float> firstSamples(juce::AudioBuffer<float>& bus, int numSamples)
{
    return juce::dsp::AudioBlock<float>(bus).getSubBlock(0, size_t(numSamples));
}
} // namespace

// The multisamplers may not exist yet; ensureMultisamplers prepares them itself when it creates
// them. The racks, by contrast, are dereferenced unchecked and must be in place before this call.
void QueltoAudioEngine::prepareInstrumentsAndEffects(const juce::dsp::ProcessSpec& spec)
{
    if (synth != nullptr)
        synth->prepare(spec.sampleRate, int(spec.maximumBlockSize));
    if (bass != nullptr)
        bass->prepare(spec.sampleRate, int(spec.maximumBlockSize));
    noteRouter.prepare(spec.sampleRate);
    drumSampler.prepare(spec.sampleRate);
    // Input racks of inactive slots are passed over here, while the drum racks are prepared for
    // the whole array. prepareRacks covers a single player.
    for (int i = 0; i < numPlayers; ++i)
        if (state.playerSlotActive[size_t(i)].load())
            inputRacks[size_t(i)].load()->prepare(spec);
    for (auto& rack : drumRacks)
        rack.load()->prepare(spec);
    megaFx.prepare(spec);
    megaFx.setTempo(state.bpm.load());
    loopFx.prepare(spec);
    const double bpm = state.bpm.load();
    // The loop effects get a positive tempo even if none is set yet, whereas the mega effects take
    // the stored one as it is.
    loopFx.bpm = bpm > 0.0 ? bpm : 120.0;
}

void QueltoAudioEngine::prepareRacks(int player, const juce::dsp::ProcessSpec& spec)
{
    inputRacks[size_t(player)].load()->prepare(spec);
    drumRacks[size_t(player)].load()->prepare(spec);
}

void QueltoAudioEngine::replaceRacks(int player)
{
    // The old racks stay alive until every block that may have picked them up has ended.
    auto input = std::make_unique<InputFXRack>(state, player);
    auto drums = std::make_unique<DrumFxRack>(state, player);
    // The release store pairs with the acquire load on the audio thread, so a block that sees the
    // new pointer also sees a fully constructed rack. Ownership moves only after both pointers are
    // published.
    inputRacks[size_t(player)].store(input.get(), std::memory_order_release);
    drumRacks[size_t(player)].store(drums.get(), std::memory_order_release);
    retired.retire(std::exchange(ownedInputRacks[size_t(player)], std::move(input)));
    retired.retire(std::exchange(ownedDrumRacks[size_t(player)], std::move(drums)));
    retired.collect();
}

// Creates the pair together and does nothing when both exist. The fallback rate and block size
// serve a call that comes before the engine is prepared. The router gets the instruments last,
// once they are prepared and loaded.
void QueltoAudioEngine::ensureMultisamplers()
{
    if (synth != nullptr && bass != nullptr)
        return;
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const int block = blockSize > 0 ? blockSize : 512;
    synth = std::make_unique<quelto::Multisampler>(quelto::MultiTarget::Synth);
    bass = std::make_unique<quelto::Multisampler>(quelto::MultiTarget::Bass);
    synth->prepare(rate, block);
    bass->prepare(rate, block);
    reloadMultisamplers();
    noteRouter.setInstruments(synth.get(), bass.get());
}

// This and ensureMultisamplers call each other, but the recursion ends after one round: by the
// time ensureMultisamplers calls back, both instruments exist.
void QueltoAudioEngine::reloadMultisamplers()
{
    if (synth == nullptr || bass == nullptr)
        return ensureMultisamplers(); // which loads them
    // A bank that cannot be read leaves the instruments and their state as they were.
    const auto bank = quelto::MultisampleLibrary::loadBank(quelto::MultisampleLibrary::resolveBankRoot());
    if (!bank.ok)
        return;
    // A patch that fails to load leaves its instrument open for the next one of the same kind.
    for (int target = 0; target < 2; ++target)
        for (const auto& patch : bank.patches)
            if ((patch.target == "bass") == (target == 1) &&
                installMultisamplerPatch(target, bank, patch.patchName))
                break;
}

bool QueltoAudioEngine::loadMultisamplerPatch(int target, const juce::String& patchName)
{
    const auto bank = quelto::MultisampleLibrary::loadBank(quelto::MultisampleLibrary::resolveBankRoot());
    return installMultisamplerPatch(target, bank, patchName);
}

// Returns false before anything is changed if the instrument or the patch is not available. The
// state is written after loadSamples, so a failed load leaves the previous patch's details
// showing.
bool QueltoAudioEngine::installMultisamplerPatch(int target, const quelto::MultisampleBank& bank,
                                                 const juce::String& patchName)
{
    auto* instrument = getMultisampler(target);
    if (instrument == nullptr)
        return false;
    const auto manifest = quelto::MultisampleLibrary::loadPatch(bank, patchName);
    if (!manifest.loaded)
        return false;
    instrument->loadSamples(manifest);
    const auto t = size_t(target);
    state.multiLoaded[t] = true;
    // The id repeats the target number; patches are told apart by the name set below.
    state.multiPatchId[t] = target;
    state.multiSampleCount[t] = int(manifest.samples.size());
    state.setMultiPatchName(target, manifest.patchName.isNotEmpty() ? manifest.patchName : patchName);
    return true;
}

// Called once for the whole host block, before `process` cuts it into pieces, and matched by
// endNotes with the same length afterwards.
void QueltoAudioEngine::handleNotes(const juce::MidiBuffer& midi, int numSamples) noexcept
{
    noteRouter.handleBlock(midi, numSamples);
}

void QueltoAudioEngine::endNotes(int numSamples) noexcept
{
    noteRouter.endBlock(numSamples);
}

// Renders the shared instruments for the one player that carries them. The two drum buses start
// from silence, but the player's bus is left uncleared because it already holds the mixed inputs.
void QueltoAudioEngine::renderInstruments(int player, int numSamples) noexcept
{
    drumKickBus.clear(0, numSamples);
    drumMainBus.clear(0, numSamples);
    auto& bus = playerBus[size_t(player)];
    const quelto::DrumSampler::DrumRenderBuses buses{
        {drumKickBus.getWritePointer(0), drumKickBus.getWritePointer(1)},
        {drumMainBus.getWritePointer(0), drumMainBus.getWritePointer(1)},
        {bus.getWritePointer(0), bus.getWritePointer(1)}};
    drumSampler.render(buses, numSamples);
    state.drumsSounding[size_t(player)] = drumSampler.activeVoiceCount() > 0;
    // Runs ahead of the ducker and the histories, so both receive the processed drums.
    runDrumReverb(player, numSamples);

    playback.kickDucker.setExternalKickInput(drumKickBus.getReadPointer(0), numSamples);
    drumKickRetro.pushBlock(drumKickBus.getArrayOfReadPointers(), stereo, numSamples);
    drumMainRetro.pushBlock(drumMainBus.getArrayOfReadPointers(), stereo, numSamples);

    // The multisamplers play into the player's own bus and so pass through that player's input
    // effects, rider and clipper; the kick and main drum buses do not.
    float* channels[] = {bus.getWritePointer(0), bus.getWritePointer(1)};
    for (int target = 0; target < 2; ++target)
    {
        auto* instrument = target == 0 ? synth.get() : bass.get();
        if (instrument != nullptr)
            instrument->render(channels, stereo, numSamples);
        // A missing instrument reports no voices instead of leaving an old count standing.
        state.multiActiveVoices[size_t(target)] = instrument != nullptr ? instrument->activeVoiceCount() : 0;
    }
}

void QueltoAudioEngine::runDrumReverb(int player, int numSamples) noexcept
{
    if (auto* rack = drumRacks[size_t(player)].load(std::memory_order_acquire))
        rack->process(drumKickBus, drumMainBus, numSamples);
}

void QueltoAudioEngine::runInputEffects(int player, int numSamples) noexcept
{
    auto* rack = inputRacks[size_t(player)].load(std::memory_order_acquire);
    if (rack == nullptr)
        return;
    auto audio = firstSamples(playerBus[size_t(player)], numSamples);
    rack->process(juce::dsp::ProcessContextReplacing<float>(audio));
}

// The loop effects run on every call, even when no layer is selected. The mega effects need a
// selected layer and an active pad or pitch step.
void QueltoAudioEngine::runEffectsBus(const quelto::dsp::FXControlState& snapshot, uint8_t layerMask,
                                      int numSamples) noexcept
{
    state.pitchOffset = snapshot.pitchStepSemitones;
    // A negative length is treated as 0 before the reversing effects use it.
    const float loopBars = std::max(playback.longestBars.load(std::memory_order_acquire), 0.0f);
    loopFx.reverseBars = loopBars;
    loopFx.bpm = effectTempo.positiveBpm();
    megaFx.reverse.bars = loopBars;
    megaFx.setTempo(effectTempo.asSet());

    auto audio = firstSamples(fxBus, numSamples);
    loopFx.process(audio);
    // Taken after the loop effects and before the mega effects, and ahead of the return below, so
    // the history goes on while no layer is selected.
    if (state.historyFxArmed.load())
        megaFx.feedHistory(audio);
    if (layerMask == 0)
        return;
    // A pitch step is enough to keep the effects running: with no active pad and a step of 2
    // semitones the block is still processed.
    if (state.megaFxSuspended.load() || (snapshot.numActive < 1 && snapshot.pitchStepSemitones == 0.0f))
    {
        megaFx.idle();
        return;
    }
    megaFx.setPitchStep(snapshot.pitchStepSemitones);
    const int algorithm = state.masterReverbAlgorithm.load();
    // An algorithm outside 0 to 2 keeps the last gain index, which stays within range.
    if (algorithm >= 0 && algorithm <= 2)
        megaFx.reverbGainIndex = algorithm;
    megaFx.reverb.setAlgorithm(algorithm);
    juce::dsp::ProcessContextReplacing<float> context(audio);
    megaFx.processMega(context, snapshot.activeSlots.data(), snapshot.numActive, snapshot.x, snapshot.y,
                       snapshot.pitchModSemitones, snapshot.pitchModMix, snapshot.scratchActive);
}
