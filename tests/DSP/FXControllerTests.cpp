/*
 * Checks how effect settings are addressed, limited, saved and restored by FXController, how held
 * pads become a control state, and how knob presets load. Most tests drive the controller and then
 * read the plain fields of the QueltoAudioState it was built on. Setters take players from 1 while
 * the state arrays and the JSON calls count from 0, so player 3 is index 2. Several tests use the
 * real defaults file or the active scene, which outlive a single test, so the order of deleting
 * and writing them matters.
 */
#include "DSP/FXController.h"

#include "core/scene/StudioScene.h"
#include "DSP/pads/FXPresetManager.h"
#include "platform/Folders.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using quelto::dsp::FXController;

namespace
{
// Selects reverb algorithm 1 where an untouched state has 0, so the algorithm alone tells whether
// this text was applied.
const char* embeddedDefaults = R"({
  "autotune": {"blend": 0.793333351612091, "retuneSpeed": 0.860000014305115, "noteTransition": 0.5, "humanize": 0.5},
  "chorus": {"mix": 0.793333351612091, "rate": 1.0, "depth": 0.5, "feedback": 0.373333334922791},
  "reverb": {"algorithm": 1, "params": [{"size": 0.786666691303253}, {"size": 0.5}, {"size": 0.600000023841858}]},
  "masterReverbAlgorithm": 1
})";
} // namespace

// The algorithm is chosen first because "size" goes to whichever set is current: 2.7 selects set
// 2, which takes 0.3 while set 0 keeps its 0.6.
TEST(FXController, ReverbParametersAddressTheCurrentAlgorithmsSet)
{
    QueltoAudioState state;
    FXController fx(state);
    fx.setParameter("reverb", "algorithm", 2.7f, 2);
    fx.setParameter("reverb", "size", 0.3f, 2);
    EXPECT_FLOAT_EQ(state.reverb[1].params[2].size, 0.3f);
    EXPECT_FLOAT_EQ(state.reverb[1].params[0].size, 0.6f);
    fx.setParameter("reverb", "algorithm", 0.0f, 2);
    // Reading follows the switch as well: back on set 0 the answer is 0.6, not the 0.3 still held
    // by set 2.
    EXPECT_FLOAT_EQ(fx.getParameter("reverb", "size", 2), 0.6f);
    // Above the last set, the number is held to 2 and not refused.
    fx.setParameter("reverb", "algorithm", 9.0f, 2);
    EXPECT_EQ(state.reverb[1].algorithm.load(), 2);
}

TEST(FXController, StateSwitchesAndParametersKeepToTheirKeys)
{
    QueltoAudioState state;
    FXController fx(state);
    fx.setParameter("delay", "x", 0.1f, 1); // x belongs to the state switch
    EXPECT_FLOAT_EQ(state.delay[0].x, 0.5f);
    fx.setInputFxState("delay", true, 0.1f, 0.9f, 1);
    EXPECT_TRUE(state.delay[0].active);
    EXPECT_FLOAT_EQ(state.delay[0].x, 0.1f);
    EXPECT_FLOAT_EQ(state.delay[0].y, 0.9f);
    fx.setParameter("chorus", "rate", 2.0f, 0); // player 0 acts as player 1
    fx.setParameter("chorus", "rate", 3.0f, 9); // player 9 acts as player 6
    EXPECT_FLOAT_EQ(state.chorus[0].rate, 2.0f);
    EXPECT_FLOAT_EQ(state.chorus[5].rate, 3.0f);
    // An unknown effect name has to be ignored without disturbing the calls after it.
    fx.setParameter("nonsense", "rate", 1.0f, 1);
    fx.setDrumFxParam(3, "mix", 0.25f);
    // Drum parameters are written by their own setter but read through the common getter, under
    // the name "drumReverb".
    EXPECT_FLOAT_EQ(fx.getParameter("drumReverb", "mix", 3), 0.25f);
}

