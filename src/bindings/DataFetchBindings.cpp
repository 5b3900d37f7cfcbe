/*
 * Fills the server's getter slots with closures that read the engine, the shared audio state, the
 * riff history and the session. The scene, player, jam and device answers go through caches with a
 * limited life, all guarded by one mutex. The closures hold references to this controller and to
 * the engine's parts, so both must outlive the server's use of the slots. The session's manager
 * and controller may be absent, so the closures look them up when they run and answer with an
 * empty or default value without them.
 */
#include "bindings/WebSocketController.h"

#include "DSP/pads/KnobLabels.h"

#include "capture/SessionController.h"
#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "core/scene/StudioScene.h"
#include "engine/instruments/SoundPackDownloader.h"
#include "engine/QueltoAudioEngine.h"
#include "engine/retro/SectionStrips.h"
#include "server/LanAddress.h"
#include "server/Updater.h"
#include "server/WebSocketServer.h"
#include "session/SessionManager.h"
#include "state/Json.h"

#include <cmath>
#include <optional>

namespace
{
using quelto::state::json::Object;
// Resolution of the waveform strips: 200 bins for player 0's own view, 80 for the strips of all
// players and of the drums.
constexpr int playerStripBins = 200;
constexpr int overviewStripBins = 80;
// Stereo pairs offered while no device is open, which cover channels 1-2 up to 15-16.
constexpr int hostedStereoInputs = 8;
constexpr double defaultBpm = 120.0;
constexpr int defaultServerPort = 3456;
constexpr const char* hostManagedType = "Host Managed";
constexpr const char* hostManagedDevice = "Managed by Host";

// The caches run on the wall clock, which may be set back: an age below zero counts as stale.
bool young(juce::int64 ageMs, juce::int64 lifeMs) noexcept
{
    // The end is exclusive: with a life of 1000 ms, an age of 999 is young and an age of 1000 is
    // stale.
    return ageMs >= 0 && ageMs < lifeMs;
}

// Copies one mixer control of all layers into a plain vector, in layer order. Each value is loaded
// atomically by itself, but the vector is no snapshot: a change made during the loop may show for
// one layer and not yet for another.
template <typename T>
std::vector<T> loadAll(const std::array<std::atomic<T>, RiffPlaybackEngine::numMixerLayers>& values)
{
    std::vector<T> out;
    out.reserve(values.size());
    for (const auto& value : values)
        out.push_back(value.load(std::memory_order_acquire));
    return out;
}

juce::var playerObject(const quelto::PlayerProfile& player)
{
    juce::StringArray inputs;
    for (const auto& input : player.assignedInputs)
        inputs.add(input);
    // A juce::var stores floating-point numbers as double, hence the cast of nudgePct.
    return Object()
        .add("id", player.id)
        .add("name", player.name)
        .add("color", player.color)
        .add("emoji", player.emoji)
        .add("assignedInputs", inputs)
        .add("beatsPerBar", player.beatsPerBar)
        .add("nudgePct", static_cast<double>(player.nudgePct));
}

// The device a scene was saved with, as its stored device state names it.
juce::String storedDeviceName(const juce::String& deviceState)
{
    // Text that isn't well-formed XML parses to null and gives an empty name, which sceneObject
    // then reports as not detected.
    const auto xml = juce::parseXML(deviceState);
    if (xml == nullptr)
        return {};
    const auto input = xml->getStringAttribute("audioInputDeviceName");
    // The input's name wins; a state that names only an output is still identified, by that
    // output.
    return input.isNotEmpty() ? input : xml->getStringAttribute("audioOutputDeviceName");
}

// Searches the inputs and then the outputs of the current device type only, so a device that
// belongs to another type counts as not listed. The answer is also false when there is no device
// manager.
bool standaloneDeviceListed(const juce::String& name)
{
    auto* type = gStandaloneDeviceManager != nullptr ? gStandaloneDeviceManager->getCurrentDeviceTypeObject()
                                                     : nullptr;
    return type != nullptr &&
           (type->getDeviceNames(true).contains(name) || type->getDeviceNames(false).contains(name));
}

// Describes a scene together with the device it belongs to. A stored device state decides both the
// name and the detection. Without one, the default scene borrows the running device, which is
// present by definition; any other scene reports an empty name and false.
juce::var sceneObject(const juce::String& id)
{
    const auto scene = quelto::StudioScene::load(id);
    juce::String deviceName;
    bool detected = false;
    if (scene.audioDeviceState.isNotEmpty())
    {
        deviceName = storedDeviceName(scene.audioDeviceState);
        detected = deviceName.isNotEmpty() && standaloneDeviceListed(deviceName);
    }
    else if (id == "default" && gStandaloneDeviceManager != nullptr &&
             gStandaloneDeviceManager->getCurrentAudioDevice() != nullptr)
    {
        const auto setup = gStandaloneDeviceManager->getAudioDeviceSetup();
        // The same preference as for a stored state: the input first, the output when no input is
        // set.
        deviceName = setup.inputDeviceName.isNotEmpty() ? setup.inputDeviceName : setup.outputDeviceName;
        detected = true;
    }
    return Object()
        .add("id", id)
        .add("name", scene.name)
        .add("deviceName", deviceName)
        .add("deviceDetected", detected);
}

// Wraps a single value as a list, so that a fixed setting can be reported in a place where readers
// expect a list of choices.
template <typename T>
juce::var oneElement(const T& value)
{
    return juce::Array<juce::var>{juce::var(value)};
}

// Describes the device when the host owns it: the current value is also the only choice in each
// list. The property names must match those of standaloneDeviceObject, since audioDeviceInfo
// returns either object to the same readers.
juce::ReferenceCountedObjectPtr<juce::DynamicObject> hostedDeviceObject(double rate, int blockSize)
{
    juce::ReferenceCountedObjectPtr<juce::DynamicObject> info(new juce::DynamicObject());
    info->setProperty("currentType", hostManagedType);
    info->setProperty("currentInput", hostManagedDevice);
    info->setProperty("currentOutput", hostManagedDevice);
    info->setProperty("currentSampleRate", rate);
    info->setProperty("currentBufferSize", blockSize);
    info->setProperty("availableSampleRates", oneElement(rate));
    info->setProperty("availableBufferSizes", oneElement(blockSize));
    info->setProperty("availableInputs", oneElement(juce::String(hostManagedDevice)));
    info->setProperty("availableOutputs", oneElement(juce::String(hostManagedDevice)));
    info->setProperty("availableTypes", oneElement(juce::String(hostManagedType)));
    return info;
}

// Describes the device that the application itself opened. Without an open device the lists of
// rates and buffer sizes stay empty, and without a current type so do the lists of names; the
// current values come from the manager's setup in either case.
juce::ReferenceCountedObjectPtr<juce::DynamicObject> standaloneDeviceObject(juce::AudioDeviceManager& manager)
{
    // Sizes the device supports but this list lacks are left out: a device with 96, 128, 480 and
    // 512 offers 128 and 512.
    static constexpr int offeredBufferSizes[] = {32, 64, 128, 256, 512, 1024, 2048};
    const auto setup = manager.getAudioDeviceSetup();
    juce::Array<juce::var> rates, sizes, inputs, outputs, types;
    if (auto* device = manager.getCurrentAudioDevice())
    {
        for (double rate : device->getAvailableSampleRates())
            rates.add(rate);
        for (int size : device->getAvailableBufferSizes())
            if (std::find(std::begin(offeredBufferSizes), std::end(offeredBufferSizes), size) !=
                std::end(offeredBufferSizes))
                sizes.add(size);
    }
    if (auto* type = manager.getCurrentDeviceTypeObject())
    {
        for (const auto& name : type->getDeviceNames(true))
            inputs.add(name);
        for (const auto& name : type->getDeviceNames(false))
            outputs.add(name);
    }
    for (auto* type : manager.getAvailableDeviceTypes())
        types.add(type->getTypeName());
    juce::ReferenceCountedObjectPtr<juce::DynamicObject> info(new juce::DynamicObject());
    info->setProperty("currentType", manager.getCurrentAudioDeviceType());
    info->setProperty("currentInput", setup.inputDeviceName);
    info->setProperty("currentOutput", setup.outputDeviceName);
    info->setProperty("currentSampleRate", setup.sampleRate);
    info->setProperty("currentBufferSize", setup.bufferSize);
    info->setProperty("availableSampleRates", rates);
    info->setProperty("availableBufferSizes", sizes);
    info->setProperty("availableInputs", inputs);
    info->setProperty("availableOutputs", outputs);
    info->setProperty("availableTypes", types);
    return info;
}

// Lists what a player can be assigned as input, with ids that count from 1. A device with channels
// A, B and C gives mono_1, mono_2 and mono_3, followed by stereo_1 for A / B.
juce::Array<juce::var> availableInputs()
{
    juce::Array<juce::var> inputs;
    auto* device =
        gStandaloneDeviceManager != nullptr ? gStandaloneDeviceManager->getCurrentAudioDevice() : nullptr;
    // Reached both without a manager and with a manager whose device is closed. The generic pairs
    // follow from i alone: i = 3 gives stereo_3, named "Stereo 5-6".
    if (device == nullptr)
    {
        for (int i = 1; i <= hostedStereoInputs; ++i)
            inputs.add(Object()
                           .add("id", "stereo_" + juce::String(i))
                           .add("name", "Stereo " + juce::String(2 * i - 1) + "-" + juce::String(2 * i))
                           .add("type", "stereo"));
        return inputs;
    }
    const auto names = device->getInputChannelNames();
    for (int c = 0; c < names.size(); ++c)
        inputs.add(
            Object().add("id", "mono_" + juce::String(c + 1)).add("name", names[c]).add("type", "mono"));
    // Both channels of a pair must exist, so the last of an odd number is offered in mono only.
    // The step of 2 keeps pairs from overlapping: c = 2 gives stereo_2 from the third and fourth
    // channels.
    for (int c = 0; c + 1 < names.size(); c += 2)
        inputs.add(Object()
                       .add("id", "stereo_" + juce::String(c / 2 + 1))
                       .add("name", names[c] + " / " + names[c + 1])
                       .add("type", "stereo"));
    return inputs;
}
} // namespace

