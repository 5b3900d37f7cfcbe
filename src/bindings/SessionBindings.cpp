/*
 * Fills the server's slots for riffs, jams, scenes and players with lambdas that turn client
 * commands into calls on the session controller and session manager. Arguments are checked and
 * converted on the calling thread, then the work is posted to the message thread; the export
 * folder, external link and update slots run at once instead. A posted step looks up its
 * controller or manager when it runs and copes with a null one. Where a step changes cached data,
 * it drops the caches after the change and before the forced broadcast, so that the pass reads
 * fresh lists.
 */
#include "bindings/Values.h"
#include "bindings/WebSocketController.h"
#include "core/Files.h"
#include "session/export/RiffExporter.h"

#include "capture/SessionController.h"
#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "core/scene/StudioScene.h"
#include "DSP/FXController.h"
#include "platform/Spawn.h"
#include "server/Updater.h"
#include "server/WebSocketServer.h"
#include "session/SceneState.h"
#include "session/SessionManager.h"

using namespace quelto::bindings;

namespace
{
constexpr int minBeatsPerBar = 5;
constexpr int maxBeatsPerBar = 15;
constexpr float maxNudgePct = 3.0f;
// Players 1 to 8 own layers 0 to 7; a higher number gets no layer colour.
constexpr int layerColourPlayers = 8;
constexpr uint32_t opaque = 0xFF000000u;

// Client strings hold UTF-8 bytes, so names and emoji beyond ASCII need this explicit decoding.
// Reading stops at the first zero byte.
juce::String text(const std::string& utf8)
{
    return juce::String::fromUTF8(utf8.c_str());
}

// Commands that name no player carry -1; they change nobody.
bool namesPlayer(int player) noexcept
{
    // firstPlayer is 1, so 0 is refused as well as -1. There is no upper bound here: a large
    // number passes and is left to the code behind the slot.
    return player >= firstPlayer;
}

// The hexadecimal digits of a colour text, in order, with everything else skipped.
uint32_t colourWord(const juce::String& colour)
{
    // "#ff8000" skips the '#', gathers 0x00FF8000 and returns 0xFFFF8000. With more than eight
    // digits the earliest are shifted out, and a text without digits gives opaque black.
    uint32_t value = 0;
    for (auto c : colour)
        if (const int digit = juce::CharacterFunctions::getHexDigitValue(c); digit >= 0)
            value = (value << 4) | (uint32_t)digit;
    // The top byte is forced to FF, so an alpha given in the text has no effect.
    return value | opaque;
}

// Only the exports folder and what lies below it are shown, after resolving links; the folder opens through
// an argument list, never a shell.
void revealExportFolder(const juce::String& path)
{
    // An empty or relative path stops here, before a juce::File is built from it, since that class
    // expects absolute paths.
    if (!juce::File::isAbsolutePath(path) || path.containsAnyOf("\r\n"))
        return;
    const juce::File target(path);
    // A path to a file selects the folder that holds it, so the file itself is never opened.
    const auto folder = target.isDirectory() ? target : target.getParentDirectory();
    if (!target.exists() || !quelto::util::isInside(folder, RiffExporter::exportFolder()))
        return;
    quelto::platform::openWithDefaultApplication(folder.getFullPathName());
}
} // namespace