// Settings pass through text and into a second state, so the checks cover what survives parsing
// and not just the object in memory.
TEST(FXController, JsonRoundTripCarriesWhatTheFormHolds)
{
    QueltoAudioState state;
    FXController fx(state);
    fx.setInputFxState("chorus", true, 0, 0, 3);
    fx.setParameter("chorus", "depth", 0.2f, 3);
    fx.setParameter("lowpass", "drive", 0.7f, 3);
    fx.setParameter("reverb", "algorithm", 2, 3);
    const juce::var saved(fx.buildFxParamsJson(2, true));
    const juce::var withoutActive(fx.buildFxParamsJson(2, false));
    EXPECT_FALSE(saved.hasProperty("lowpass"));
    // The second argument decides whether the on/off switch is included; the parameters are
    // written in both cases.
    EXPECT_FALSE(withoutActive["chorus"].hasProperty("active"));
    // All three reverb sets are saved, not only the one in use.
    EXPECT_EQ(saved["reverb"]["params"].size(), 3);
    const auto text = juce::JSON::toString(saved);

    QueltoAudioState other;
    // A value unlike the 0.7 that was set on the source shows whether loading touches lowpass.
    other.lowpass[2].drive = 0.1f;
    FXController restored(other);
    restored.applyFxJson(juce::JSON::parse(text), 2);
    EXPECT_TRUE(other.chorus[2].active);
    EXPECT_FLOAT_EQ(other.chorus[2].depth, 0.2f);
    EXPECT_EQ(other.reverb[2].algorithm.load(), 2);
    EXPECT_FLOAT_EQ(other.lowpass[2].drive, 0.1f); // lowpass is not carried
}

TEST(FXController, ApplyIgnoresWhatIsNotAnObject)
{
    QueltoAudioState state;
    FXController fx(state);
    fx.applyFxJson(juce::JSON::parse(R"({"chorus": {"rate": 2}})"), 1);
    EXPECT_FLOAT_EQ(state.chorus[1].rate, 2.0f);
    // A key missing from the object leaves its parameter as it was, so a partial object acts as an
    // edit.
    EXPECT_FLOAT_EQ(state.chorus[1].mix, 0.79333335f);
    // Neither a number in place of an effect nor an array at the root may change the rate of 2 set
    // above.
    fx.applyFxJson(juce::JSON::parse(R"({"chorus": 5})"), 1);
    fx.applyFxJson(juce::JSON::parse("[1, 2]"), 1);
    EXPECT_FLOAT_EQ(state.chorus[1].rate, 2.0f);
    // Mixes good and bad entries: algorithm 7 is held to 2, the first set takes 0.1, the bare 3
    // leaves the second at 0.6, and the fifth entry lies beyond the three sets.
    fx.applyFxJson(
        juce::JSON::parse(
            R"({"reverb": {"algorithm": 7, "params": [{"size": 0.1}, 3, {}, {}, {"size": 0.9}]}})"),
        1);
    EXPECT_EQ(state.reverb[1].algorithm.load(), 2);
    EXPECT_FLOAT_EQ(state.reverb[1].params[0].size, 0.1f);
    EXPECT_FLOAT_EQ(state.reverb[1].params[1].size, 0.6f);
}

// The drum reverb of the same player is switched on as well, so a reset that cleared everything
// for player 4 would fail the last check.
TEST(FXController, ResetSwitchesInputEffectsOffAndKeepsDrumReverbs)
{
    QueltoAudioState state;
    FXController fx(state);
    for (const char* effect : {"autotune", "choir", "chorus", "delay", "reverb", "lowpass", "pitchShift"})
        fx.setInputFxState(effect, true, 0.5f, 0.5f, 4);
    fx.setDrumFxState(4, true);
    fx.resetAllPlayerFxActiveState();
    EXPECT_FALSE(state.autotune[3].active || state.choir[3].active || state.chorus[3].active ||
                 state.delay[3].active || state.reverb[3].active || state.lowpass[3].active ||
                 state.pitchShift[3].active);
    EXPECT_TRUE(state.drumReverb[3].active);
}

