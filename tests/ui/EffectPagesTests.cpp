/*
 * Drives the native FX and MOD pages with made-up mouse events and checks what reaches the engine.
 * EffectPages joins the panels, their tab controllers and an engine over one shared state: a pad
 * event goes from the grid through the panel's callback to the FX controller, and the result is
 * read from the published snapshot, the pad manager or the slot parameters. The MOD tab finds its
 * slot through player 1's last touch, which a pad press also writes, so a test that needs a slot
 * first taps a pad or sets those fields by hand.
 */
#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "DSP/pads/FXPresetManager.h"
#include "engine/QueltoAudioEngine.h"
#include "ui/FXPanel.h"
#include "ui/InputPanel.h"
#include "ui/ModPanel.h"

#include <gtest/gtest.h>

namespace
{
using Grid = quelto::dsp::FXGridLayout;

// The position is relative to the given component. The mouse-down point equals the position and
// the drag flag is false, so the event carries no drag distance: the grid has to tell a press from
// a move by its own gesture state and the bool passed beside the event.
juce::MouseEvent mouseOn(juce::Component& component, juce::Point<float> local)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), local, {}, 1.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &component, &component, now, local, now, 1, false);
}

// The FX and MOD pages wired as the editor wires them, over an engine of their own.
struct EffectPages
{
    // Declaration order matters: the engine takes references to state and history, and the
    // controllers take references to the panels and the engine, so each must be built after what
    // it refers to and destroyed before it.
    QueltoAudioState state;
    RiffHistory history;
    QueltoAudioEngine engine{state, history};
    FXPanel fxPanel;
    ModPanel modPanel;
    InputPanel micPanel;
    FXTabController fx{fxPanel, engine, state};
    ModTabController mod{modPanel, micPanel, engine, state};
    // The pad events in the order the grid sent them, each recorded before the controller acts on
    // it.
    std::vector<std::tuple<int, bool, float, float>> sent;

    EffectPages()
    {
        fxPanel.setSize(410, 710); // a grid of 100 px cells
        modPanel.setSize(400, 300);
        // This callback relabels the MOD page when a pad is touched; without it a tap would leave
        // the old title and knobs on show.
        fx.attachCallbacks([this] { mod.updateLabels(); });
        mod.attachCallbacks();
        // Copied only after attachCallbacks, so that the recorder wraps the installed handler.
        // Taken earlier, the copy would be empty and the recorder would be replaced.
        auto handler = fxPanel.onPadEvent;
        fxPanel.onPadEvent = [this, handler](int pad, bool pressed, float x, float y) {
            sent.emplace_back(pad, pressed, x, y);
            handler(pad, pressed, x, y);
        };
    }

    UnifiedFXGrid& grid() { return fxPanel.padGrid; }
    // No range check here: the index must be that of an existing button.
    FXButton& button(int pad) { return *grid().buttons[size_t(pad)]; }
    // A press in the middle of a pad's button, a drag to a point of the grid, a release.
    void press(int pad)
    {
        // Calling this for a pad already held is a move to its centre, not a second press; the
        // pitch test relies on that.
        grid().handleMouseEvent(mouseOn(button(pad), button(pad).getLocalBounds().getCentre().toFloat()),
                                true);
    }
    void dragTo(int pad, juce::Point<float> onGrid)
    {
        // Takes a point in grid coordinates and turns it into button coordinates, as JUCE reports
        // a drag to the component where it began. For a button at (110, 120), grid point (0, 0)
        // becomes (-110, -120).
        grid().handleMouseEvent(mouseOn(button(pad), onGrid - button(pad).getPosition().toFloat()), true);
    }
    void release(int pad) { grid().handleMouseEvent(mouseOn(button(pad), {}), false); }
    void tap(int pad)
    {
        press(pad);
        release(pad);
    }
    // Flattens every slot's values in slot order, so that two calls can be compared to prove that
    // no knob of any slot changed.
    std::vector<float> allKnobs()
    {
        std::vector<float> values;
        for (const auto& slot : engine.getMegaFx().slotParameters)
            for (const auto& value : slot.values)
                values.push_back(value.load());
        return values;
    }
    // A copy, so later pad events do not alter a snapshot that a test keeps; call it again to see
    // their effect.
    quelto::dsp::FXControlState published() { return engine.getControlSnapshot().copy(); }
    const quelto::dsp::MegaPadManager::Pad& pad(int slot)
    {
        return engine.getFxController().padManager.pads[size_t(slot)];
    }
};
} // namespace