// Returns the cached list, first building it again if it is empty or past its life. Emptiness
// doubles as the mark for "not built yet", so a build that finds nothing is repeated at the next
// call. The caller must hold cacheMutex, because the list and its time are replaced here as a
// pair.
juce::Array<juce::var> WebSocketController::cachedList(juce::Array<juce::var>& cache, juce::int64& storedMs,
                                                       juce::int64 lifeMs,
                                                       const std::function<juce::Array<juce::var>()>& build)
{
    // Read before the build, so the time spent building counts towards the list's age. If the
    // build throws, the old list and its old time both remain.
    const auto now = juce::Time::currentTimeMillis();
    if (cache.isEmpty() || !young(now - storedMs, lifeMs))
    {
        cache = build();
        storedMs = now;
    }
    return cache;
}

// A rebuild loads each available scene in turn. The mutex is held throughout, so a second caller
// waits and can then use the fresh list instead of loading the scenes again.
juce::Array<juce::var> WebSocketController::studioScenes()
{
    const std::lock_guard lock(cacheMutex);
    return cachedList(sceneListCache, sceneListCacheTimeMs, sceneListLifeMs, [] {
        juce::Array<juce::var> scenes;
        for (const auto& id : quelto::StudioScene::getAvailableScenes())
            scenes.add(sceneObject(id));
        return scenes;
    });
}

