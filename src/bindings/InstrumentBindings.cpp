// The commands that play and set up the sample instruments: the drum pads and their drum machine, the
// arpeggiator, the synth and the bass, and the sound-pack download.
#include "bindings/Values.h"
#include "bindings/WebSocketController.h"

#include "core/QueltoAudioState.h"
#include "engine/instruments/SoundPackDownloader.h"
#include "engine/QueltoAudioEngine.h"
#include "server/WebSocketServer.h"

#include <array>
#include <utility>

using namespace quelto::bindings;

namespace
{
constexpr int readyToastMs = 4000;
constexpr int failedToastMs = 5000;

// A client's velocity: truncated; 1 below 2 and 127 above 127.
int velocityOf(float value) noexcept
{
    if (!usable(value))
        return 1;
    const auto v = static_cast<long long>(std::trunc(double(value)));
    return v < 2 ? 1 : v > 127 ? 127 : int(v);
}

// "synth" is target 0, "bass" target 1; any other text, -1 (the command then does nothing).
int targetOf(const std::string& name) noexcept
{
    return name == "synth" ? 0 : name == "bass" ? 1 : -1;
}

// The clamp comes before the conversion because a float outside the range of int has no defined
// result. It doesn't catch NaN, so callers check usable first. -2.7 becomes -2, and 5e9 becomes
// 1000000.
int truncated(float value) noexcept
{
    return int(std::clamp(std::trunc(double(value)), -1.0e6, 1.0e6));
}

// The var takes ownership of the new object, so nothing has to be deleted here.
std::string noticeToast(const juce::String& message, int durationMs)
{
    auto* toast = new juce::DynamicObject();
    toast->setProperty("type", "SHOW_TOAST");
    toast->setProperty("message", message);
    toast->setProperty("duration", durationMs);
    return juce::JSON::toString(juce::var(toast)).toStdString();
}

// The arpeggiator settings by parameter number: enabled, mode, rate, gate, direction and the pattern.
void setArp(QueltoAudioState& state, int param, float value)
{
    // The value must already be known to be finite. The switch turns on above 0.5, so 0.5 itself
    // is off. The gate keeps its fraction, while the other numbers are truncated. No musical range
    // is applied here, and an unknown number changes nothing.
    switch (param)
    {
    case 0:
        state.arpEnabled = value > 0.5f;
        break;
    case 1:
        state.arpMode = truncated(value);
        break;
    case 2:
        state.arpRate = truncated(value);
        break;
    case 3:
        state.arpGate = value;
        break;
    case 4:
        state.arpDirection = truncated(value);
        break;
    case 5:
        state.arpEuclidSteps = truncated(value);
        break;
    case 6:
        state.arpEuclidPulses = truncated(value);
        break;
    case 7:
        state.arpEuclidRotation = truncated(value);
        break;
    default:
        break;
    }
}

// A multisampler parameter, its clamp and its mirror in the state.
struct MultiParameter
{
    // Pointers to members let one table describe both copies of a setting: the atomic in the
    // instrument, and the array in the state that holds one value per target.
    std::atomic<float> quelto::Multisampler::*parameter;
    QueltoAudioState::Atomics<float, 2> QueltoAudioState::*mirror;
    float low, high;
};
// The position in the table is the parameter number that clients send, so entries must not be
// reordered. Number 3, the filter's poles, has no entry and is handled in onMultiSetFilter.
constexpr std::array<MultiParameter, 3> filterParameters{
    MultiParameter{&quelto::Multisampler::filterCutoffHz, &QueltoAudioState::multiFilterCutoffHz, 20.0f,
                   20000.0f},
    MultiParameter{&quelto::Multisampler::filterResonance, &QueltoAudioState::multiFilterResonance, 0.0f,
                   1.0f},
    MultiParameter{&quelto::Multisampler::filterEnvDepth, &QueltoAudioState::multiFilterEnvDepth, 0.0f,
                   4.0f}};
// Here too the position is the client's number, 0 to 4. The first four are times in milliseconds
// and the last is a level from 0 to 1.
constexpr std::array<MultiParameter, 5> envelopeParameters{
    MultiParameter{&quelto::Multisampler::ampAttackMs, &QueltoAudioState::multiAmpAttackMs, 0.0f, 20000.0f},
    MultiParameter{&quelto::Multisampler::ampReleaseMs, &QueltoAudioState::multiAmpReleaseMs, 0.0f, 20000.0f},
    MultiParameter{&quelto::Multisampler::filtAttackMs, &QueltoAudioState::multiFiltAttackMs, 0.0f, 20000.0f},
    MultiParameter{&quelto::Multisampler::filtDecayMs, &QueltoAudioState::multiFiltDecayMs, 0.0f, 20000.0f},
    MultiParameter{&quelto::Multisampler::filtSustain, &QueltoAudioState::multiFiltSustain, 0.0f, 1.0f}};

// Writes one clamped value to the instrument and to its mirror, so that both hold the same number.
// Filter parameter 0 with 50000 stores 20000 in both. The target must already be 0 or 1, as it
// indexes the mirror unchecked.
template <size_t N>
void setMultiParameter(const std::array<MultiParameter, N>& table, quelto::Multisampler& instrument,
                       QueltoAudioState& state, int target, int param, float value)
{
    // The negative test has to come before the conversion to size_t, which would turn -1 into a
    // huge index.
    if (param < 0 || param >= int(N) || !usable(value))
        return;
    const auto& entry = table[size_t(param)];
    const float stored = std::clamp(value, entry.low, entry.high);
    (instrument.*entry.parameter).store(stored);
    (state.*entry.mirror)[size_t(target)].store(stored);
}
} // namespace