TEST(FXTab, PitchPadsStepWithinThirteenAndResetTurnsBothOff)
{
    EffectPages pages;
    // Each octave repeats 5, 7, 12: 17 is 12 + 5 and 19 is 12 + 7. By that pattern the 13th value
    // would be 53, but it is held at 48.
    const float semitones[] = {5, 7, 12, 17, 19, 24, 29, 31, 36, 41, 43, 48, 48, 48};
    for (float expected : semitones)
    {
        pages.tap(Grid::pitchUpSlot);
        EXPECT_EQ(pages.published().pitchStepSemitones, expected);
    }
    // Fourteen taps leave the step at 13, so the last tap was not counted. Otherwise the first
    // taps of P-DOWN would only work off a hidden surplus.
    EXPECT_EQ(pages.engine.getFxController().pitchStep, 13);

    pages.tap(Grid::pitchDownSlot);
    EXPECT_TRUE(pages.button(Grid::pitchUpSlot).getToggleState()); // both stay lit, whatever the step
    EXPECT_TRUE(pages.button(Grid::pitchDownSlot).getToggleState());
    pages.tap(Grid::pitchResetSlot);
    EXPECT_EQ(pages.published().pitchStepSemitones, 0.0f);
    EXPECT_FALSE(pages.button(Grid::pitchUpSlot).getToggleState());
    EXPECT_FALSE(pages.button(Grid::pitchDownSlot).getToggleState());
    EXPECT_FALSE(pages.button(Grid::pitchResetSlot).getToggleState());
    // Steps from 0 to -1 and so gives -5. Had the reset cleared only the sound and kept the step,
    // this would still be a high positive value.
    pages.tap(Grid::pitchDownSlot);
    EXPECT_EQ(pages.published().pitchStepSemitones, -5.0f);

    // Only a press of a pad not yet held steps: dragging over a held P-UP renews its order alone.
    pages.press(Grid::pitchUpSlot);
    const int order = pages.pad(Grid::pitchUpSlot).order;
    pages.press(Grid::pitchUpSlot);
    // The first press moved the step from -1 to 0. Had the second one stepped too, the pitch would
    // be 5.
    EXPECT_EQ(pages.published().pitchStepSemitones, 0.0f);
    EXPECT_GT(pages.pad(Grid::pitchUpSlot).order, order);
    for (const auto& [pad, pressed, x, y] : pages.sent)
        EXPECT_TRUE(x == 0.5f && y == 0.5f) << pad; // trigger pads always send the centre
}