void WebSocketController::registerSessionCallbacks()
{
    auto& s = server;
    // The lookup happens at each call, not at registration, so a step sees the controller that
    // exists when it runs, or null.
    const auto sessionController = [this] { return parts.sessionController(); };
    const auto forced = [this] { server.forceBroadcast(); };
    // Runs `step` with the session manager in a later turn, then (unless it says otherwise) forces a pass.
    const auto withSession = [this](std::function<bool(SessionManager&)> step) {
        // The step is held by value because the slot has returned by the time it runs.
        post([this, step] {
            auto* manager = parts.sessionManager();
            // The && keeps the step from running on a null manager; in that case nothing is
            // announced either.
            const bool announce = manager != nullptr && step(*manager);
            // Dropped even when the step reports no change, and before the broadcast, which would
            // otherwise be able to serve the old lists.
            invalidateJamLists();
            if (announce)
                server.forceBroadcast();
        });
    };

    // --- Riffs and sections
    s.onNewRiff = [this, sessionController, forced](int) {
        // The pass is forced even when there is no controller; the same holds for loading and
        // deleting a riff.
        post([sessionController, forced] {
            if (auto* controller = sessionController())
                controller->createNewBlankRiff();
            forced();
        });
    };
    s.onLoadRiff = [this, sessionController, forced](const std::string& id) {
        // The id is captured by value: the reference is only good until the slot returns.
        post([sessionController, forced, id] {
            if (auto* controller = sessionController())
                controller->loadRiff(juce::Uuid(text(id)));
            forced();
        });
    };
    s.onDeleteRiff = [this, sessionController, forced](const std::string& id) {
        post([sessionController, forced, id] {
            if (auto* controller = sessionController())
                controller->deleteRiff(juce::Uuid(text(id)));
            forced();
        });
    };
    s.onTriggerSection = [this, sessionController, forced](float bars, int player, uint64_t anchor,
                                                           double stamp) {
        // Both tests are needed: NaN is not <= 0, so the second alone would let it through, and
        // the first alone would accept zero and negative lengths.
        if (!usable(bars) || bars <= 0.0f)
            return;
        post([this, sessionController, forced, bars, player, anchor, stamp] {
            // The mixer view is fetched inside the posted step, so it shows the mixer as it is
            // then, while anchor and stamp keep the values that came with the command.
            if (auto* controller = sessionController())
                controller->triggerSection(bars, player, anchor, stamp, parts.captureMixerView());
            forced();
        });
    };
    s.onOpenExportFolder = [](const std::string& path) { revealExportFolder(text(path)); };
    s.onOpenExternalUrl = [](const std::string& url) { quelto::updater::openExternalUrl(url); };
    s.onTriggerUpdate = [](const std::string& url) {
        // The helper is launched with the url only when the first call reports that it did not
        // take the update on.
        if (!quelto::updater::triggerStandaloneUpdateIfRegistered())
            quelto::updater::launchStandaloneUpdateHelper(url);
    };

    // --- Jams
    s.onCreateJam = [this](const std::string& name, const std::string& emoji) {
        post([this, name = text(name), emoji = text(emoji)] { createJam(name, emoji); });
    };
    s.onLoadJam = [this](const std::string& name) { post([this, name = text(name)] { loadJam(name); }); };
    s.onRenameJam = [withSession](const std::string& jamId, const std::string& name) {
        withSession([jamId = text(jamId), name = text(name)](SessionManager& manager) {
            manager.renameJam(jamId, name);
            return true;
        });
    };
    s.onUpdateJamEmoji = [withSession](const std::string& jamId, const std::string& emoji) {
        withSession([jamId = text(jamId), emoji = text(emoji)](SessionManager& manager) {
            // Its result decides on the forced pass, unlike the rename, trash and restore steps,
            // which return true whatever happened.
            return manager.updateJamEmoji(jamId, emoji);
        });
    };
    s.onTrashJam = [withSession](const std::string& jamId) {
        withSession([jamId = text(jamId)](SessionManager& manager) {
            manager.trashJam(jamId);
            return true;
        });
    };
    s.onRestoreJam = [withSession](const std::string& jamId) {
        withSession([jamId = text(jamId)](SessionManager& manager) {
            manager.restoreJam(jamId);
            return true;
        });
    };
    s.onLeaveJam = [this, sessionController, forced] {
        post([sessionController, forced] {
            // Only setJamActive is called here. If the manager still names this jam, loading it
            // again takes the short path in loadJam, which just sets it active.
            if (auto* controller = sessionController())
                controller->setJamActive(false);
            forced();
        });
    };

    // --- Scenes
    s.onLoadScene = [this, withSession](const std::string& id) {
        withSession([this, id = text(id)](SessionManager& manager) {
            loadScene(manager, id);
            // The scene's player list changes along with the active scene, so both caches go,
            // ahead of the pass that withSession forces.
            invalidateSceneList();
            invalidatePlayers();
            return true;
        });
    };
    s.onSaveScene = [this, withSession](const std::string& name) {
        withSession([this, name = text(name)](SessionManager& manager) {
            manager.saveScene(name);
            invalidateSceneList();
            invalidatePlayers();
            return true;
        });
    };
    s.onDeleteScene = [this, withSession](const std::string& id) {
        withSession([this, id = text(id)](SessionManager& manager) {
            manager.deleteScene(id);
            invalidateSceneList();
            invalidatePlayers();
            return true;
        });
    };

    // --- Players: every edit ends with a fresh player list and a forced pass.
    const auto playerEdit = [this, sessionController](bool syncJam,
                                                      std::function<void(SessionController&)> edit) {
        // Shared path of the player edits: edit, optional jam sync, cache drop, broadcast. Without
        // a controller the edit is skipped, but the later steps still run.
        post([this, sessionController, syncJam, edit] {
            if (auto* controller = sessionController())
                edit(*controller);
            // The sync comes after the edit so that it works on the edited players. Callers pass
            // false for the reset, the beats per bar and the nudge.
            if (auto* manager = parts.sessionManager(); manager != nullptr && syncJam)
                manager->syncJamPlayers();
            // Dropping the caches before the edit would let a getter on another thread refill them
            // with the old players.
            invalidatePlayers();
            invalidateJamLists();
            server.forceBroadcast();
        });
    };
    s.onAddPlayer = [playerEdit](const std::string& colour, const std::string& emoji) {
        playerEdit(true,
                   [colour = text(colour), emoji = text(emoji)](auto& c) { c.addPlayer(colour, emoji); });
    };
    s.onRemovePlayer = [playerEdit](int player) {
        // A command that names no player ends here without a post or a broadcast.
        if (namesPlayer(player))
            playerEdit(true, [player](auto& c) { c.removePlayer(player); });
    };
    s.onUpdatePlayerColor = [this](int player, const std::string& colour) {
        // Colours do not go through playerEdit, because updatePlayerColour edits the active scene
        // itself and may add a missing player.
        if (namesPlayer(player))
            post([this, player, colour = text(colour)] { updatePlayerColour(player, colour); });
    };
    s.onUpdatePlayerEmoji = [playerEdit](int player, const std::string& emoji) {
        if (namesPlayer(player))
            playerEdit(true, [player, emoji = text(emoji)](auto& c) { c.updatePlayerEmoji(player, emoji); });
    };
    s.onUpdatePlayerName = [playerEdit](int player, const std::string& name) {
        if (namesPlayer(player))
            playerEdit(true, [player, name = text(name)](auto& c) { c.updatePlayerName(player, name); });
    };
    s.onUpdatePlayerInput = [playerEdit](int player, const std::string& input) {
        if (namesPlayer(player))
            playerEdit(true, [player, input = text(input)](auto& c) { c.updatePlayerInput(player, input); });
    };
    s.onUpdatePlayerInputs = [playerEdit](int player, const std::vector<std::string>& inputs) {
        if (!namesPlayer(player))
            return;
        // Converted into an own list now, since the client's vector may be gone when the step
        // runs.
        std::vector<juce::String> ids;
        for (const auto& input : inputs)
            ids.push_back(text(input));
        playerEdit(true, [player, ids](auto& c) { c.updatePlayerInputs(player, ids); });
    };
    s.onResetPlayers = [playerEdit] { playerEdit(false, [](auto& c) { c.resetPlayersToOne(); }); };
    s.onSetBeatsPerBar = [playerEdit](int player, int beats) {
        // Out-of-range counts are pulled to the nearest bound, not refused: 4 becomes 5 and 20
        // becomes 15.
        const int kept = clampTo(beats, minBeatsPerBar, maxBeatsPerBar);
        if (namesPlayer(player))
            playerEdit(false, [player, kept](auto& c) { c.updatePlayerBeatsPerBar(player, kept); });
    };
    s.onSetNudge = [playerEdit](int player, float nudge) {
        // Finiteness must be tested before the clamp, because NaN fails both of its comparisons
        // and would come out unchanged.
        if (!namesPlayer(player) || !usable(nudge))
            return;
        // A nudge of 5.0 is kept as 3.0, and -4.5 as -3.0.
        const float kept = clampTo(nudge, -maxNudgePct, maxNudgePct);
        playerEdit(false, [player, kept](auto& c) { c.updatePlayerNudgePct(player, kept); });
    };
}

