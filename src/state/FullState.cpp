/*
 * Gathers the server's state topics into one JSON object and writes it as a single message.
 * buildStateJson adds the keys from top to bottom, and as the object keeps insertion order, the
 * sequence of its calls is the order a client receives. Values come from the atomics of the audio
 * state and from optional server getters, which are tested before they are called. The history
 * revision is shared with the delta pass, so a history sent by a non-full state is not repeated
 * there.
 */
#include "state/FullState.h"

#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "core/scene/StudioScene.h"
#include "server/ServerCallbacks.h"
#include "state/Json.h"
#include "state/PlayerSerializers.h"
#include "state/StatePayloads.h"

namespace quelto::state
{
namespace
{
using json::Object;

void addModKnobs(Object& data, const ServerCallbacks& server)
{
    if (server.getModKnobLabels && server.getModKnobValues)
    {
        juce::StringArray labels;
        for (const auto& label : server.getModKnobLabels())
            labels.add(juce::String::fromUTF8(label.c_str()));
        data.add("modKnobLabels", labels);
        data.add("modKnobValues", json::reals(server.getModKnobValues()));
    }
    if (server.getAllSlotModParams)
        data.add("allSlotModParams", json::nested(server.getAllSlotModParams()));
}

juce::var settingsWithDevice(const ServerCallbacks& server, const QueltoAudioState& state, bool full)
{
    auto settings = serializeSettings(server, state);
    // Only a full state gets the device info. The settings delta calls serializeSettings directly
    // and so never carries this key.
    if (full && server.getAudioDeviceInfo)
        settings.getDynamicObject()->setProperty("audioDeviceSettings",
                                                 juce::var(server.getAudioDeviceInfo().get()));
    return settings;
}

template <typename Getter>
void addIfFilled(Object& data, const char* key, const Getter& getter)
{
    // An unset getter leaves the key out altogether, while a set getter that returns an empty list
    // still writes its key.
    if (getter)
        data.add(key, getter());
}

void addSessionLists(Object& data, const ServerCallbacks& server)
{
    addIfFilled(data, "players", server.getPlayers);
    addIfFilled(data, "jams", server.getJamList);
    addIfFilled(data, "selectedJamId", server.getJamName);
    addIfFilled(data, "studioScenes", server.getStudioScenes);
    data.add("activeSceneId",
             server.getActiveSceneId ? server.getActiveSceneId() : quelto::StudioScene::getActiveSceneId());
    addIfFilled(data, "trashJams", server.getTrashJamList);
    addIfFilled(data, "availableInputs", server.getAvailableInputs);
    addIfFilled(data, "networkAddress", server.getNetworkAddress);
}

void addBuildAddresses(Object& data, const ServerCallbacks& server)
{
    if (!server.getBuildAddresses)
        return;
    const auto addresses = server.getBuildAddresses();
    data.add("addresses", Object()
                              .add("soundPack", addresses.soundPack)
                              .add("releasePage", addresses.releasePage)
                              .add("update", addresses.update));
}

// With `full` the revision is neither tested nor stored, so answering one client does not mark the
// history as published for the others. With 4 stored and 5 current, a full state sends the history
// and leaves the 4, and the delta pass still emits it.
void addRiffHistory(Object& data, const ServerCallbacks& server, std::atomic<int>& lastHistoryRevision,
                    bool full, bool omitPeaks)
{
    if (!server.getRiffs || !server.withRiffs)
        return;
    if (!full)
    {
        // Read before the riffs are visited. If the history changes in between, the stored
        // revision is the older one and the history is sent once more instead of being missed.
        const int revision = riffHistoryRevision(server);
        if (revision == lastHistoryRevision.load(std::memory_order_acquire))
            return;
        lastHistoryRevision.store(revision, std::memory_order_release);
    }
    server.withRiffs([&](const std::vector<Riff>& riffs) {
        data.add("riffHistory", buildRiffHistory(riffs, !omitPeaks));
        // Counts the whole history, whereas `riffHistory` is cut to maxRiffSummaries entries, so
        // the total can be larger than that array.
        data.add("riffHistoryTotal", static_cast<int>(riffs.size()));
    });
}
} // namespace

int riffHistoryRevision(const ServerCallbacks& server)
{
    return server.getRiffHistoryRevision ? server.getRiffHistoryRevision() : 0;
}

std::string buildStateJson(const ServerCallbacks& server, const ServerValues& values,
                           const QueltoAudioState& state, std::atomic<int>& lastHistoryRevision, bool full,
                           bool omitPeaks, uint32_t nowMs)
{
    Object data;
    data.add("meta", buildMeta(state, false))
        .add("transport", buildTransport(server, state))
        .add("activeMode", buildActiveMode(state))
        .add("fxOwner", buildFxOwner(state))
        .add("fxLock", buildFxLock(state, nowMs));
    addModKnobs(data, server);
    data.add("activeFX", buildActiveFx(server, state))
        .add("pitchOffset", static_cast<double>(state.pitchOffset.load()))
        .add("inputs", buildPlayerInputs(state, 0))
        .add("allPlayerInputs", buildAllPlayerInputs(state))
        .add("micFx", serializePlayerMicFx(state, 0))
        .add("allPlayerMicFx", buildAllPlayerMicFx(state))
        .add("allDrumFx", buildAllDrumFx(state))
        .add("settings", settingsWithDevice(server, state, full))
        .add("drums", buildDrums(state, true))
        .add("multisampler", buildMultisamplerTopic(state))
        .add("soundPack", buildSoundPack(state))
        .add("ducking", Object().add("params", buildDuckParams(state)))
        .add("arp", buildArp(state));
    addSessionLists(data, server);
    data.add("usbAddress", values.usbAddress)
        .add("usbUnauthorized", values.usbUnauthorized)
        .add("slots", buildSlots(MixerView::read(server), state))
        .add("performance", buildPerformance(PerformanceView::read(server)));
    addRiffHistory(data, server, lastHistoryRevision, full, omitPeaks);
    // This visits the history a second time, so the selection may be newer than the `riffHistory`
    // above. A null id leaves `selectedRiffId` out, but `contentMask` is written in either case.
    const auto selection = Selection::read(server);
    if (!selection.id.isNull())
        data.add("selectedRiffId", quelto::riffIdToText(selection.id));
    data.add("contentMask", selection.contentMask)
        .add("playerSelectedLayers", buildPlayerSelectedLayers(state))
        .add("reverbAlgorithm", state.masterReverbAlgorithm.load())
        .add("layerColors", buildLayerColors(state))
        .add("system", Object());
    addBuildAddresses(data, server);
    // The text is written after the visitors have returned, so the formatting does not hold the
    // history's lock.
    return json::message("STATE_FULL", data);
}
} // namespace quelto::state
