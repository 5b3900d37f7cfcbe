/*
 * Drives the panels and their controllers without a window and checks what passes between
 * controls, shared state and callbacks. Values put into the state must show on the controls
 * without being written back, while a simulated user's move must reach the state or a callback.
 * Slider moves are sent synchronously and can be checked at once. Button clicks made with
 * triggerClick arrive through the message queue, so the tests run the dispatch loop before looking
 * at their effect.
 */
#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "engine/QueltoAudioEngine.h"
#include "ui/InputPanel.h"
#include "ui/MixerPanel.h"
#include "ui/NativeUIPanel.h"

#include <gtest/gtest.h>

TEST(InputTab, ControlsStartFromTheStateAndOnlyAUsersMoveWrites)
{
    QueltoAudioState state;
    RiffHistory history;
    QueltoAudioEngine engine(state, history);
    // The state is filled before the controller exists, with values unlike a plain default, so the
    // checks below can tell whether the controls took them over. Algorithm 1 makes params[1] the
    // set that the reverb knobs show and edit.
    state.inputGains[0][0] = 0.5f;
    state.reverb[0].algorithm = 1;
    state.reverb[0].params[1].size = 0.2f;
    state.reverb[0].params[1].mix = 0.3f;

    const float otherAlgorithmSize = state.reverb[0].params[0].size.load();
    InputPanel panel;
    InputTabController controller(panel, engine, state);
    controller.attachCallbacks();
    // A slider that announced its starting value late would write to the state during these 30 ms,
    // and the three checks that follow would catch it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30); // any asynchronous notification lands
    EXPECT_FLOAT_EQ(state.inputGains[0][0].load(), 0.5f);
    EXPECT_FLOAT_EQ(state.reverb[0].params[1].size.load(), 0.2f);
    EXPECT_FLOAT_EQ(state.reverb[0].params[1].mix.load(), 0.3f);
    // The dial works in decibels and the state in linear gain: 20 * log10(0.5) is about -6.02,
    // hence the tolerance of 0.05.
    EXPECT_NEAR(panel.mic.gainDial.getValue(), -6.0, 0.05);
    EXPECT_NEAR(panel.mic.reverbSizeKnob.getValue(), 0.2, 1e-6);

    // 12 dB is 10^(12/20) = 3.9811 as a gain.
    panel.mic.gainDial.setValue(12.0, juce::sendNotificationSync);
    EXPECT_NEAR(state.inputGains[0][0].load(), 3.9811f, 1e-4);
    // The test expects -60 dB to be stored as its true gain of 0.001, not as silence.
    panel.mic.gainDial.setValue(-60.0, juce::sendNotificationSync);
    EXPECT_NEAR(state.inputGains[0][0].load(), 0.001f, 1e-6);
    panel.mic.reverbSizeKnob.setValue(0.7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(state.reverb[0].params[1].size.load(), 0.7f);
    EXPECT_FLOAT_EQ(state.reverb[0].params[0].size.load(), otherAlgorithmSize); // other algorithms untouched

    EXPECT_EQ(panel.mic.monitorButton.getButtonText(), "MONITOR: OFF");
    panel.mic.monitorButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_TRUE(state.monitorOn[0].load());
    EXPECT_EQ(panel.mic.monitorButton.getButtonText(), "MONITOR: ON");
}

TEST(TabBar, ReportsOnlyAChangeOfItsOwnTabAndNamesTheInputMode)
{
    MiddleMenuPanel bar;
    std::vector<int> tabs, modes;
    bar.onTabChanged = [&](MiddleMenuPanel::Tab t) { tabs.push_back(t); };
    bar.onInputModeChanged = [&](InputMode m) { modes.push_back(m); };

    // Moves the highlight without a callback and without changing the active tab, which stays 0.
    bar.setToggleState(MiddleMenuPanel::Mixer); // as a remote tab change moves it
    EXPECT_TRUE(bar.tabButton(MiddleMenuPanel::Mixer).getToggleState());
    EXPECT_EQ(bar.getActiveTab(), 0);
    // MIC is tab 0 and still the active one, so its click reports nothing even though the
    // highlight stood on MIXER. The second click goes from 0 to 3 and is the one report expected.
    bar.tabButton(MiddleMenuPanel::Mic).triggerClick();
    bar.tabButton(MiddleMenuPanel::Mixer).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(tabs, std::vector<int>{3});

    bar.setInputMode(2);
    bar.setInputMode(4);
    EXPECT_EQ(bar.tabButton(MiddleMenuPanel::Mic).getButtonText(), "INPUT");
    EXPECT_EQ(modes, (std::vector<int>{2, 4}));
    // showInputMode changes the label alone, while setInputMode also reports, so the list of modes
    // stays at two entries.
    bar.showInputMode(1);
    EXPECT_EQ(bar.tabButton(MiddleMenuPanel::Mic).getButtonText(), "DRUMS");
    EXPECT_EQ(modes.size(), 2u);
}

TEST(NativePanel, ThePickerSwitchesToMicAndClosesOnAnotherTab)
{
    // The panel works on this atomic itself, as the loads below show, so it is declared first and
    // outlives the panel.
    std::atomic<int> tab{3};
    NativeUIPanel panel(tab);
    panel.setSize(800, 600);
    int tabCallbacks = 0;
    InputMode chosen = -1;
    panel.middleMenuPanel.onTabChanged = [&](MiddleMenuPanel::Tab) { ++tabCallbacks; };
    panel.middleMenuPanel.onInputModeChanged = [&](InputMode m) { chosen = m; };

    panel.followStateTab();
    EXPECT_EQ(tab.load(), 3);
    EXPECT_FALSE(panel.inputPanel.isVisible());

    // Opening the picker from MIXER moves the shared tab from 3 to 0, shows the input page and
    // lights MIC, all without calling onTabChanged.
    panel.togglePicker();
    EXPECT_TRUE(panel.isPickerOpen());
    EXPECT_EQ(tab.load(), 0);
    EXPECT_TRUE(panel.inputPanel.isVisible());
    EXPECT_TRUE(panel.middleMenuPanel.tabButton(MiddleMenuPanel::Mic).getToggleState());
    EXPECT_EQ(tabCallbacks, 0);

    panel.updateLayoutForTab(MiddleMenuPanel::Mic);
    EXPECT_TRUE(panel.overlayDismissor.isVisible()); // MIC leaves the picker open
    panel.updateLayoutForTab(MiddleMenuPanel::FX);
    EXPECT_FALSE(panel.overlayDismissor.isVisible());
    EXPECT_EQ(tab.load(), 1);

    // Starts from the FX tab this time and closes by choosing a mode. Once the slide has ended,
    // the overlay's top edge lies at the panel's height, just below the visible area.
    panel.togglePicker();
    panel.selectionOverlay.modeButton(3).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(400); // the slide ends
    EXPECT_EQ(chosen, 3);
    EXPECT_FALSE(panel.isPickerOpen());
    EXPECT_EQ(panel.selectionOverlay.getY(), panel.getHeight());

    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), false);
    EXPECT_EQ(image.getWidth(), 800);
}