void WebSocketController::createJam(const juce::String& name, const juce::String& emoji)
{
    auto* manager = parts.sessionManager();
    if (manager == nullptr || !manager->createJam(name, emoji))
        return; // taken or impossible: nothing changes and nothing is announced
    // The jam must exist before it is named as the open one, and it must be open before the
    // players are synced to it.
    manager->setJamName(name);
    manager->syncJamPlayers();
    invalidateJamLists();
    auto* controller = parts.sessionController();
    if (controller != nullptr)
        controller->setJamActive(name.isNotEmpty());
    quelto::dsp::FXController(parts.state).resetAllPlayerFxActiveState();
    if (controller != nullptr)
        controller->resetEnvironment(true);
    // The metadata is read within this turn, so the history is filled before audio loading is
    // scheduled from it. loadJam does the same pair of steps with an asynchronous read.
    manager->loadManifestMetadata(parts.history);
    manager->scheduleAudioLoading(parts.history, juce::Uuid::null());
    server.forceBroadcast();
}

void WebSocketController::loadJam(const juce::String& name)
{
    auto* manager = parts.sessionManager();
    auto* controller = parts.sessionController();
    if (manager == nullptr)
        return;
    // Choosing the jam that is already open reloads nothing: players, effects and history stay,
    // and the jam is only made active again. An empty name matches when no jam is named, and then
    // activates nothing.
    if (manager->getJamName() == name)
    {
        if (controller != nullptr && name.isNotEmpty())
            controller->setJamActive(true);
        server.forceBroadcast();
        return;
    }
    // An unknown or refused name leaves the open jam, its riffs and its players as they are.
    if (!manager->jamExists(name) || !manager->setJamName(name))
        return;
    manager->loadJamPlayers(name);
    if (controller != nullptr)
    {
        // Applies the players that loadJamPlayers has just read, so it cannot come before that
        // call.
        controller->applyScenePlayersToAudioState();
        controller->setJamActive(name.isNotEmpty());
    }
    quelto::dsp::FXController(parts.state).loadAllPlayerFxParams();
    if (controller != nullptr)
        controller->resetEnvironment(false);
    // The rest waits for the manifest and runs in the callback. The name is captured by value for
    // the check there.
    manager->loadManifestMetadataAsync(parts.history, [this, name] {
        auto* sessionManager = parts.sessionManager();
        // If A is chosen and then B before A's manifest arrives, A's callback finds B as the open
        // jam and stops, so it neither schedules audio nor loads a riff.
        if (sessionManager == nullptr || sessionManager->getJamName() != name)
            return; // another jam was opened meanwhile
        sessionManager->scheduleAudioLoading(parts.history, juce::Uuid::null());
        juce::Uuid newest = juce::Uuid::null();
        {
            const juce::SpinLock::ScopedLockType hold(parts.history.lock);
            // back() on an empty vector is undefined, so a jam without riffs leaves the null id,
            // and the load below is skipped.
            if (!parts.history.riffs.empty())
                newest = parts.history.riffs.back().id;
        }
        // Loading may take the history's lock itself, so the id is copied out first.
        if (auto* sessionController = parts.sessionController();
            sessionController != nullptr && !newest.isNull())
            sessionController->loadRiff(newest);
        invalidatePlayers();
        server.forceBroadcast();
    });
}