// Copies the machine's assignments and undo state to where the broadcasts can read them. Without a
// machine the mirror keeps its last values. Call it after a change and before the broadcast that
// should show it.
void WebSocketController::syncDrumMirror()
{
    auto& machine = parts.engine.getDrumMachine();
    if (machine == nullptr)
        return;
    for (int pad = 0; pad < QueltoAudioState::numDrumPads; ++pad)
        parts.state.drumSlotAssignments[size_t(pad)] = machine->getAssignments()[size_t(pad)];
    parts.state.drumCanUndo = machine->canUndo();
    parts.state.drumCanRedo = machine->canRedo();
}

// Clients see the new assignments at once, while the samples follow in a posted load. Five quick
// changes give five immediate broadcasts but one load, provided that all arrive before the posted
// action starts.
void WebSocketController::drumKitChanged()
{
    syncDrumMirror();
    server.forceBroadcast();
    // A kit decodes every pad's file. Changes come faster than that from a player tapping through kits or
    // a repeating client; the load waits behind the commands already queued, and so serves them all.
    if (std::exchange(drumKitLoadPending, true))
        return;
    post([this] {
        // Cleared before the load, not after it, so that a change arriving while the load runs
        // queues another one instead of being lost.
        drumKitLoadPending = false;
        if (auto& machine = parts.engine.getDrumMachine())
            machine->loadWantedKit();
        syncDrumMirror();
        server.forceBroadcast();
    });
}

// Copies the loaded flags of both instruments. The engine creates the instruments first if needed.
void WebSocketController::syncMultiMirror()
{
    parts.engine.ensureMultisamplers();
    for (int target = 0; target < 2; ++target)
        if (auto* instrument = parts.engine.getMultisampler(target))
        {
            // The flag is read once, so the mirrored value and the decision below can't disagree
            // if it changes in between.
            const bool loaded = instrument->loaded.load(std::memory_order_acquire);
            parts.state.multiLoaded[size_t(target)] = loaded;
            // The id is simply the target number, 0 or 1. An instrument that isn't loaded keeps
            // the id it had.
            if (loaded)
                parts.state.multiPatchId[size_t(target)] = target;
        }
}

// Runs at registration and again after a successful download. The second time it keeps the
// existing machine and repeats its initial load, which brings in the new samples.
void WebSocketController::createDrumMachine()
{
    auto& engine = parts.engine;
    if (engine.getDrumMachine() == nullptr)
        engine.getDrumMachine() =
            std::make_unique<quelto::DrumMachine>(engine.getDrumLibrary(), engine.getDrumSampler());
    engine.getDrumMachine()->initialLoad();
    syncDrumMirror();
}

