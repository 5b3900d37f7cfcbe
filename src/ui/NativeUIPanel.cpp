/*
 * Stacks the pages, strips and tab bar, switches between the pages and slides the input-mode
 * picker in and out. updateLayoutForTab and openPicker write the chosen tab to the shared atomic,
 * while followStateTab only reads it, so a tab set elsewhere can be shown without being written
 * back. The picker rests on the z-order and on the tab bar's position, so openPicker arranges both
 * before it starts the slide.
 */
#include "ui/NativeUIPanel.h"

namespace
{
constexpr int historyHeight = 85, stripsHeight = 120, tabBarHeight = 40, pickerHeight = 60;
constexpr int slideMs = 250;
} // namespace

NativeUIPanel::NativeUIPanel(std::atomic<int>& playerTab) : activeTab(playerTab)
{
    addAndMakeVisible(inputPanel);
    addAndMakeVisible(fxPanel);
    addChildComponent(modPanel);
    modPanel.setTitle("NONE");
    addAndMakeVisible(mixerPanel);
    addAndMakeVisible(waveformPanel);
    addAndMakeVisible(riffHistoryPanel);
    addAndMakeVisible(middleMenuPanel);
    addChildComponent(selectionOverlay);
    addChildComponent(overlayDismissor);

    middleMenuPanel.onInputButtonClicked = [this] { togglePicker(); };
    selectionOverlay.onModeSelected = [this](InputMode mode) {
        middleMenuPanel.setInputMode(mode);
        closePicker();
    };
    selectionOverlay.onClose = [this] { closePicker(); };
    overlayDismissor.onDismiss = [this] { closePicker(); };
}

void NativeUIPanel::showPage(MiddleMenuPanel::Tab tab)
{
    inputPanel.setVisible(tab == MiddleMenuPanel::Mic);
    fxPanel.setVisible(tab == MiddleMenuPanel::FX);
    modPanel.setVisible(tab == MiddleMenuPanel::Mod);
    mixerPanel.setVisible(tab == MiddleMenuPanel::Mixer);
}

void NativeUIPanel::updateLayoutForTab(MiddleMenuPanel::Tab tab)
{
    activeTab.store(int(tab));
    showPage(tab);
    // The picker belongs to the Mic page, so moving to another tab puts it away.
    if (tab != MiddleMenuPanel::Mic && selectionOverlay.isVisible())
        closePicker();
    resized();
}

void NativeUIPanel::followStateTab()
{
    // Limits the stored number to the four tabs before the cast: 7 shows tab 3 and -1 shows tab 0.
    const auto tab = MiddleMenuPanel::Tab(juce::jlimit(0, 3, activeTab.load()));
    showPage(tab);
    middleMenuPanel.setToggleState(tab);
    resized();
}

// closePicker slides the overlay below the bottom edge but leaves it visible, so the position has
// to be tested too.
bool NativeUIPanel::isPickerOpen() const
{
    return selectionOverlay.isVisible() && selectionOverlay.getY() < getHeight();
}

void NativeUIPanel::togglePicker()
{
    if (isPickerOpen())
        closePicker();
    else
        openPicker();
}

void NativeUIPanel::openPicker()
{
    selectionOverlay.setVisible(true);
    overlayDismissor.setVisible(true);
    overlayDismissor.setBounds(getLocalBounds());

    // Front to back: tab bar, history, strips, picker, dismissor, pages.
    overlayDismissor.toFront(false);
    // Each toFront call goes above the earlier ones, so the calls run from back to front.
    selectionOverlay.toFront(false);
    waveformPanel.toFront(false);
    riffHistoryPanel.toFront(false);
    middleMenuPanel.toFront(false);

    activeTab.store(int(MiddleMenuPanel::Mic));
    showPage(MiddleMenuPanel::Mic);
    middleMenuPanel.setToggleState(MiddleMenuPanel::Mic);
    // Places the tab bar first, because the slide starts from its top edge.
    resized();

    const int top = middleMenuPanel.getY();
    // In a panel 800 high the tab bar's top is at 555. The picker starts there, hidden behind the
    // bar and strips, and rises to 495.
    selectionOverlay.setBounds(0, top, getWidth(), pickerHeight);
    animator.animateComponent(&selectionOverlay, {0, top - pickerHeight, getWidth(), pickerHeight}, 1.0f,
                              slideMs, false, 0.0, 0.5);
}

void NativeUIPanel::closePicker()
{
    const auto bounds = selectionOverlay.getBounds();
    animator.animateComponent(&selectionOverlay, bounds.withY(getHeight()), 1.0f, slideMs, false, 0.0, 0.0);
    // Hidden at once rather than after the slide, so presses reach the page straight away.
    overlayDismissor.setVisible(false);
}

void NativeUIPanel::resized()
{
    auto area = getLocalBounds();
    riffHistoryPanel.setBounds(area.removeFromBottom(std::min(area.getHeight(), historyHeight)));
    waveformPanel.setBounds(area.removeFromBottom(std::min(area.getHeight(), stripsHeight)));
    middleMenuPanel.setBounds(area.removeFromBottom(std::min(area.getHeight(), tabBarHeight)));
    middleMenuPanel.toFront(false);
    for (juce::Component* page :
         std::initializer_list<juce::Component*>{&inputPanel, &fxPanel, &modPanel, &mixerPanel})
        page->setBounds(area);

    if (selectionOverlay.isVisible())
    {
        // Keeps the current y, so a layout pass does not undo the picker's open or closed
        // position.
        selectionOverlay.setBounds(0, selectionOverlay.getY(), getWidth(), pickerHeight);
        overlayDismissor.setBounds(getLocalBounds());
    }
}
