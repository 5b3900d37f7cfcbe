/*
 * Edits the players of the active scene and carries the changes that matter for sound into the
 * shared audio state. An edit runs as a function inside StudioScene::changeActiveScene and returns
 * false to refuse; the audio state is written only once the change is reported as made. Player ids
 * count from 1 while the audio arrays count from 0, and a scene may hold ids that have no audio
 * slot. applyScenePlayersToAudioState instead rebuilds all slots from the stored scene.
 */
#include "session/PlayerManager.h"

#include <algorithm>

using quelto::PlayerProfile;
using quelto::StudioScene;

namespace
{
constexpr int maxAudioPlayer = QueltoAudioState::numPlayers;
constexpr int inputsToTry = 8;
const char* const newPlayerColour = "#57DEE3";

// Guards each use of id - 1 as an array index.
bool hasAudioSlot(int id)
{
    return id >= 1 && id <= maxAudioPlayer;
}

// Returns whether another player holds a conflicting input. exceptId leaves out the player being
// edited, whose own inputs are about to be replaced; onlyOffered ignores held inputs that the
// current mode does not have.
bool clashesWithAny(const juce::String& input, const StudioScene& scene, std::optional<int> exceptId,
                    bool onlyOffered)
{
    for (auto& player : scene.players)
    {
        if (exceptId.has_value() && player.id == *exceptId)
            continue;
        for (auto& held : player.assignedInputs)
            if ((!onlyOffered || quelto::inputExistsInCurrentMode(held)) &&
                StudioScene::isInputConflict(input, held))
                return true;
    }
    return false;
}

// The pointer leads into the scene's vector, so it is void once a player is added or removed.
PlayerProfile* find(StudioScene& scene, int id)
{
    auto at = std::find_if(scene.players.begin(), scene.players.end(), [&](auto& p) { return p.id == id; });
    return at == scene.players.end() ? nullptr : &*at;
}

// The player of that id, or a new one appended with the defaults that the creating operation gives; null
// when the scene has no room for another.
PlayerProfile* findOrAppend(StudioScene& scene, int id, const juce::String& color,
                            const juce::String& name = {})
{
    // For an existing player the given colour and name are ignored.
    if (auto* player = find(scene, id))
        return player;
    if (!scene.hasRoomForPlayer(id))
        return nullptr;
    PlayerProfile player;
    player.id = id;
    player.name = name;
    player.color = color;
    player.assignedInputs = {quelto::defaultPlayerInputId()};
    scene.players.push_back(player);
    return &scene.players.back();
}

// Entries beyond maxInputs are dropped, and each one kept is shortened.
std::vector<juce::String> keptInputs(const std::vector<juce::String>& inputs)
{
    std::vector<juce::String> kept;
    for (size_t i = 0; i < inputs.size() && i < PlayerProfile::maxInputs; ++i)
        kept.push_back(PlayerProfile::shortened(inputs[i]));
    return kept;
}

// Tries stereo_1 to stereo_8 in a plugin, mono_1 to mono_8 otherwise. If mono_1 is held and
// nothing conflicts with mono_2, the result is mono_2. When all eight clash, the default input is
// returned without a clash check.
juce::String firstFreeInput(const StudioScene& scene)
{
    const juce::String prefix = quelto::runningAsPlugin() ? "stereo_" : "mono_";
    for (int n = 1; n <= inputsToTry; ++n)
        if (!clashesWithAny(prefix + juce::String(n), scene, std::nullopt, false))
            return prefix + juce::String(n);
    return quelto::defaultPlayerInputId();
}
} // namespace

PlayerManager::PlayerManager(QueltoAudioState& sharedState, PlayerSlots& playerStateController)
    : state(sharedState), slots(playerStateController)
{
}

// "#57DEE3" is gathered digit by digit into 0x57DEE3 and becomes 0xFF57DEE3. Characters that are
// not hexadecimal are skipped, text without digits gives 0xFF000000, and the top byte is FF
// whatever the text says.
uint32_t PlayerManager::colourOf(const juce::String& color)
{
    uint32_t value = 0;
    for (auto character : color.removeCharacters("#"))
        if (const int digit = juce::CharacterFunctions::getHexDigitValue(character); digit >= 0)
            value = (value << 4) | static_cast<uint32_t>(digit);
    return value | 0xFF000000u;
}