void WebSocketController::registerInstrumentCallbacks()
{
    // This comes first so that the commands registered below find a machine, and the mirror is
    // filled before the first of them arrives.
    createDrumMachine();
    auto& state = parts.state;
    auto& engine = parts.engine;
    auto announce = [this] { server.forceBroadcast(); };
    // Runs an action on the machine, then mirrors, broadcasts and queues the kit load. That second
    // part follows even when there is no machine to act on.
    auto withMachine = [this](auto&& action) {
        if (auto& machine = parts.engine.getDrumMachine())
            action(*machine);
        drumKitChanged();
    };

    server.onDrumTrigger = [&state, &engine](int pad, float velocity) {
        // The pad number comes from a client and indexes the arrays below, so it is tested before
        // anything else.
        if (!quelto::isDrumPad(pad))
            return;
        const int v = velocityOf(velocity);
        engine.getDrumSampler().trigger(pad, v);
        // One time is read for both stamps so that they agree exactly.
        const auto now = juce::Time::getMillisecondCounter();
        state.drumSlotLastTriggerMs[size_t(pad)] = now;
        state.drumFlashStamps[size_t(pad)] = now;
        engine.getDrumSampler().stageRetroMidiPending(pad, v);
    };
    server.onDrumArpHold = [&engine](int pad, float velocity) {
        if (quelto::isDrumPad(pad))
            engine.getDrumSampler().stageArpHold(pad, velocityOf(velocity));
    };
    server.onDrumArpRelease = [&engine](int pad) {
        if (quelto::isDrumPad(pad))
            engine.getDrumSampler().stageArpRelease(pad);
    };
    server.onDrumRandomize = [withMachine] {
        withMachine([](quelto::DrumMachine& machine) { machine.randomize(); });
    };
    server.onDrumUndo = [withMachine] { withMachine([](quelto::DrumMachine& machine) { machine.undo(); }); };
    server.onDrumRedo = [withMachine] { withMachine([](quelto::DrumMachine& machine) { machine.redo(); }); };
    // An unknown name ends here, with no load and no broadcast.
    server.onDrumPreset = [withMachine](const std::string& name) {
        if (const auto* preset = quelto::findDrumKitPreset(name))
            withMachine([preset](quelto::DrumMachine& machine) { machine.applyPreset(*preset); });
    };
    // When assignPad refuses the pad or the index, the kit is unchanged, so the costly reload is
    // skipped.
    server.onDrumSetSample = [this, &engine](int pad, int index) {
        if (auto& machine = engine.getDrumMachine(); machine != nullptr && machine->assignPad(pad, index))
            drumKitChanged();
    };
    // The broadcast goes out even if the value was ignored, which returns the client's control to
    // the value actually held.
    server.onArpSet = [&state, announce](int param, float value) {
        if (usable(value))
            setArp(state, param, value);
        announce();
    };

    server.onMultiLoad = [this, &engine, announce](const std::string& targetName, const std::string& patch) {
        const int target = targetOf(targetName);
        if (target < 0 || patch.empty())
            return;
        // A load decodes every sample of the patch. It waits behind the commands already queued, and a newer
        // request for the same instrument among them replaces it, so that a player stepping through patches
        // faster than they load (or a client repeating the command) never buries the message thread.
        const auto request = ++patchRequests[size_t(target)];
        // The patch name is copied into the action, since the caller's string may be gone by the
        // time it runs.
        post([this, &engine, announce, target, request, name = juce::String::fromUTF8(patch.c_str())] {
            if (request != patchRequests[size_t(target)])
                return;
            engine.ensureMultisamplers();
            // A failed load leaves the name and the mirror as they were and announces nothing.
            if (!engine.loadMultisamplerPatch(target, name))
                return;
            parts.state.setMultiPatchName(target, name);
            syncMultiMirror();
            announce();
        });
    };
    server.onMultiNoteOn = [&state, &engine](const std::string& targetName, int note, float velocity) {
        const int target = targetOf(targetName);
        if (target < 0 || note < 0 || note > 127)
            return;
        // The instruments are created on demand, so this has to come before getMultisampler, whose
        // result is used without a null test.
        engine.ensureMultisamplers();
        engine.getMultisampler(target)->stageNoteOn(note, velocityOf(velocity));
        // Three neighbouring semitones share one group, counted from note 36: notes 36 to 38 give
        // 0, and note 60 gives 8. Notes below 36 fall into the first group, and high ones into the
        // last.
        const int group = std::clamp((note - 36) / 3, 0, QueltoAudioState::numNoteGroups - 1);
        state.multiNoteStamps[size_t(target)][size_t(group)] = juce::Time::getMillisecondCounter();
    };
    // Releasing a note leaves its time stamp alone; the stamp marks when the note was struck.
    server.onMultiNoteOff = [&engine](const std::string& targetName, int note) {
        const int target = targetOf(targetName);
        if (target < 0 || note < 0 || note > 127)
            return;
        engine.ensureMultisamplers();
        engine.getMultisampler(target)->stageNoteOff(note);
    };
    server.onMultiSetFilter = [&state, &engine, announce](const std::string& targetName, int param,
                                                          float value) {
        const int target = targetOf(targetName);
        if (target < 0)
            return;
        engine.ensureMultisamplers();
        auto& instrument = *engine.getMultisampler(target);
        // The filter has two settings, so the value is a threshold and not a count: 2 and 2.5 give
        // 2 poles, 3 gives 4. An unusable value for this parameter goes on to the table function,
        // which rejects it.
        if (param == 3 && usable(value))
        {
            const int poles = value <= 2.5f ? 2 : 4;
            instrument.filterPoles = poles;
            state.multiFilterPoles[size_t(target)] = poles;
        }
        else
            setMultiParameter(filterParameters, instrument, state, target, param, value);
        announce();
    };
    // Attack, release, decay and sustain all go through the table, so no number needs a case of
    // its own here.
    server.onMultiSetEnv = [&state, &engine, announce](const std::string& targetName, int param,
                                                       float value) {
        const int target = targetOf(targetName);
        if (target < 0)
            return;
        engine.ensureMultisamplers();
        setMultiParameter(envelopeParameters, *engine.getMultisampler(target), state, target, param, value);
        announce();
    };
    server.onDownloadSoundPack = [this] { downloadSoundPack(); };
}

