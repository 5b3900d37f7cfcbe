/*
 * Checks the JSON of the full state, of the mic effect and settings serializers, and of the
 * telemetry message. Tests set plain values in QueltoAudioState or behind the ServerCallbacks
 * getters, build the text, parse it back and compare keys and values. An unbound getter makes its
 * key disappear or fall back to a default, so what a test can expect depends on whether it calls
 * backing.fill first. Time is passed in as a number, which lets the effect lock be tested at exact
 * moments.
 */
#include "state/FullState.h"
#include "state/PlayerSerializers.h"
#include "state/Telemetry.h"

#include "PublishedState.h"

#include <gtest/gtest.h>

using namespace quelto::test;

namespace
{
constexpr uint32_t now = 100000;

// The getters start unbound; a test that needs them calls backing.fill(slots). lastRevision lives
// for the whole test, so one build with full = false affects what the next one includes.
struct FullStateFixture : ::testing::Test
{
    QueltoAudioState state;
    ServerCallbacks slots;
    Backing backing;
    std::atomic<int> lastRevision{-1};

    juce::var build(bool full = true, bool omitPeaks = false)
    {
        return parse(
            quelto::state::buildStateJson(slots, {}, state, lastRevision, full, omitPeaks, now))["data"];
    }
};

// Expects a JSON object: getDynamicObject returns null for anything else and is not checked here.
// Keys come back in the order they were set, which the exact key lists below rely on.
juce::StringArray keysOf(const juce::var& object)
{
    juce::StringArray keys;
    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add(property.name.toString());
    return keys;
}
} // namespace

TEST_F(FullStateFixture, WithoutBindingsTheStateHoldsItsFixedPartsAndDefaults)
{
    const auto data = build();
    EXPECT_EQ(
        keysOf(data).joinIntoString(","),
        "meta,transport,activeMode,fxOwner,fxLock,activeFX,pitchOffset,inputs,allPlayerInputs,micFx,"
        "allPlayerMicFx,allDrumFx,settings,drums,multisampler,soundPack,ducking,arp,activeSceneId,usbAddress,"
        "usbUnauthorized,slots,performance,contentMask,playerSelectedLayers,reverbAlgorithm,layerColors,"
        "system");
    EXPECT_EQ((double)data["transport"]["loopLengthBars"], 4.0);
    EXPECT_FALSE((bool)data["activeFX"]["isActive"]);
    // With getActiveLengths unbound this key is left out, while loopLengthBars above falls back to
    // 4.
    EXPECT_FALSE(data["settings"].hasProperty("activeLengths"));
    EXPECT_EQ(keysOf(data["settings"])[0], "eightChannelMode");
    ASSERT_EQ(data["slots"].size(), 8);
    EXPECT_EQ((double)data["slots"][7]["volume"], 1.0);
    EXPECT_FALSE((bool)data["slots"][7]["muted"]);
    EXPECT_EQ((int)data["contentMask"], 0);
    EXPECT_EQ(data["layerColors"].size(), 8);
    EXPECT_EQ(data["settings"]["themeColor"].toString(), "#57DEE3");
}

TEST_F(FullStateFixture, RiffHistoryCarriesTheNewestTwentyOldestFirstAndOnlyWhenItMoved)
{
    backing.fill(slots);
    std::vector<juce::Uuid> ids;
    // 25 riffs against a limit of 20 leave out the five oldest, ids[0] to ids[4], so the list runs
    // from ids[5] to ids[24] while the total still says 25.
    for (int i = 0; i < 25; ++i)
        ids.push_back(backing.history.addRiff(riffWithSlots(1))->id);

    const auto full = build(true);
    ASSERT_EQ(full["riffHistory"].size(), 20);
    EXPECT_EQ(full["riffHistory"][0]["id"].toString(), ids[5].toString());
    EXPECT_EQ(full["riffHistory"][19]["id"].toString(), ids[24].toString());
    EXPECT_EQ((int)full["riffHistoryTotal"], 25);
    EXPECT_EQ(lastRevision.load(), -1) << "a full state for one client publishes nothing";

    // lastRevision is still -1, so this build sees a new revision, includes the history and stores
    // the revision; the next one finds it equal and leaves out both keys.
    EXPECT_TRUE(build(false).hasProperty("riffHistory"));
    const auto again = build(false);
    EXPECT_FALSE(again.hasProperty("riffHistory"));
    EXPECT_FALSE(again.hasProperty("riffHistoryTotal"));

    const auto noPeaks = build(true, true);
    EXPECT_FALSE(noPeaks["riffHistory"][0].hasProperty("waveformPeaks"));
    EXPECT_TRUE(full["riffHistory"][0].hasProperty("waveformPeaks"));

    backing.history.clear();
    const auto empty = build(true);
    EXPECT_EQ(empty["riffHistory"].size(), 0);
    EXPECT_EQ((int)empty["riffHistoryTotal"], 0);
}