TEST(FXController, UserDefaultsReplaceTheEmbeddedOnesWhole)
{
    QueltoAudioState state;
    FXController fx(state);
    // A file left by an earlier run would take precedence over the embedded text, so it goes
    // first.
    FXController::userDefaultsFile().deleteFile();
    fx.loadFactoryDefaults(); // the built-in file
    EXPECT_FLOAT_EQ(state.autotune[0].blend, 0.79333335f);
    EXPECT_FLOAT_EQ(state.reverb[2].params[2].size, 0.6f);
    fx.loadFactoryDefaults(embeddedDefaults);
    for (int p = 0; p < 6; ++p)
    {
        EXPECT_FLOAT_EQ(state.chorus[size_t(p)].rate, 1.0f);
        EXPECT_EQ(state.reverb[size_t(p)].algorithm.load(), 1);
        EXPECT_FLOAT_EQ(state.reverb[size_t(p)].params[0].size, 0.78666669f);
    }
    EXPECT_EQ(state.masterReverbAlgorithm.load(), 1);

    ASSERT_TRUE(FXController::userDefaultsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE(FXController::userDefaultsFile().replaceWithText(R"({"chorus": {"rate": 2}})"));
    QueltoAudioState fresh;
    FXController user(fresh);
    user.loadFactoryDefaults(embeddedDefaults);
    // The user file names only chorus. The reverb algorithms are 0 and not the embedded 1, which
    // shows that the two sources are not merged.
    EXPECT_FLOAT_EQ(fresh.chorus[0].rate, 2.0f);
    EXPECT_EQ(fresh.reverb[0].algorithm.load(), 0);
    EXPECT_EQ(fresh.masterReverbAlgorithm.load(), 0);

    ASSERT_TRUE(FXController::userDefaultsFile().replaceWithText("{ not json"));
    QueltoAudioState broken;
    FXController fallback(broken);
    // Captures until the end of the test, so the counts below add up: 1 for the broken text, then
    // 2 after the array. The object with huge numbers is readable and adds none.
    const LogCapture log;
    fallback.loadFactoryDefaults(embeddedDefaults);
    EXPECT_EQ(broken.masterReverbAlgorithm.load(), 1);
    EXPECT_EQ(log.count("[FX] Skipped the unreadable effect defaults"), 1);
    EXPECT_EQ(FXController::userDefaultsFile().loadFileAsString(), "{ not json"); // kept as it was

    // An array is no set of defaults either; numbers far beyond any algorithm are held to the three.
    for (const char* text :
         {"[1, 2]", R"({"masterReverbAlgorithm": 1e300, "reverb": {"algorithm": -1e300}})"})
    {
        ASSERT_TRUE(FXController::userDefaultsFile().replaceWithText(text));
        QueltoAudioState odd;
        FXController model(odd);
        model.loadFactoryDefaults(embeddedDefaults);
        const bool array = text[0] == '[';
        // The array is rejected and the embedded 1 applies. The object is accepted, so 1e300 is
        // held to 2 and -1e300 to 0.
        EXPECT_EQ(odd.masterReverbAlgorithm.load(), array ? 1 : 2) << text;
        EXPECT_EQ(odd.reverb[0].algorithm.load(), array ? 1 : 0) << text;
    }
    EXPECT_EQ(log.count("[FX] Skipped the unreadable effect defaults"), 2);
    // Removed so that later tests do not load these settings as their defaults.
    FXController::userDefaultsFile().deleteFile();
}

TEST(MegaPads, TheFirstFourHeldPadsPlayInPressOrder)
{
    QueltoAudioState state;
    FXController fx(state);
    const auto knobs = quelto::dsp::defaultSlotParameters();
    // Five pads are held but four can be active, so 8 waits until a place is free.
    for (int slot : {9, 4, 14, 0, 8})
        fx.padManager.press(slot, 0.5f, 0.5f);
    auto snapshot = fx.getControlState(knobs);
    EXPECT_EQ(snapshot.numActive, 4);
    EXPECT_EQ(snapshot.activeSlots, (std::array<int, 4>{9, 4, 14, 0}));
    fx.padManager.release(4);
    snapshot = fx.getControlState(knobs);
    // With 4 gone the later pads move up and 8 takes the last place, without a new press.
    EXPECT_EQ(snapshot.activeSlots, (std::array<int, 4>{9, 14, 0, 8}));
    // Letting go of 14 and pressing it again sends it to the back. The order is then 9, 0, 8, 14,
    // 1, and the newly pressed 1 is left out.
    fx.padManager.release(14);
    fx.padManager.press(14, 0.5f, 0.5f); // the fifth: not processed, yet the scratch is known to be held
    fx.padManager.press(1, 0.5f, 0.5f);
    snapshot = fx.getControlState(knobs);
    EXPECT_EQ(snapshot.activeSlots, (std::array<int, 4>{9, 0, 8, 14}));
    for (int slot = 0; slot < 24; ++slot)
        fx.padManager.release(slot);
    fx.padManager.press(1, 0.5f, 0.5f);
    fx.padManager.press(2, 0.5f, 0.5f);
    fx.padManager.press(3, 0.5f, 0.5f);
    fx.padManager.press(4, 0.5f, 0.5f);
    fx.padManager.press(14, 0.5f, 0.5f);
    // Slot 14 is now the fifth held pad, behind 1 to 4, so scratchActive must come from the held
    // pads and not from the four active ones.
    EXPECT_TRUE(fx.getControlState(knobs).scratchActive);
    for (int slot = 0; slot < 24; ++slot)
        fx.padManager.release(slot);
    snapshot = fx.getControlState(knobs);
    // Free places hold -1, since 0 is a valid slot.
    EXPECT_EQ(snapshot.activeSlots, (std::array<int, 4>{-1, -1, -1, -1}));
}

TEST(MegaPads, PitchPadsTransposeInFourthsFifthsAndOctaves)
{
    QueltoAudioState state;
    FXController fx(state);
    auto knobs = quelto::dsp::defaultSlotParameters();
    struct Case
    {
        float x, y, semitones;
    };
    for (auto [x, y, semitones] :
         {Case{0.5f, 0.5f, 0}, Case{0, 0, -36}, Case{1, 1, 36}, Case{0.5f, 0.2f, -12}})
    {
        // Pressing a pad that is already held moves its position, so no release is needed between
        // the cases.
        fx.padManager.press(15, x, y);
        EXPECT_FLOAT_EQ(fx.getControlState(knobs).pitchModSemitones, semitones) << x << " " << y;
    }
    EXPECT_FLOAT_EQ(fx.getControlState(knobs).pitchModMix, 1.0f);
    // Knob 2 of this pad's slot sets the mix, and the change counts without another press.
    knobs[15].setKnob(2, 0.5f);
    EXPECT_FLOAT_EQ(fx.getControlState(knobs).pitchModMix, 0.5f);
    fx.padManager.press(15, std::nanf(""), 5.0f); // not finite: kept; out of range: held to 1
    // The last case above left x at 0.5, which is the value a press with a NaN has to keep.
    EXPECT_FLOAT_EQ(fx.padManager.pads[15].x, 0.5f);
    EXPECT_FLOAT_EQ(fx.padManager.pads[15].y, 1.0f);

    // Steps are not semitones: 2 down gives -7, and 13 in either direction gives 48.
    for (auto [step, semitones] : {std::pair{13, 48.0f}, std::pair{-13, -48.0f}, std::pair{-2, -7.0f}})
    {
        fx.pitchStep = step;
        EXPECT_FLOAT_EQ(fx.getControlState(knobs).pitchStepSemitones, semitones);
    }

    // "P-UP" and "P-DN" step within -13..13, "P-RST" goes back to 0; any other pad is not theirs.
    using Grid = quelto::dsp::FXGridLayout;
    // Two presses more than the limit of 13: the surplus ones still return true, as the pad is
    // handled even when the step cannot move.
    for (int press = 0; press < 15; ++press)
        EXPECT_TRUE(fx.pressPitchPad(Grid::pitchUpSlot));
    EXPECT_EQ(fx.pitchStep, 13);
    EXPECT_TRUE(fx.pressPitchPad(Grid::pitchResetSlot));
    EXPECT_EQ(fx.pitchStep, 0);
    for (int press = 0; press < 15; ++press)
        fx.pressPitchPad(Grid::pitchDownSlot);
    EXPECT_EQ(fx.pitchStep, -13);
    // False tells the caller that the pad is not a step pad, and the step stays at -13.
    EXPECT_FALSE(fx.pressPitchPad(Grid::pitchModSlot));
    EXPECT_FALSE(fx.pressPitchPad(0));
    EXPECT_EQ(fx.pitchStep, -13);
}

TEST(FXController, SavedSettingsGoToTheDefaultsFileAndTheScene)
{
    QueltoAudioState state;
    FXController fx(state);
    fx.setInputFxState("chorus", true, 0.5f, 0.5f, 3);
    fx.setParameter("chorus", "rate", 1.7f, 3);
    fx.setParameter("lowpass", "drive", 0.7f, 3);
    fx.saveInputFxParams(3);
    // One save feeds two places. The defaults file leaves out the on/off switch, while the
    // player's profile in the scene keeps it, as checked further down.
    const auto defaults = FXController::userDefaultsFile().loadFileAsString();
    EXPECT_TRUE(defaults.contains("\r\n"));
    EXPECT_FALSE(defaults.contains("\"active\""));
    EXPECT_FALSE(defaults.contains("lowpass"));

    fx.saveInputFxParams(-1); // no player given: stored as player 1, never as -1
    const auto scene = quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId());
    bool sawThree = false;
    for (const auto& profile : scene.players)
    {
        EXPECT_GE(profile.id, 1);
        if (profile.id == 3)
        {
            sawThree = true;
            EXPECT_TRUE(profile.fxParams.contains("\"active\""));
        }
    }
    // Without this check the loop would also pass if player 3 had never been stored.
    EXPECT_TRUE(sawThree);

    QueltoAudioState other;
    other.lowpass[2].drive = 0.2f;
    FXController restored(other);
    // Restores from the scene, so the switch comes back along with the rate, while lowpass keeps
    // the 0.2 set here.
    restored.loadAllPlayerFxParams();
    EXPECT_TRUE(other.chorus[2].active);
    EXPECT_FLOAT_EQ(other.chorus[2].rate, 1.7f);
    EXPECT_FLOAT_EQ(other.lowpass[2].drive, 0.2f);

    // A player whose stored settings are garbled is skipped with a line in the log; the others still load.
    ASSERT_TRUE(quelto::StudioScene::changeActiveScene([](quelto::StudioScene& edited) {
        // Cuts the JSON off in the middle of a value. Player 1 has a profile to damage because the
        // save with -1 above created or updated it.
        for (auto& profile : edited.players)
            if (profile.id == 1)
                profile.fxParams = R"({"chorus": {"rate": )";
        return true;
    }));
    QueltoAudioState third;
    FXController partly(third);
    const LogCapture log;
    partly.loadAllPlayerFxParams();
    EXPECT_EQ(log.count("[FX] Skipped the unreadable effect settings of player 1"), 1);
    // Player 3 loads although the damaged player 1 was skipped in the same call.
    EXPECT_FLOAT_EQ(third.chorus[2].rate, 1.7f);
    FXController::userDefaultsFile().deleteFile();
}

