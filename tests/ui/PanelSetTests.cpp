#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "engine/QueltoAudioEngine.h"
#include "ui/InputPanel.h"
#include "ui/NativeUIPanel.h"

#include <gtest/gtest.h>

TEST(InputTab, ControlsStartFromTheStateAndOnlyAUsersMoveWrites)
{
    QueltoAudioState state;
    RiffHistory history;
    QueltoAudioEngine engine(state, history);
    state.inputGains[0][0] = 0.5f;
    state.reverb[0].algorithm = 1;
    state.reverb[0].params[1].size = 0.2f;
    state.reverb[0].params[1].mix = 0.3f;

    const float otherAlgorithmSize = state.reverb[0].params[0].size.load();
    InputPanel panel;
    InputTabController controller(panel, engine, state);
    controller.attachCallbacks();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30); // any asynchronous notification lands
    EXPECT_FLOAT_EQ(state.inputGains[0][0].load(), 0.5f);
    EXPECT_FLOAT_EQ(state.reverb[0].params[1].size.load(), 0.2f);
    EXPECT_FLOAT_EQ(state.reverb[0].params[1].mix.load(), 0.3f);
    EXPECT_NEAR(panel.mic.gainDial.getValue(), -6.0, 0.05);
    EXPECT_NEAR(panel.mic.reverbSizeKnob.getValue(), 0.2, 1e-6);

    panel.mic.gainDial.setValue(12.0, juce::sendNotificationSync);
    EXPECT_NEAR(state.inputGains[0][0].load(), 3.9811f, 1e-4);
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

    bar.setToggleState(MiddleMenuPanel::Mixer); // as a remote tab change moves it
    EXPECT_TRUE(bar.tabButton(MiddleMenuPanel::Mixer).getToggleState());
    EXPECT_EQ(bar.getActiveTab(), 0);
    bar.tabButton(MiddleMenuPanel::Mic).triggerClick();
    bar.tabButton(MiddleMenuPanel::Mixer).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(tabs, std::vector<int>{3});

    bar.setInputMode(2);
    bar.setInputMode(4);
    EXPECT_EQ(bar.tabButton(MiddleMenuPanel::Mic).getButtonText(), "INPUT");
    EXPECT_EQ(modes, (std::vector<int>{2, 4}));
    bar.showInputMode(1);
    EXPECT_EQ(bar.tabButton(MiddleMenuPanel::Mic).getButtonText(), "DRUMS");
    EXPECT_EQ(modes.size(), 2u);
}

TEST(NativePanel, ThePickerSwitchesToMicAndClosesOnAnotherTab)
{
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

    panel.togglePicker();
    panel.selectionOverlay.modeButton(3).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(400); // the slide ends
    EXPECT_EQ(chosen, 3);
    EXPECT_FALSE(panel.isPickerOpen());
    EXPECT_EQ(panel.selectionOverlay.getY(), panel.getHeight());

    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), false);
    EXPECT_EQ(image.getWidth(), 800);
}