// The id must have passed hasAudioSlot. All slots are written, so nothing of an earlier, longer
// list remains. For {"disabled_mono_2"} the first slot gets the code of mono_2 with enabled false,
// and the others get none with enabled true.
void PlayerManager::writeInputs(QueltoAudioState& target, int id, const std::vector<juce::String>& inputs)
{
    const auto p = static_cast<size_t>(id - 1);
    for (size_t slot = 0; slot < QueltoAudioState::numInputSlots; ++slot)
    {
        if (slot >= inputs.size())
        {
            target.playerInputCodes[p][slot] = quelto::InputCode::none;
            target.playerInputEnabled[p][slot] = true;
            continue;
        }
        const bool disabled = inputs[slot].startsWith("disabled_");
        // The code is stored even for a disabled input; only the flag tells that it is off.
        target.playerInputCodes[p][slot] =
            quelto::InputCode::fromInputId(quelto::withoutDisabledPrefix(inputs[slot]));
        target.playerInputEnabled[p][slot] = !disabled;
    }
}

void PlayerManager::addPlayer(const juce::String& color, const juce::String& emoji)
{
    // Declared outside the function because the audio slot is set up from them afterwards.
    int id = 1;
    juce::String input;
    const bool saved = StudioScene::changeActiveScene([&](StudioScene& scene) {
        // Takes the lowest free id: with players 1, 2 and 4 the new one is 3, and the sort below
        // puts it before 4.
        while (find(scene, id) != nullptr)
            ++id;
        if (!scene.hasRoomForPlayer(id))
            return false;
        input = firstFreeInput(scene);
        PlayerProfile player;
        player.id = id;
        player.name = "Player " + juce::String(id);
        player.color = PlayerProfile::shortened(color);
        player.emoji = PlayerProfile::shortened(emoji);
        player.assignedInputs = {input};
        scene.players.push_back(player);
        std::stable_sort(scene.players.begin(), scene.players.end(),
                         [](auto& a, auto& b) { return a.id < b.id; });
        return true;
    });
    // A player whose id lies beyond the audio slots is still kept in the scene.
    if (!saved || !hasAudioSlot(id))
        return;
    // A slot without its buffer records nothing: it is prepared before it is marked active. The slot may
    // have been playing another player's inputs, which a block that finds it on must no longer hear.
    slots.preparePlayerSlot(id);
    writeInputs(state, id, {input});
    state.playerSlotActive[(size_t)id - 1] = true;
}

void PlayerManager::removePlayer(int id)
{
    const bool removed = StudioScene::changeActiveScene([&](StudioScene& scene) {
        return std::erase_if(scene.players, [&](auto& p) { return p.id == id; }) > 0;
    });
    // An unknown id changes nothing, so its slot is not reset.
    if (removed)
        slots.resetPlayer(id);
}

// Like the other update functions, this creates the player when the id is unknown, and does
// nothing when the scene has no room.
void PlayerManager::updatePlayerName(int id, const juce::String& name)
{
    StudioScene::changeActiveScene([&](StudioScene& scene) {
        auto* player = findOrAppend(scene, id, newPlayerColour);
        if (player != nullptr)
            player->name = PlayerProfile::shortened(name);
        return player != nullptr;
    });
}

void PlayerManager::updatePlayerEmoji(int id, const juce::String& emoji)
{
    StudioScene::changeActiveScene([&](StudioScene& scene) {
        // A player created here gets the profile's own colour and a numbered name, where the other
        // updates use newPlayerColour and leave the name empty.
        auto* player = findOrAppend(scene, id, PlayerProfile().color, "Player " + juce::String(id));
        if (player != nullptr)
            player->emoji = PlayerProfile::shortened(emoji);
        return player != nullptr;
    });
}

// Changes just the scene; the value is stored as given.
void PlayerManager::updatePlayerBeatsPerBar(int id, int beatsPerBar)
{
    StudioScene::changeActiveScene([&](StudioScene& scene) {
        auto* player = findOrAppend(scene, id, newPlayerColour);
        if (player != nullptr)
            player->beatsPerBar = beatsPerBar;
        return player != nullptr;
    });
}