// Lists the players of the scene that is active at the time of the build. The cache doesn't record
// which scene that was, so after a change of scene it can serve the earlier players until it
// expires or is emptied.
juce::Array<juce::var> WebSocketController::players()
{
    const std::lock_guard lock(cacheMutex);
    return cachedList(playersCache, playersCacheTimeMs, playersLifeMs, [] {
        juce::Array<juce::var> list;
        for (const auto& player : quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId()).players)
            list.add(playerObject(player));
        return list;
    });
}

// The manager is checked before the caches, so without one the answer is empty even if a list was
// cached earlier. Ordinary and trashed jams have separate caches, so asking for one never replaces
// the other, but they share one lifetime.
juce::Array<juce::var> WebSocketController::jamList(bool inTrash)
{
    auto* manager = parts.sessionManager();
    if (manager == nullptr)
        return {};
    const std::lock_guard lock(cacheMutex);
    if (inTrash)
        return cachedList(trashJamListCache, trashJamListCacheTimeMs, jamListLifeMs,
                          [manager] { return manager->getTrashJamList(); });
    return cachedList(jamListCache, jamListCacheTimeMs, jamListLifeMs,
                      [manager] { return manager->getJamList(); });
}

// Returns the cached object itself and not a copy, so callers share it and must not change its
// properties. A refresh makes a new object, and whoever still holds the earlier one keeps it alive
// through the reference count.
juce::ReferenceCountedObjectPtr<juce::DynamicObject> WebSocketController::audioDeviceInfo()
{
    const std::lock_guard lock(cacheMutex);
    const auto now = juce::Time::currentTimeMillis();
    if (deviceInfoCache != nullptr && young(now - deviceInfoCacheTimeMs, deviceInfoLifeMs))
        return deviceInfoCache;
    // Only the standalone application has a device manager; its absence means that a host supplies
    // the rate and block size.
    deviceInfoCache = gStandaloneDeviceManager != nullptr
                          ? standaloneDeviceObject(*gStandaloneDeviceManager)
                          : hostedDeviceObject(parts.hostSampleRate(), parts.hostBlockSize());
    deviceInfoCacheTimeMs = now;
    return deviceInfoCache;
}

