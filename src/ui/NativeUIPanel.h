#pragma once

#include "ui/FXPanel.h"
#include "ui/InputPanel.h"
#include "ui/MiddleMenuPanel.h"
#include "ui/MixerPanel.h"
#include "ui/ModPanel.h"
#include "ui/RiffHistoryPanel.h"
#include "ui/WaveformPanel.h"

#include <atomic>

// The native face of the editor: the tab pages, the section waveform strips, the riff history strip, the
// tab bar and the input-mode picker that slides up over the pages. It keeps player 1's active tab in the
// shared state, where the engine and the capture code read it. Message thread only.
class NativeUIPanel : public juce::Component
{
public:
    explicit NativeUIPanel(std::atomic<int>& activeTab);

    void updateLayoutForTab(MiddleMenuPanel::Tab tab);
    // Shows the page and toggle of the tab that the state holds, writing nothing.
    void followStateTab();
    bool isPickerOpen() const;
    void togglePicker();
    void closePicker();

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0F0F23)); }
    void resized() override;

    // Catches a press anywhere outside the open picker.
    class OverlayDismissor : public juce::Component
    {
    public:
        void mouseDown(const juce::MouseEvent&) override
        {
            if (onDismiss)
                onDismiss();
        }
        std::function<void()> onDismiss;
    };

    InputPanel inputPanel;
    FXPanel fxPanel;
    ModPanel modPanel;
    MixerPanel mixerPanel;
    WaveformPanel waveformPanel;
    RiffHistoryPanel riffHistoryPanel;
    MiddleMenuPanel middleMenuPanel;
    SelectionOverlay selectionOverlay;
    OverlayDismissor overlayDismissor;

private:
    void showPage(MiddleMenuPanel::Tab tab);
    void openPicker();

    juce::ComponentAnimator animator;
    std::atomic<int>& activeTab;
};