TEST(FXPresetManager, KnobsRoundTripAndPartialFilesKeepTheRest)
{
    auto slots = quelto::dsp::defaultSlotParameters();
    slots[3].setKnob(6, 0.25f);
    quelto::dsp::FXPresetManager::saveFXDefaults(slots);
    quelto::dsp::FXPresetManager::saveFXDefaults(slots); // a second save replaces the first whole
    auto loaded = quelto::dsp::defaultSlotParameters();
    quelto::dsp::FXPresetManager::loadFXDefaults(loaded);
    EXPECT_FLOAT_EQ(loaded[3].knob(6), 0.25f);

    // A short list and a value of the wrong kind: fx_3 covers knobs 0 to 4 only, and fx_4 is no
    // list at all.
    quelto::dsp::FXPresetManager::getSettingsFile().replaceWithText(
        R"({"fx_3": [1, 1, 1, 1, 1], "fx_4": 7})");
    auto partial = quelto::dsp::defaultSlotParameters();
    // Set before loading so that the check on knob 6 can tell a kept value from one that was
    // reset.
    partial[3].setKnob(6, 0.5f);
    quelto::dsp::FXPresetManager::loadFXDefaults(partial);
    EXPECT_FLOAT_EQ(partial[3].knob(4), 1.0f);
    EXPECT_FLOAT_EQ(partial[3].knob(6), 0.5f);
    // The 7 is ignored, so slot 4 stays at its default of 0.
    EXPECT_FLOAT_EQ(partial[4].knob(0), 0.0f);
}