TEST_F(FullStateFixture, PlayingRiffGivesItsIdAndTheMaskOfSlotsHoldingAudio)
{
    backing.fill(slots);
    // 0b1011 gives audio to slots 0, 1 and 3, so the mask is 1 + 2 + 8 = 11.
    const auto id = backing.history.addRiff(riffWithSlots(0b1011))->id;
    EXPECT_FALSE(build().hasProperty("selectedRiffId"));
    backing.playing = id;
    const auto data = build();
    EXPECT_EQ(data["selectedRiffId"].toString(), id.toString());
    EXPECT_EQ((int)data["contentMask"], 11);
    // The default constructor makes a random id, unlike Uuid::null(), so this stands for a playing
    // riff that cannot be found.
    backing.playing = juce::Uuid(); // not in the history
    EXPECT_EQ((int)build()["contentMask"], 0);
}

TEST_F(FullStateFixture, BuildAddressesTellClientsWhichDownloadsAndPagesExist)
{
    EXPECT_FALSE(build().hasProperty("addresses"));
    slots.getBuildAddresses = [] { return BuildAddresses{true, false, true}; };
    const auto addresses = build()["addresses"];
    EXPECT_TRUE((bool)addresses["soundPack"]);
    EXPECT_FALSE((bool)addresses["releasePage"]);
    EXPECT_TRUE((bool)addresses["update"]);
}

TEST_F(FullStateFixture, ValuesFromOutsideTheRangePublishWithinIt)
{
    backing.fill(slots);
    struct Case
    {
        int status;
        const char* name;
    };
    // -3 falls back to idle and 7 to error; 1 shows that a status in range keeps its own name.
    for (auto [status, name] : {Case{-3, "idle"}, Case{1, "downloading"}, Case{7, "error"}})
    {
        state.soundPackStatus = status;
        EXPECT_EQ(build()["soundPack"]["status"].toString(), name) << status;
    }
    backing.lengths = {8.0f, 4.0f, 2.0f};
    EXPECT_EQ((double)build()["transport"]["loopLengthBars"], 8.0);
    backing.lengths.clear();
    EXPECT_EQ((double)build()["transport"]["loopLengthBars"], 4.0);

    // An expired lock keeps naming its owner and only `active` turns false. The expiry lies 1 ms
    // before now, then 3000 ms after it.
    state.fxLockOwner = 2;
    state.fxLockExpiryMs = now - 1;
    EXPECT_EQ((int)build()["fxLock"]["owner"], 2);
    EXPECT_FALSE((bool)build()["fxLock"]["active"]);
    state.fxLockExpiryMs = now + 3000;
    EXPECT_TRUE((bool)build()["fxLock"]["active"]);
}

TEST(PlayerSerializers, ReverbPublishesTheSetOfItsCurrentAlgorithm)
{
    QueltoAudioState state;
    // The values go into set 2 alone, so reading them back shows that `algorithm` picks the set.
    state.reverb[1].params[2].size = 0.25f;
    state.reverb[1].params[2].width = 0.5f;
    state.reverb[1].algorithm = 2;
    const auto reverb = quelto::state::serializePlayerMicFx(state, 1)["reverb"];
    EXPECT_EQ((double)reverb["size"], 0.25);
    EXPECT_EQ((double)reverb["width"], 0.5);
    EXPECT_EQ((int)reverb["algorithm"], 2);
    state.reverb[1].algorithm = 9; // out of range: the last set, never past the record
    EXPECT_EQ((int)quelto::state::serializePlayerMicFx(state, 1)["reverb"]["algorithm"], 2);
}

