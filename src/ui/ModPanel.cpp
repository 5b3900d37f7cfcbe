/*
 * Draws a page of eight knobs and keeps it in step with the shared pad state in both directions. A
 * knob turned by hand goes from the slider through onKnobChanged to handleKnob and on to the
 * engine. The other way, updateVisuals compares the last touch with the one on show, then either
 * rebuilds title, labels and values or just moves the knobs that have drifted; both write without
 * notification, so nothing shown comes back as an edit. The label texts decide which knobs are
 * visible. attachCallbacks must run before a knob or button reaches the controller.
 */
#include "ui/ModPanel.h"

#include "core/QueltoAudioState.h"
#include "DSP/pads/FXPresetManager.h"
#include "DSP/pads/KnobLabels.h"
#include "engine/QueltoAudioEngine.h"

namespace
{
constexpr int editorPlayer = 0; // the native pages act as player 1
constexpr int touchedMegaPad = 2;
constexpr uint32_t remoteLockMs = 499;
constexpr int titleHeight = 30, buttonRowHeight = 40, labelHeight = 20, knobsPerRow = 4;
// Half the knobs' step: a slot value that the knob already shows, rounded, is left alone.
constexpr double knobShownTolerance = 0.005;

// Guards the direct indexing of the pad records and slot parameters, neither of which checks its
// index here.
bool isSlot(int pad) noexcept
{
    return pad >= 0 && pad < quelto::dsp::numMegaSlots;
}
} // namespace

ModPanel::KnobWithLabel::KnobWithLabel()
{
    knob.setRange(0.0, 1.0, 0.01);
    label.setJustificationType(juce::Justification::centred);
    label.setFont(juce::FontOptions(13.0f, juce::Font::bold));
}

// The label text doubles as the mapping flag: an empty text, "Unmapped" or "-" hides the knob at
// the next layout.
bool ModPanel::KnobWithLabel::isMapped() const
{
    const auto text = label.getText();
    return text.isNotEmpty() && text != "Unmapped" && text != "-";
}

ModPanel::ModPanel()
{
    const std::pair<juce::TextButton*, juce::uint32> buttons[] = {
        {&resetButton, 0xFFFF4444}, {&saveButton, 0xFF00CC66}, {&closeButton, 0xFF66AAFF}};
    for (const auto& [button, onColour] : buttons)
    {
        button->setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF2A2A4A));
        button->setColour(juce::TextButton::buttonOnColourId, juce::Colour(onColour));
        addAndMakeVisible(*button);
    }
    resetButton.onClick = [this] {
        if (onReset)
            onReset();
    };
    saveButton.onClick = [this] {
        if (onSave)
            onSave();
    };
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };

    title.setJustificationType(juce::Justification::centred);
    title.setFont(juce::FontOptions(18.0f, juce::Font::bold));
    addAndMakeVisible(title);

    for (int i = 0; i < numKnobs; ++i)
    {
        auto entry = std::make_unique<KnobWithLabel>();
        // The callback is tested when the knob moves, not here, so it can be assigned after
        // construction.
        entry->knob.onValueChange = [this, i] {
            if (onKnobChanged)
                onKnobChanged(i, float(knobs[size_t(i)]->knob.getValue()));
        };
        // Added hidden; resized() reveals a knob once its label counts as mapped.
        addChildComponent(entry->knob);
        addChildComponent(entry->label);
        knobs.push_back(std::move(entry));
    }
}

void ModPanel::setKnobValue(int knob, float value, juce::NotificationType notification)
{
    if (knob >= 0 && knob < numKnobs)
        knobs[size_t(knob)]->knob.setValue(value, notification);
}

void ModPanel::setKnobLabel(int knob, const juce::String& text)
{
    if (knob < 0 || knob >= numKnobs)
        return;
    knobs[size_t(knob)]->label.setText(text, juce::dontSendNotification);
    // A new text can show or hide a knob, which moves the ones after it, so the whole grid is laid
    // out again.
    resized();
}

void ModPanel::setTitle(const juce::String& name)
{
    title.setText("MOD: " + name.toUpperCase(), juce::dontSendNotification);
}

void ModPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF131326));
    g.setColour(juce::Colours::white.withAlpha(0.05f));
    g.drawRect(getLocalBounds(), 1);
}

void ModPanel::resized()
{
    auto area = getLocalBounds().reduced(4);
    title.setBounds(area.removeFromTop(std::min(area.getHeight(), titleHeight)));
    auto buttons = area.removeFromBottom(std::min(area.getHeight(), buttonRowHeight));
    const int buttonWidth = buttons.getWidth() / 3;
    resetButton.setBounds(buttons.removeFromLeft(buttonWidth).reduced(4));
    saveButton.setBounds(buttons.removeFromLeft(buttonWidth).reduced(4));
    closeButton.setBounds(buttons.reduced(4));

    const int columnWidth = area.getWidth() / knobsPerRow;
    // With a 400 by 300 area the columns are 100 wide and the rows min(150, 120) = 120 high, which
    // leaves a 100 by 100 cell under the label.
    const int rowHeight = std::min(area.getHeight() / 2, columnWidth + labelHeight); // square knobs
    // Counts mapped knobs only, so they close up without gaps: if just knobs 0, 2 and 5 are
    // mapped, they take columns 0, 1 and 2 of the first row.
    int shown = 0;
    for (auto& entry : knobs)
    {
        const bool mapped = entry->isMapped();
        entry->knob.setVisible(mapped);
        entry->label.setVisible(mapped);
        if (!mapped)
            continue;
        const int row = shown / knobsPerRow, column = shown % knobsPerRow;
        auto cell = juce::Rectangle<int>(area.getX() + column * columnWidth, area.getY() + row * rowHeight,
                                         columnWidth, rowHeight);
        entry->label.setBounds(cell.removeFromTop(std::min(cell.getHeight(), labelHeight)));
        entry->knob.setBounds(cell.reduced(6));
        ++shown;
    }
}