// The downloader is created at the first request and then kept. A request during a running
// download is ignored, so two never overlap.
void WebSocketController::downloadSoundPack()
{
    if (soundPack == nullptr)
        soundPack = std::make_unique<quelto::SoundPackDownloader>();
    if (soundPack->isRunning())
        return;
    auto& state = parts.state;
    // The old error is cleared and the new status sent before the download starts, so that clients
    // see it begin without waiting for the first progress report.
    state.setSoundPackError({});
    state.soundPackStatus = int(quelto::SoundPackDownloader::Status::Downloading);
    state.soundPackProgress = 0.0f;
    server.forceBroadcast();
    soundPack->startDownload(
        [this](quelto::SoundPackDownloader::Status status, float progress, const juce::String& message) {
            parts.state.soundPackStatus = int(status);
            parts.state.soundPackProgress = progress;
            parts.state.setSoundPackError(message);
            server.forceBroadcast();
        },
        [this](bool ok, const juce::String& message) {
            auto& sharedState = parts.state;
            if (ok)
            {
                // The library is refreshed before the drum machine loads again, and the
                // multisamplers are reloaded before their flags are mirrored. Ready is set last,
                // so clients don't see it before the instruments have been reloaded.
                parts.engine.getDrumLibrary().refresh();
                createDrumMachine();
                parts.engine.reloadMultisamplers();
                syncMultiMirror();
                sharedState.soundPackStatus = int(quelto::SoundPackDownloader::Status::Ready);
                sharedState.soundPackProgress = 1.0f;
                sharedState.setSoundPackError({});
                server.forceBroadcast();
                server.broadcastJson(noticeToast(
                    juce::String::fromUTF8("Samples downloaded \xe2\x80\x94 drums, synth & bass ready!"),
                    readyToastMs));
                return;
            }
            // The progress stays at the last value reported. The state keeps the message as it
            // came, even if empty, while the toast puts a general text in place of an empty one.
            sharedState.soundPackStatus = int(quelto::SoundPackDownloader::Status::Error);
            sharedState.setSoundPackError(message);
            server.forceBroadcast();
            server.broadcastJson(
                noticeToast(message.isNotEmpty() ? message : "Sample download failed.", failedToastMs));
        });
}