TEST(PlayerSerializers, SettingsFingerprintSeesAlphaAndLengthOrder)
{
    QueltoAudioState state;
    ServerCallbacks slots;
    const auto before = quelto::state::settingsFingerprint(slots, state);
    // The text shows only the lower three bytes, so both alphas read #57DEE3. The fingerprint must
    // cover the whole number, or a change of alpha would go unnoticed.
    state.themeColor = 0x0057DEE3; // the same colour text, another alpha
    EXPECT_EQ(quelto::state::serializeSettings(slots, state)["themeColor"].toString(), "#57DEE3");
    EXPECT_NE(quelto::state::settingsFingerprint(slots, state), before);

    std::vector<float> lengths{8.0f, 2.0f};
    slots.getActiveLengths = [&] { return lengths; };
    const auto ordered = quelto::state::settingsFingerprint(slots, state);
    lengths = {2.0f, 8.0f};
    EXPECT_NE(quelto::state::settingsFingerprint(slots, state), ordered);
}

TEST(Telemetry, MetersOfInactivePlayersAreSilentAndLayerLevelsAreNumberedFromOne)
{
    QueltoAudioState state;
    ServerCallbacks slots;
    for (int p = 0; p < 6; ++p)
        state.inputLevels[p][0] = 0.5f;
    state.playerSlotActive[0] = false;
    state.playerSlotActive[1] = true;

    auto message = parse(quelto::state::buildTelemetryJson(slots, state));
    EXPECT_EQ(keysOf(message).joinIntoString(","),
              "type,inputs,allPlayerInputs,allPlayerInputsBass,master,masterBass,riffs,playhead");
    EXPECT_EQ((double)message["inputs"][0], 0.5) << "player 1's own meters show whether or not it is active";
    EXPECT_EQ((double)message["allPlayerInputs"][0][0], 0.0);
    EXPECT_EQ((double)message["allPlayerInputs"][1][0], 0.5);
    EXPECT_EQ((double)message["allPlayerInputs"][5][0], 0.0);
    EXPECT_EQ(keysOf(message["riffs"]).size(), 0);

    // One value for two meters: bass takes it and other must read 0 instead of reaching past the
    // end, as it must once the list is emptied.
    std::vector<float> meters{0.25f};
    slots.getDuckMeters = [&] { return meters; };
    slots.getLayerLevels = [] { return std::vector<float>(8, 0.1f); };
    slots.getLayerBassLevels = [] { return std::vector<float>(8, 0.2f); };
    message = parse(quelto::state::buildTelemetryJson(slots, state));
    EXPECT_EQ((double)message["duck"]["bass"], 0.25);
    EXPECT_EQ((double)message["duck"]["other"], 0.0);
    const auto riffKeys = keysOf(message["riffs"]);
    ASSERT_EQ(riffKeys.size(), 16);
    EXPECT_EQ(riffKeys[0], "riff1");
    EXPECT_EQ(riffKeys[7], "riff8");
    EXPECT_EQ(riffKeys[8], "riffBass1");
    meters.clear();
    EXPECT_EQ((double)parse(quelto::state::buildTelemetryJson(slots, state))["duck"]["other"], 0.0);
}

TEST_F(FullStateFixture, EffectLockTakenJustBeforeTheCounterWrapsStaysActiveAfterIt)
{
    // This is 256 ms before the counter wraps, so the expiry is stored as 3000 - 256 = 2744. A
    // plain `at < expiry` would call the lock expired at once, as takenAt is far larger; the
    // distance has to be taken in wrapping 32-bit arithmetic. The last moment tried, takenAt +
    // 3001, wraps to 2745 and is past the expiry.
    const uint32_t takenAt = 0xFFFFFF00u;
    state.fxLockOwner = 3;
    state.fxLockExpiryMs =
        int64_t(uint32_t(takenAt + 3000)); // as the lock stores it: a wrapped counter value
    for (uint32_t at : {takenAt, takenAt + 1000u, takenAt + 2999u})
    {
        std::atomic<int> revision{-1};
        const auto data =
            parse(quelto::state::buildStateJson(slots, {}, state, revision, true, false, at))["data"];
        EXPECT_TRUE((bool)data["fxLock"]["active"]) << at;
    }
    std::atomic<int> revision{-1};
    EXPECT_FALSE((bool)parse(quelto::state::buildStateJson(slots, {}, state, revision, true, false,
                                                           takenAt + 3001u))["data"]["fxLock"]["active"]);
}