ModTabController::ModTabController(ModPanel& modPanel, InputPanel& inputPanel, QueltoAudioEngine& audioEngine,
                                   QueltoAudioState& sharedState)
    : panel(modPanel), micPanel(inputPanel), engine(audioEngine), state(sharedState)
{
}

juce::StringArray ModTabController::knobLabelsForSlot(int slot)
{
    return quelto::dsp::knobLabelsForSlot(slot);
}

void ModTabController::attachCallbacks()
{
    panel.onKnobChanged = [this](int knob, float value) { handleKnob(knob, value); };
    panel.onReset = [this] { handleReset(); };
    panel.onSave = [this] { handleSave(); };
    panel.onClose = [] { handleCopy(); };
    // A page opened before player 1 touched a pad keeps its blank title.
    shownType = state.lastTouchedType[editorPlayer].load();
    // The pair is recorded even when no labels are built, so updateVisuals sees no change and
    // leaves the page alone until the next touch.
    shownPad = state.lastTouchedPad.load();
    if (shownType == touchedMegaPad)
        updateLabels();
}

// A result of 0 or more is within range and can index the slot arrays directly; an out-of-range
// pad also gives -1.
int ModTabController::touchedSlot() const
{
    if (state.lastTouchedType[editorPlayer].load() != touchedMegaPad)
        return -1;
    const int pad = state.lastTouchedPad.load();
    return isSlot(pad) ? pad : -1;
}

void ModTabController::handleKnob(int knob, float value)
{
    if (const int slot = touchedSlot(); slot >= 0 && knob >= 0 && knob < ModPanel::numKnobs)
        engine.setSlotKnob(slot, knob, value);
}

// Moves the pad's position back to the centre and leaves the knob values as they are.
void ModTabController::handleReset()
{
    if (state.lastTouchedType[editorPlayer].load() != touchedMegaPad)
        return;
    const int pad = state.lastTouchedPad.load();
    // Held to the end of the method, so the change and its publication are one step for anyone
    // else who takes this lock.
    const std::lock_guard<std::mutex> writer(engine.getPadWriterLock());
    auto& pads = engine.getFxController().padManager;
    if (isSlot(pad))
    {
        auto& record = pads.pads[size_t(pad)];
        record.x = record.y = 0.5f;
        // An active pad also becomes the newest activation: with the counter at 7 it gets order 8.
        // An inactive pad keeps its old order.
        if (record.active)
            record.order = ++pads.activationCounter;
    }
    engine.publishPads();
}

void ModTabController::handleSave()
{
    quelto::dsp::FXPresetManager::saveFXDefaults(engine.getMegaFx().slotParameters);
}

void ModTabController::handleCopy()
{
    juce::SystemClipboard::copyTextToClipboard("Effect Settings\n");
}

// Stores the touch it is about to show, so the next refresh takes the cheaper followKnobs path
// unless the touch changes again.
void ModTabController::updateLabels()
{
    const int type = state.lastTouchedType[editorPlayer].load();
    const int pad = state.lastTouchedPad.load();
    shownType = type;
    shownPad = pad;

    panel.setTitle(state.getLastTouchedName());
    // All labels are cleared first; otherwise a knob that the new slot does not name would keep
    // the previous slot's label and stay visible.
    for (int i = 0; i < ModPanel::numKnobs; ++i)
        panel.setKnobLabel(i, "Unmapped");
    if (type != touchedMegaPad)
        return;

    const auto& slots = engine.getMegaFx().slotParameters;
    for (int i = 0; i < ModPanel::numKnobs; ++i)
        panel.setKnobValue(i, isSlot(pad) ? slots[size_t(pad)].values[size_t(i)].load() : 0.0f,
                           juce::dontSendNotification);
    const auto labels = knobLabelsForSlot(pad);
    // An empty entry leaves its knob "Unmapped" and therefore hidden. Entries past the eighth are
    // dropped by setKnobLabel.
    for (int i = 0; i < labels.size(); ++i)
        if (labels[i].isNotEmpty())
            panel.setKnobLabel(i, labels[i]);
}

// The slot must already be in range, as touchedSlot() guarantees. A stored 0.503 leaves a knob at
// 0.50 alone, while 0.51 moves it; without the tolerance, a value between two knob steps would be
// set again at every refresh.
void ModTabController::followKnobs(int slot)
{
    const auto& values = engine.getMegaFx().slotParameters[size_t(slot)].values;
    for (int i = 0; i < ModPanel::numKnobs; ++i)
    {
        const double value = values[size_t(i)].load(std::memory_order_relaxed);
        auto& knob = panel.knobs[size_t(i)]->knob;
        if (std::abs(knob.getValue() - value) > knobShownTolerance)
            knob.setValue(value, juce::dontSendNotification);
    }
}

void ModTabController::updateVisuals()
{
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00 to
    // 0x00000100 it gives 512. The page is locked up to and including 499 ms and free from 500.
    const uint32_t sinceRemote = juce::Time::getMillisecondCounter() - state.lastRemoteCommandMs.load();
    panel.setEnabled(sinceRemote > remoteLockMs);

    if (state.lastTouchedType[editorPlayer].load() != shownType || state.lastTouchedPad.load() != shownPad)
        updateLabels();
    else if (const int slot = touchedSlot(); slot >= 0)
        followKnobs(slot);
}