// The scene becomes the active one and gives its section lengths; its other settings and its players stay
// where they are until the instrument next starts, so nothing that plays changes under the band. The scene
// left behind first keeps the settings changed while it was active, and the loaded one takes the changes
// made from here on.
void WebSocketController::loadScene(SessionManager& manager, const juce::String& id)
{
    // Tested before anything is written, so a missing scene file leaves both the active scene and
    // the noted settings alone.
    if (!quelto::StudioScene::sceneFile(id).existsAsFile())
        return manager.loadScene(id); // logs it, and changes nothing
    // This must run before manager.loadScene: it edits whichever scene is active, and after the
    // load the old scene's changes would land in the new one.
    quelto::StudioScene::changeActiveScene([&](quelto::StudioScene& scene) {
        quelto::scene_state::writeChangedSettings(parts.state, manager.getSettingsTaken(), scene,
                                                  parts.runsInHost);
        return true;
    });
    manager.loadScene(id);
    // Sets a new baseline for the next write-back. Without it, changes made under the previous
    // scene would count as changes to the loaded one.
    manager.noteSettingsTaken(quelto::scene_state::settingsOf(parts.state, parts.runsInHost));
}

void WebSocketController::updatePlayerColour(int player, const juce::String& colour)
{
    quelto::StudioScene::changeActiveScene([&](quelto::StudioScene& scene) {
        auto& players = scene.players;
        // Players are matched by id, not by their place in the list.
        if (auto found =
                std::find_if(players.begin(), players.end(), [&](auto& p) { return p.id == player; });
            found != players.end())
        {
            found->color = quelto::PlayerProfile::shortened(colour);
            return true;
        }
        // With no room the scene stays unchanged, yet the steps after this edit, including the
        // layer colour, still run.
        if (!scene.hasRoomForPlayer(player))
            return false;
        // A colour for an unknown player creates that player: number 4 becomes "Player 4" with
        // input mono_1, eight beats per bar and no nudge.
        quelto::PlayerProfile added;
        added.id = player;
        added.name = "Player " + juce::String(player);
        added.color = quelto::PlayerProfile::shortened(colour);
        added.emoji = {};
        added.assignedInputs = {"mono_1"};
        added.beatsPerBar = 8;
        added.nudgePct = 0.0f;
        players.push_back(added);
        return true;
    });
    if (auto* manager = parts.sessionManager())
        manager->syncJamPlayers();
    invalidatePlayers();
    invalidateJamLists();
    // Player 3 colours layer 2. The slot has already refused numbers below 1, so the index cannot
    // be negative. The layer takes the full colour text, while the scene stores the shortened one.
    if (auto* controller = parts.sessionController(); controller != nullptr && player <= layerColourPlayers)
        controller->setLayerColor(player - 1, colourWord(colour));
    server.forceBroadcast();
}