TEST(FXTab, AGestureSpansThreeCellsMovedInsideTheGridAndClampsBeyondIt)
{
    EffectPages pages;
    auto& grid = pages.grid();
    const auto cell = pages.button(5).getBounds(); // column 1, row 1: its area fits around it
    pages.press(5);
    EXPECT_TRUE(grid.dragging);
    EXPECT_EQ(grid.activePad, 5);
    EXPECT_EQ(grid.dragArea,
              juce::Rectangle<int>(cell.getX() - cell.getWidth(), cell.getY() - cell.getHeight(),
                                   3 * cell.getWidth(), 3 * cell.getHeight()));
    // The pad is the middle cell of its three by three area, so its centre maps to one half; the
    // tolerance covers whole-pixel rounding.
    EXPECT_NEAR(grid.padX, 0.5f, 0.02f);
    EXPECT_NEAR(grid.padY, 0.5f, 0.02f);
    EXPECT_TRUE(pages.button(5).getToggleState());

    pages.dragTo(5, {-500.0f, -500.0f}); // far up and left
    // y grows upwards, so the top left end of the area is x = 0 and y = 1.
    EXPECT_EQ(grid.padX, 0.0f);
    EXPECT_EQ(grid.padY, 1.0f);
    EXPECT_FLOAT_EQ(pages.published().x[5], 0.0f);
    EXPECT_FLOAT_EQ(pages.published().y[5], 1.0f);
    pages.release(5);
    EXPECT_FALSE(grid.dragging);
    EXPECT_FALSE(pages.button(5).getToggleState());

    pages.press(0); // the corner: its area is moved inside, so the pad is not at its centre
    EXPECT_EQ(grid.dragArea.getPosition(), juce::Point<int>(0, 0));
    // The area starts at the grid's edge and is three cells wide, so the middle of the first cell
    // lies at 0.5 / 3 = 1/6. The same distance from the top gives y = 5/6.
    EXPECT_NEAR(grid.padX, 1.0f / 6.0f, 0.02f);
    EXPECT_NEAR(grid.padY, 1.0f - 1.0f / 6.0f, 0.02f);
    pages.release(0);
    pages.press(23); // the other corner
    EXPECT_EQ(grid.dragArea.getBottomRight(), grid.getLocalBounds().getBottomRight());
    pages.release(23);

    pages.press(Grid::scratchSlot);
    EXPECT_FALSE(grid.dragging); // a trigger pad opens no area
    pages.release(Grid::scratchSlot);

    // A press on the grid between the pads, with no gesture open, addresses no pad.
    const auto before = pages.sent.size();
    grid.handleMouseEvent(mouseOn(grid, {1.0f, 1.0f}), true);
    EXPECT_EQ(pages.sent.size(), before);
}

TEST(FXTab, PlaysAsPlayerOneWithoutTheHoldAndFreesTheBusOnTheLastRelease)
{
    EffectPages pages;
    pages.state.fxOwner[4] = 3; // a pad that the players' road gave to player 3
    pages.state.fxLockOwner = 3;
    // A minute ahead, so the other player's hold cannot run out during the test and hide a check
    // on it.
    pages.state.fxLockExpiryMs = juce::Time::getMillisecondCounter() + 60000;
    pages.state.megaFxSuspended = true;
    int pressesSeen = 0;
    pages.fx.attachCallbacks([&] { ++pressesSeen; });

    pages.press(4);
    pages.press(8);
    auto snapshot = pages.published();
    // Fatal on failure, because the next lines read the first two entries of the active list.
    ASSERT_EQ(snapshot.numActive, 2);
    EXPECT_EQ(snapshot.activeSlots[0], 4);
    EXPECT_EQ(snapshot.activeSlots[1], 8);
    EXPECT_EQ(pages.state.fxOwner[4].load(), 3);
    EXPECT_EQ(pages.state.fxLockOwner.load(), 3);
    // Type 2 marks a pad touch; the MOD tests write the same value to imitate one.
    EXPECT_EQ(pages.state.lastTouchedType[0].load(), 2);
    EXPECT_EQ(pages.state.lastTouchedPad.load(), 8);
    EXPECT_EQ(pages.state.getLastTouchedName(), "Distort");
    EXPECT_EQ(pressesSeen, 2);

    pages.dragTo(4, pages.button(4).getBounds().getCentre().toFloat()); // a move makes it the newest
    EXPECT_EQ(pages.published().activeSlots[1], 4);

    pages.release(4);
    // Pad 8 is still held, so the bus must stay suspended until that one is released as well.
    EXPECT_TRUE(pages.state.megaFxSuspended.load());
    pages.release(8);
    EXPECT_FALSE(pages.state.megaFxSuspended.load());
    EXPECT_EQ(pages.published().numActive, 0);
    // Two presses and one drag move make three.
    EXPECT_EQ(pressesSeen, 3); // releases do not count

    pages.fx.handlePad(30, true, 0.5f, 0.5f); // a pad the grid does not have still publishes and names none
    EXPECT_EQ(pages.state.getLastTouchedName(), "None");
}