void PlayerManager::updatePlayerNudgePct(int id, float nudgePct)
{
    StudioScene::changeActiveScene([&](StudioScene& scene) {
        auto* player = findOrAppend(scene, id, newPlayerColour);
        if (player != nullptr)
            player->nudgePct = nudgePct;
        return player != nullptr;
    });
}

// Replaces the player's whole list with one input. Unlike updatePlayerInputs, it also refuses an
// input that clashes with one the current mode does not offer.
void PlayerManager::updatePlayerInput(int id, const juce::String& inputId)
{
    const bool saved = StudioScene::changeActiveScene([&](StudioScene& scene) {
        if (clashesWithAny(inputId, scene, id, false))
            return false;
        auto* player = findOrAppend(scene, id, newPlayerColour);
        if (player != nullptr)
            player->assignedInputs = {PlayerProfile::shortened(inputId)};
        return player != nullptr;
    });
    if (!saved || !hasAudioSlot(id))
        return;
    const auto p = static_cast<size_t>(id - 1);
    state.playerInputCodes[p][0] = quelto::InputCode::fromInputId(inputId);
    // An input the player has just chosen is heard, even where the slot held one switched off before.
    state.playerInputEnabled[p][0] = !inputId.startsWith("disabled_");
    // Clears what a longer list may have left in the other slots.
    for (size_t slot = 1; slot < QueltoAudioState::numInputSlots; ++slot)
        state.playerInputCodes[p][slot] = quelto::InputCode::none;
}

// All or nothing: one clash with another player refuses the whole list. The requested inputs are
// not compared with each other.
void PlayerManager::updatePlayerInputs(int id, const std::vector<juce::String>& inputIds)
{
    const auto requested = keptInputs(inputIds);
    // An empty request falls back to the default input, which skips the clash check because the
    // loop below runs over the request alone.
    const auto inputs =
        requested.empty() ? std::vector<juce::String>{quelto::defaultPlayerInputId()} : requested;
    const bool saved = StudioScene::changeActiveScene([&](StudioScene& scene) {
        for (auto& input : requested)
            if (clashesWithAny(input, scene, id, true))
                return false;
        auto* player = findOrAppend(scene, id, newPlayerColour);
        if (player != nullptr)
            player->assignedInputs = inputs;
        return player != nullptr;
    });
    if (saved && hasAudioSlot(id))
        writeInputs(state, id, inputs);
}

void PlayerManager::applyScenePlayersToAudioState()
{
    const auto scene = StudioScene::load(StudioScene::getActiveSceneId());
    // These pointers lead into the local scene, which must stay alive and unchanged until the loop
    // below ends.
    std::array<const PlayerProfile*, maxAudioPlayer> wanted{};
    for (auto& player : scene.players)
        if (hasAudioSlot(player.id))
            wanted[(size_t)player.id - 1] = &player; // a later player of the same id wins

    for (int id = 1; id <= maxAudioPlayer; ++id)
    {
        const auto p = static_cast<size_t>(id - 1);
        const auto* player = wanted[p];
        if (player == nullptr)
        {
            // Only the flag is cleared; the slot's old input codes stay, so whoever turns it on
            // again must write the inputs first.
            state.playerSlotActive[p] = false;
            continue;
        }
        state.layerColors[p] = colourOf(player->color);
        writeInputs(state, id, player->assignedInputs);
        // A slot already active is not prepared again, yet its colour and inputs are still
        // refreshed.
        if (!state.playerSlotActive[p].load())
            slots.preparePlayerSlot(id);
        // Set last, so that a slot being turned on already has its colour, inputs and buffer.
        state.playerSlotActive[p] = true;
    }
}

// Keeps the first player's profile but gives it id 1: players 2 and 5 become one player 1 with the
// settings of 2. An empty scene gets a fresh player.
void PlayerManager::resetPlayersToOne()
{
    StudioScene::changeActiveScene([](StudioScene& scene) {
        if (scene.players.empty())
        {
            PlayerProfile player;
            player.id = 1;
            player.name = "Player 1";
            player.assignedInputs = {quelto::defaultPlayerInputId()};
            scene.players.push_back(player);
        }
        else
        {
            scene.players.resize(1);
            scene.players.front().id = 1;
        }
        return true;
    });
    // Reads the scene back, which also turns off the slots of the dropped players.
    applyScenePlayersToAudioState();
}