TEST(MixerPage, FaderLawHasUnityAtSevenTenthsAndSilenceAtTheBottom)
{
    const struct
    {
        // In decibels the rows are 0 dB at 0.7, -30 dB at 0.35, silence at 0 and +6 dB at the top.
        double position;
        float gain;
    } cases[] = {{0.7, 1.0f}, {0.35, 0.031623f}, {0.0, 0.0f}, {1.0, 1.99526f}};
    for (const auto& c : cases)
    {
        EXPECT_NEAR(MixChannel::gainForPosition(c.position), c.gain, 1e-4) << c.position;
        // Silence has no finite decibel value, so its way back to a position is checked on its own
        // after the loop.
        if (c.gain > 0.0f)
        {
            EXPECT_NEAR(MixChannel::positionForGain(c.gain), c.position, 1e-4) << c.position;
        }
    }
    EXPECT_EQ(MixChannel::positionForGain(0.0f), 0.0);
    // A gain of 100 is +40 dB, far above the top of the fader, and has to stop at position 1.
    EXPECT_EQ(MixChannel::positionForGain(100.0f), 1.0);
}

TEST(MixerPage, LoopLengthsReportAscendingAndNeverNone)
{
    LoopLengthSelector selector;
    std::vector<std::vector<float>> reports;
    selector.onChange = [&](std::vector<float> l) { reports.push_back(std::move(l)); };

    // Starts with no length lit and clicks the longer one first, so the ascending order in the
    // report can't come from the order of the clicks.
    selector.showLengths({});
    selector.button(4).triggerClick(); // "3"
    selector.button(1).triggerClick(); // "1/2"
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back(), (std::vector<float>{0.5f, 3.0f}));

    // With only 2 lit, clicking it would leave no length. The selector falls back to 1, reports
    // that and lights its button.
    selector.showLengths({2.0f});
    selector.button(3).triggerClick(); // turns the last one off
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(reports.back(), std::vector<float>{1.0f});
    EXPECT_TRUE(selector.button(2).getToggleState());
}

TEST(MixerPage, StartsFromTheMixAndDimsTheChannelsThePlayingRiffLacks)
{
    QueltoAudioState state;
    RiffHistory history;
    QueltoAudioEngine engine(state, history);
    auto& playback = engine.getPlayback();
    for (int i = 0; i < 8; ++i)
        playback.mixerVolumes[size_t(i)] = 0.5f;
    state.quantiseEnabled = true;

    MixerPanel panel;
    MixerTabController controller(panel, engine, state);
    std::vector<float> lengths;
    controller.attachCallbacks([&](std::vector<float> l) { lengths = l; }, {}, {}, {});
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(playback.mixerVolumes[size_t(i)].load(), 0.5f) << i; // no +6 dB on opening
    // The fader holds a position, not a gain, so its value goes through the fader law before it is
    // compared with 0.5.
    EXPECT_NEAR(MixChannel::gainForPosition(panel.channels[0]->fader.getValue()), 0.5f, 1e-4);
    EXPECT_EQ(panel.quantizeButton.getButtonText(), "QUANTIZE: ON");

    panel.channels[2]->fader.setValue(0.7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(playback.mixerVolumes[2].load(), 1.0f);

    // Tab 1 is not the mixer, so updateVisuals refreshes the switches but leaves the strips as
    // they were, even though nothing plays.
    state.activeTab[0] = 1;
    state.quantiseEnabled = false;
    controller.updateVisuals(history);
    EXPECT_EQ(panel.quantizeButton.getButtonText(), "QUANTIZE: OFF"); // switches follow on every tab
    EXPECT_TRUE(panel.channels[7]->fader.isEnabled());                // strips only on the MIXER tab

    state.activeTab[0] = 3;
    controller.updateVisuals(history); // nothing plays: every strip is dimmed
    EXPECT_FALSE(panel.channels[0]->fader.isEnabled());
    // JUCE keeps a component's alpha in eight bits, so 0.3 comes back slightly rounded.
    EXPECT_NEAR(panel.channels[0]->meter.getAlpha(), 0.3f, 0.01f);

    state.lastRemoteCommandMs = juce::Time::getMillisecondCounter();
    controller.updateVisuals(history);
    EXPECT_FALSE(panel.isEnabled()); // a client command locks the page out for a moment
}