TEST(FXTab, LayerButtonsStartFromTheSelectionAndSetItForEveryPlayer)
{
    EffectPages pages;
    for (auto& mask : pages.state.playerSelectedLayers)
        mask = 0x0F;
    pages.fx.attachCallbacks({});
    for (const auto& mask : pages.state.playerSelectedLayers)
        EXPECT_EQ(mask.load(), 0x0F); // opening selects nothing
    EXPECT_EQ(pages.fxPanel.layerGrid.getSelectionMask(), 0x0F);

    pages.fxPanel.layerGrid.showSelection(0xFF);
    // triggerClick only posts a message, so the click takes effect while the dispatch loop below
    // runs.
    pages.fxPanel.layerGrid.button(2).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // Clearing bit 2 of 0xFF takes away 4 and leaves 0xFB. Each player's mask gets the whole
    // result, whatever it held before.
    for (const auto& mask : pages.state.playerSelectedLayers)
        EXPECT_EQ(mask.load(), 0xFB);
}

TEST(ModTab, ShowsNothingUntilPlayerOneTouchesAPadThenItsLabelledKnobs)
{
    EffectPages pages;
    for (const auto& knob : pages.modPanel.knobs)
        EXPECT_FALSE(knob->knob.isVisible());
    const float before = pages.engine.getMegaFx().slotParameters[0].values[0].load();
    // With no touched pad there is no slot to write, so neither a moved knob nor a reset may fall
    // through to slot 0.
    pages.modPanel.setKnobValue(0, 0.9f, juce::sendNotificationSync);
    pages.mod.handleReset();
    EXPECT_EQ(pages.engine.getMegaFx().slotParameters[0].values[0].load(), before);

    pages.tap(Grid::scratchSlot);
    EXPECT_EQ(pages.modPanel.getTitle(), "MOD: SCRATCH");
    const char* const labels[] = {"Wow Depth", "Flutter", "Inertia", "Stop Speed"};
    for (int i = 0; i < 8; ++i)
    {
        const auto& knob = *pages.modPanel.knobs[size_t(i)];
        EXPECT_EQ(knob.knob.isVisible(), i < 4) << i;
        EXPECT_EQ(knob.label.getText(), i < 4 ? juce::String(labels[i]) : "Unmapped") << i;
    }
    EXPECT_NEAR(pages.modPanel.knobs[3]->knob.getValue(), 0.94, 1e-6); // the slot's own value

    // A pad with no labelled knob shows none, yet its knobs still write.
    pages.tap(Grid::pitchUpSlot);
    for (const auto& knob : pages.modPanel.knobs)
        EXPECT_FALSE(knob->knob.isVisible());
    pages.mod.handleKnob(1, 0.333f);
    EXPECT_EQ(pages.engine.getMegaFx().slotParameters[Grid::pitchUpSlot].values[1].load(), 0.333f);
    // Knobs run from 0 to 7. All values are compared, because an index of 8 or -1 could otherwise
    // land in a neighbouring slot unnoticed.
    const auto knobs = pages.allKnobs();
    pages.mod.handleKnob(8, 0.5f);
    pages.mod.handleKnob(-1, 0.5f);
    EXPECT_EQ(pages.allKnobs(), knobs);

    // Player 3's touch alone changes nothing for a tab that follows player 1.
    pages.state.lastTouchedType[0] = 0;
    pages.state.lastTouchedType[2] = 2;
    // The last touched pad is one value shared by all players, so the tab must also look at player
    // 1's own touch type before it trusts the pad.
    pages.state.lastTouchedPad = 4;
    pages.mod.handleKnob(0, 0.7f);
    EXPECT_NE(pages.engine.getMegaFx().slotParameters[4].values[0].load(), 0.7f);
}