void WebSocketController::registerDataFetchCallbacks()
{
    auto& s = server;
    // The lambdas below capture this reference by reference, which binds them to the engine's
    // playback object and not to the local name, so they stay valid after this function returns.
    auto& playback = parts.engine.getPlayback();
    // Looked up at each use and not captured once, so that a closure sees the manager as it is at
    // that moment, null included.
    const auto sessionManager = [this] { return parts.sessionManager(); };

    // --- The riff history
    s.getRiffHistoryRevision = [this] { return static_cast<int>(parts.history.revision.load()); };
    // Without the written return type the lambda would return a copy of the whole vector.
    s.getRiffs = [this]() -> const std::vector<Riff>& { return parts.history.riffs; };
    // Visitors run while the history's spin lock is held. They must be short, since others spin
    // while they wait, and must not take the same lock again: a juce::SpinLock isn't re-entrant.
    s.withRiffs = [this](const std::function<void(const std::vector<Riff>&)>& visit) {
        const juce::SpinLock::ScopedLockType hold(parts.history.lock);
        visit(parts.history.riffs); // an empty visitor throws, and the lock is released on the way out
    };
    s.getRiffWaveformPeaks = [this](const juce::Uuid& id) { return parts.history.getWaveformPeaks(id); };
    s.getPlayingRiffId = [&playback] { return playback.getCurrentlyPlayingRiffId(); };

    // --- The mixer and its meters
    s.getLayerVolumes = [&playback] { return loadAll(playback.mixerVolumes); };
    s.getLayerVolumeTouched = [&playback] { return loadAll(playback.mixerVolumeTouched); };
    s.getLayerLocked = [&playback] { return loadAll(playback.mixerLocked); };
    s.getLayerMuted = [&playback] { return loadAll(playback.mixerMuted); };
    s.getLayerSoloed = [&playback] { return loadAll(playback.mixerSolo); };
    s.getLayerDucked = [&playback] { return loadAll(playback.mixerPump); };
    s.getLayerReversed = [&playback] { return loadAll(playback.mixerReversed); };
    // A level's position in the list is its layer's index, here and in the bass levels below.
    s.getLayerLevels = [&playback] {
        std::vector<float> levels;
        for (int i = 0; i < RiffPlaybackEngine::numMixerLayers; ++i)
            levels.push_back(playback.consumeLayerPeak(i));
        return levels;
    };
    s.getLayerBassLevels = [&playback] {
        std::vector<float> levels;
        for (int i = 0; i < RiffPlaybackEngine::numMixerLayers; ++i)
            levels.push_back(playback.consumeLayerBassPeak(i));
        return levels;
    };
    // The two meters are told apart by position alone: the bass first, the other second.
    s.getDuckMeters = [&playback] {
        return std::vector<float>{playback.kickDucker.bassDuckMeter.load(),
                                  playback.kickDucker.otherDuckMeter.load()};
    };

    // --- The loop performance effect and the mega effects' knobs
    auto& loopFx = parts.engine.getLoopFx();
    s.getPerfHighPass = [&loopFx] { return loopFx.highPass.load(); };
    s.getPerfLowPass = [&loopFx] { return loopFx.lowPass.load(); };
    s.getPerfReverse = [&loopFx] { return loopFx.reverse.load(); };
    s.getPerfRepeatDivision = [&loopFx] { return loopFx.repeatDivision.load(); };
    auto& slots = parts.engine.getMegaFx().slotParameters;
    // Reads the knobs of one slot in order. It does no range check, so callers must pass a slot
    // below numMegaSlots; touchedSlot and the loop in getAllSlotModParams both ensure that.
    const auto knobsOf = [&slots](size_t slot) {
        std::vector<float> knobs;
        for (const auto& knob : slots[slot].values)
            knobs.push_back(knob.load());
        return knobs;
    };
    // Both lists are empty while the last touch names no mega-effect slot.
    const auto touchedSlot = [this]() -> std::optional<int> {
        // Loaded once, so that the range check and the returned slot see the same pad even if
        // another is touched meanwhile. Negative pads fail the check and give no slot.
        const int pad = parts.state.lastTouchedPad.load();
        return pad >= 0 && pad < QueltoAudioState::numMegaSlots ? std::optional(pad) : std::nullopt;
    };
    s.getModKnobValues = [touchedSlot, knobsOf] {
        const auto slot = touchedSlot();
        return slot ? knobsOf(size_t(*slot)) : std::vector<float>{};
    };
    s.getModKnobLabels = [touchedSlot] {
        std::vector<std::string> labels;
        if (const auto slot = touchedSlot())
            for (const auto& label : quelto::dsp::knobLabelsForSlot(*slot))
                labels.push_back(label.toStdString());
        return labels;
    };
    // Covers each mega slot whether it was touched or not; the outer index is the slot and the
    // inner one the knob.
    s.getAllSlotModParams = [knobsOf] {
        std::vector<std::vector<float>> all;
        for (size_t slot = 0; slot < (size_t)QueltoAudioState::numMegaSlots; ++slot)
            all.push_back(knobsOf(slot));
        return all;
    };

    // --- Sections and history strips
    s.getActiveLengths = [sessionManager] {
        auto* manager = sessionManager();
        return manager != nullptr ? manager->getActiveLengths() : std::vector<float>{};
    };
    // Samples per bar of four beats at the current tempo, 0 before the engine is prepared.
    const auto samplesPerBar = [this] {
        const double rate = parts.engine.getSampleRate();
        auto* controller = parts.sessionController();
        // Without a session controller the bar is measured at 120 BPM, so strips can still be
        // drawn.
        const double bpm = controller != nullptr ? controller->getCurrentBpm() : defaultBpm;
        // At 48000 Hz and 120 BPM a beat lasts 0.5 s, which gives 48000 * 0.5 * 4 = 96000 samples.
        // The checks keep a tempo of 0 from dividing and make 0 the one value that means
        // "unknown".
        return rate > 0.0 && bpm > 0.0 ? rate * (60.0 / bpm) * 4.0 : 0.0;
    };
    s.getRetroWaveform = [this, samplesPerBar, sessionManager] {
        const auto lengths =
            sessionManager() != nullptr ? sessionManager()->getActiveLengths() : std::vector<float>{};
        const double bar = samplesPerBar();
        // A bar of 0 samples can't be cut into strips, so the answer is an empty list until both
        // the tempo grid and the section lengths are known.
        if (bar <= 0.0 || lengths.empty())
            return std::vector<std::vector<float>>{};
        return sectionStrips(parts.engine.getPlayerRetro(0), lengths, bar, playerStripBins);
    };
    s.getAllPlayerRetroWaveforms = [this, samplesPerBar, sessionManager] {
        const auto lengths =
            sessionManager() != nullptr ? sessionManager()->getActiveLengths() : std::vector<float>{};
        const double bar = samplesPerBar();
        std::vector<std::vector<std::vector<float>>> players;
        if (bar <= 0.0 || lengths.empty())
            return players;
        // Position p in the answer must remain player p, so an inactive slot isn't skipped: it
        // contributes one empty strip per length. With four lengths that is four empty vectors,
        // and its buffer isn't read.
        for (int p = 0; p < QueltoAudioState::numPlayers; ++p)
            players.push_back(
                parts.state.playerSlotActive[(size_t)p].load()
                    ? sectionStrips(parts.engine.getPlayerRetro(p), lengths, bar, overviewStripBins)
                    : std::vector<std::vector<float>>(lengths.size()));
        return players;
    };
    s.getDrumRetroWaveforms = [this, samplesPerBar, sessionManager] {
        const auto lengths =
            sessionManager() != nullptr ? sessionManager()->getActiveLengths() : std::vector<float>{};
        const double bar = samplesPerBar();
        // The kick is entry 0 and the main drums entry 1. Both entries exist from the start, so a
        // reader can index them even when the early return leaves them empty.
        std::vector<std::vector<std::vector<float>>> drums(2);
        if (bar <= 0.0 || lengths.empty())
            return drums;
        drums[0] = sectionStrips(parts.engine.getDrumKickRetro(), lengths, bar, overviewStripBins);
        drums[1] = sectionStrips(parts.engine.getDrumMainRetro(), lengths, bar, overviewStripBins);
        return drums;
    };

    // --- Devices, players, jams and scenes
    s.getAudioDeviceInfo = [this] { return audioDeviceInfo(); };
    s.getAvailableInputs = [] { return availableInputs(); };
    s.getPlayers = [this] { return players(); };
    s.getStudioScenes = [this] { return studioScenes(); };
    s.getActiveSceneId = [] { return quelto::StudioScene::getActiveSceneId(); };
    s.getJamList = [this] { return jamList(false); };
    s.getTrashJamList = [this] { return jamList(true); };
    s.getJamName = [sessionManager] {
        auto* manager = sessionManager();
        return manager != nullptr ? manager->getJamName() : juce::String();
    };
    s.getJamPath = [sessionManager] {
        auto* manager = sessionManager();
        return manager != nullptr ? manager->getJamPath() : juce::String();
    };
    s.getNetworkAddress = [this] {
        auto* controller = parts.sessionController();
        // The default port stands in only while there is no session controller to ask.
        const int port = controller != nullptr ? controller->getServerPort() : defaultServerPort;
        return juce::String(quelto::net::detectLanAddress()) + ":" + juce::String(port);
    };
    // Filled by position, so the order must match the fields of BuildAddresses. For the sound pack
    // only the fact that an address is configured is passed on, not the address itself.
    s.getBuildAddresses = [] {
        return BuildAddresses{quelto::SoundPackDownloader::configuredAddress().isNotEmpty(),
                              quelto::updater::canOpenReleasePage(), quelto::updater::canStartUpdate()};
    };

    // The one slot here that reports an event instead of fetching data: a player's connection is
    // passed on as a broadcast.
    s.onPlayerConnected = [this](int player) { server.broadcastPlayerJoined(player); };
}