TEST(ModTab, KnobsWriteTheSlotAndTheModulationMixTravelsWithThePads)
{
    EffectPages pages;
    pages.press(Grid::pitchModSlot);
    pages.modPanel.setKnobValue(2, 0.4f, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(pages.engine.getMegaFx().slotParameters[Grid::pitchModSlot].values[2].load(), 0.4f);
    // The mix lives both in the slot and in the control snapshot, so a knob move has to publish
    // again; writing the slot alone would leave the old mix in the snapshot.
    EXPECT_FLOAT_EQ(pages.published().pitchModMix, 0.4f);
}

TEST(ModTab, ResetRecentresTheTouchedPadAndMakesAHeldOneTheNewest)
{
    EffectPages pages;
    pages.press(4); // Delay
    pages.dragTo(4, {0.0f, 0.0f});
    pages.press(8);
    ASSERT_EQ(pages.published().activeSlots[0], 4);
    // Set by hand, since touching pad 4 again would itself make it the newest and the reset would
    // have nothing to prove.
    pages.state.lastTouchedPad = 4;
    pages.mod.handleReset();
    auto snapshot = pages.published();
    EXPECT_EQ(snapshot.x[4], 0.5f);
    EXPECT_EQ(snapshot.y[4], 0.5f);
    EXPECT_EQ(snapshot.activeSlots[1], 4);

    pages.release(8);
    pages.dragTo(4, {0.0f, 0.0f});
    pages.release(4);
    pages.state.lastTouchedPad = 8; // not held: only re-centred for its next press
    const int order = pages.pad(8).order;
    pages.mod.handleReset();
    // Pad 8 sits in the first column, so its press had left x near 1/6; 0.5 can only come from the
    // reset.
    EXPECT_EQ(pages.pad(8).x, 0.5f);
    // The order must not move for a pad that is not held, and the pad must not become active.
    EXPECT_EQ(pages.pad(8).order, order);
    EXPECT_EQ(pages.published().numActive, 0);
}

TEST(ModTab, FollowsTouchesAndKnobsOfAnyRoadAndLocksOutAfterAClientCommand)
{
    EffectPages pages;
    // A command one second old no longer locks the page; the second half of the test stamps the
    // present time and finds it disabled.
    pages.state.lastRemoteCommandMs = juce::Time::getMillisecondCounter() - 1000;
    pages.state.lastTouchedType[0] = 2; // as a pad command of player 1 leaves it
    pages.state.lastTouchedPad = Grid::gateSlot;
    pages.state.setLastTouchedName("Gate");
    pages.engine.getMegaFx().slotParameters[Grid::gateSlot].setKnob(1, 0.25f);
    pages.mod.updateVisuals();
    EXPECT_EQ(pages.modPanel.getTitle(), "MOD: GATE");
    EXPECT_EQ(pages.modPanel.knobs[0]->label.getText(), "Swing");
    EXPECT_NEAR(pages.modPanel.knobs[1]->knob.getValue(), 0.25, 1e-6);
    EXPECT_TRUE(pages.modPanel.isEnabled());

    const float remote = 0.333f; // as a knob command sets it: the knob shows it rounded, the slot keeps it
    pages.engine.getMegaFx().slotParameters[Grid::gateSlot].setKnob(1, remote);
    pages.state.lastRemoteCommandMs = juce::Time::getMillisecondCounter();
    pages.mod.updateVisuals();
    EXPECT_NEAR(pages.modPanel.knobs[1]->knob.getValue(), 0.33, 1e-6);
    EXPECT_EQ(pages.engine.getMegaFx().slotParameters[Grid::gateSlot].values[1].load(), remote);
    EXPECT_FALSE(pages.modPanel.isEnabled());
}

TEST(ModTab, SaveStoresEverySlotAsTheUsersDefaults)
{
    EffectPages pages;
    // The last knob of the last slot, so a save that stops short of the end of the table is
    // caught.
    pages.engine.getMegaFx().slotParameters[23].setKnob(7, 0.75f);
    pages.modPanel.saveButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // A fresh set, so the value checked below can only have come from what was saved.
    quelto::dsp::SlotParameterSet loaded;
    quelto::dsp::FXPresetManager::loadFXDefaults(loaded);
    EXPECT_EQ(loaded[23].values[7].load(), 0.75f);
    EXPECT_EQ(loaded[14].values[3].load(), pages.engine.getMegaFx().slotParameters[14].values[3].load());
}
