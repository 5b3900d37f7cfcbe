/*
 * Turns mouse gestures on the FX page into pad and layer changes in the engine and the shared
 * state. The pad grid listens to its buttons, works out a pad number and a position from 0 to 1,
 * and passes them up through FXPanel to FXTabController, which updates the pad records under the
 * pad writer lock and then writes the last-touched values without it. Layer clicks arrive there
 * too, as an eight-bit mask. Until attachCallbacks has run, the buttons light up but change
 * nothing else. The event handler and the painting share the drag state, and a timer gathers the
 * repaints between them.
 */
#include "ui/FXPanel.h"
#include "ui/GridLayout.h"

#include "core/QueltoAudioState.h"
#include "engine/QueltoAudioEngine.h"

namespace
{
using Grid = quelto::dsp::FXGridLayout;

const juce::Colour offColour{0xFF1A1A2E}, onColour{0xFF00CC66};
constexpr int refreshHz = 60;
constexpr int editorPlayer = 0; // the native pages act as player 1
constexpr int touchedMegaPad = 2;
constexpr int gridInset = 5, layerBandHeight = 100, layerGridHeight = 80;

// Checked before a pad number indexes a slot table or a pad record: 0 to 23 pass, -1 and 24 do
// not.
bool isPad(int pad) noexcept
{
    return pad >= 0 && pad < UnifiedFXGrid::numPads;
}
} // namespace

void FXButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // The outline is 1.5 pixels wide and centred on this edge, so it reaches 0.75 pixels outwards;
    // the inset of 1 keeps it from being clipped.
    const auto bounds = getLocalBounds().toFloat().reduced(1.0f);
    auto fill = getToggleState() ? onColour : offColour;
    if (highlighted || down)
        fill = fill.brighter(0.2f);
    g.setColour(fill);
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(onColour.withAlpha(0.5f));
    g.drawRoundedRectangle(bounds, 4.0f, 1.5f);
    g.setColour(juce::Colours::white);
    g.setFont(juce::FontOptions(14.0f).withStyle("Medium"));
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

UnifiedFXGrid::UnifiedFXGrid()
{
    for (int i = 0; i < numPads; ++i)
    {
        auto& button = buttons[size_t(i)];
        button = std::make_unique<FXButton>(Grid::slotName[size_t(i)]);
        // showToggles decides what is lit. A button that toggled itself would also light the reset
        // pad and switch a lit pitch pad off.
        button->setClickingTogglesState(false);
        // Events from a button reach the grid with that button as eventComponent, which is how
        // padOf tells the pads apart.
        button->addMouseListener(this, false);
        addAndMakeVisible(*button);
    }
    startTimerHz(refreshHz);
}

UnifiedFXGrid::~UnifiedFXGrid()
{
    for (auto& button : buttons)
        button->removeMouseListener(this);
}

bool UnifiedFXGrid::isTriggerPad(int pad) noexcept
{
    if (!isPad(pad))
        return false;
    switch (Grid::slotType[size_t(pad)])
    {
    case Grid::PitchUp:
    case Grid::PitchDown:
    case Grid::Reverse:
    case Grid::Scratch:
    case Grid::GoTo:
    case Grid::PitchReset:
        return true;
    default:
        return false;
    }
}

// Finds the pad by comparing component addresses. A result of -1 makes handleMouseEvent ignore the
// event.
int UnifiedFXGrid::padOf(const juce::MouseEvent& event) const
{
    for (int i = 0; i < numPads; ++i)
        if (event.eventComponent == buttons[size_t(i)].get())
            return i;
    // The button where a press began keeps the mouse until release, so this is only a press on the grid
    // itself between the pads.
    if (event.eventComponent == this && dragging)
        return activePad;
    return -1;
}

// Needs a valid pad whose button has its bounds. With cells of 100 by 100, pad 0 asks for an area
// at (-100, -100) of 300 by 300, which is moved to (0, 0).
void UnifiedFXGrid::openGesture(int pad)
{
    activePad = pad;
    dragging = true;
    const auto cell = buttons[size_t(pad)]->getBounds();
    auto area = juce::Rectangle<int>(cell.getX() - cell.getWidth(), cell.getY() - cell.getHeight(),
                                     std::max(0, 3 * cell.getWidth()), std::max(0, 3 * cell.getHeight()));
    // Moved, never shrunk, to lie inside the grid.
    if (area.getRight() > getWidth())
        area.setX(getWidth() - area.getWidth());
    // Tested after the right edge so that the left edge wins when the area is wider than the grid.
    // In a grid 5 pixels wide the rounded cells can be 2 wide and the area 6; it then starts at 0
    // and runs over on the right.
    if (area.getX() < 0)
        area.setX(0);
    if (area.getBottom() > getHeight())
        area.setY(getHeight() - area.getHeight());
    if (area.getY() < 0)
        area.setY(0);
    dragArea = area;
}

// Drags come in with down set, just like presses, so an area opens only if this pad has none yet.
// Opening it again would do no more than repeat the same bounds.
void UnifiedFXGrid::handleMouseEvent(const juce::MouseEvent& event, bool down)
{
    // Must come before the reset below: for an event on the grid itself, padOf reads dragging and
    // activePad.
    const int pad = padOf(event);
    if (pad < 0)
        return;

    const bool trigger = isTriggerPad(pad);
    if (!down)
    {
        // dragArea keeps its value, so the release position below is still measured against the
        // area of the gesture.
        dragging = false;
        activePad = -1;
    }
    else if (!trigger && !(dragging && activePad == pad))
        openGesture(pad);

    float x = 0.5f, y = 0.5f;
    if (!trigger && dragArea.getWidth() > 0 && dragArea.getHeight() > 0)
    {
        // The event is relative to the button, the area to the grid. For pad 0 with its area at
        // (0, 0) and 300 pixels square, a press at (50, 50) gives x = 0.17 and y = 0.83; a pad
        // whose area was not moved starts near 0.5, 0.5. Positions outside the area stop at 0 or
        // 1.
        const auto p = event.getEventRelativeTo(this).position;
        x = juce::jlimit(0.0f, 1.0f, (p.x - float(dragArea.getX())) / float(dragArea.getWidth()));
        y = juce::jlimit(0.0f, 1.0f, 1.0f - (p.y - float(dragArea.getY())) / float(dragArea.getHeight()));
    }
    padX = x;
    padY = y;

    if (onPadEvent)
        onPadEvent(pad, down, x, y);
    showToggles(pad, down);
    needsRepaint = true;
}

void UnifiedFXGrid::showToggles(int pad, bool down)
{
    const auto show = [this](int index, bool on) {
        buttons[size_t(index)]->setToggleState(on, juce::dontSendNotification);
    };
    if (pad == Grid::pitchResetSlot)
    {
        // The step is back at 0: neither direction stays lit, and the reset itself never shows.
        if (down)
        {
            show(Grid::pitchUpSlot, false);
            show(Grid::pitchDownSlot, false);
        }
        return;
    }
    if (pad == Grid::pitchUpSlot || pad == Grid::pitchDownSlot)
    {
        if (down)
            show(pad, true); // lit until a reset: the step stays after the release
        return;
    }
    show(pad, down);
}

void UnifiedFXGrid::timerCallback()
{
    // Several events between two ticks end in one repaint, and an idle grid is not repainted from
    // here.
    if (!needsRepaint)
        return;
    needsRepaint = false;
    repaint();
}

void UnifiedFXGrid::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF0A0A1A).withAlpha(0.2f));
}

// Runs after the buttons are painted, so the drag area covers the pads beneath it.
void UnifiedFXGrid::paintOverChildren(juce::Graphics& g)
{
    if (!dragging)
        return;
    const auto area = dragArea.toFloat();
    g.setColour(juce::Colour(0xCC000000));
    g.fillRoundedRectangle(area, 10.0f);
    g.setColour(onColour);
    g.drawRoundedRectangle(area, 10.0f, 2.0f);

    g.setColour(onColour.withAlpha(0.2f));
    for (int third = 1; third < 3; ++third)
    {
        const float fx = area.getX() + area.getWidth() * float(third) / 3.0f;
        const float fy = area.getY() + area.getHeight() * float(third) / 3.0f;
        g.drawVerticalLine(int(fx), area.getY(), area.getBottom());
        g.drawHorizontalLine(int(fy), area.getX(), area.getRight());
    }

    const float cx = area.getX() + padX * area.getWidth();
    // Undoes the flip made in handleMouseEvent, so the dot lies under the pointer.
    const float cy = area.getY() + (1.0f - padY) * area.getHeight();
    g.setColour(onColour);
    g.fillEllipse(cx - 10.0f, cy - 10.0f, 20.0f, 20.0f);
    g.setColour(onColour.withAlpha(0.5f));
    g.drawHorizontalLine(int(cy), area.getX(), area.getRight());
    g.drawVerticalLine(int(cx), area.getY(), area.getBottom());
}

void UnifiedFXGrid::resized()
{
    const int rows = numPads / columns;
    const float cellWidth = float(getWidth()) / float(columns);
    const float cellHeight = float(getHeight()) / float(rows);
    for (int i = 0; i < numPads; ++i)
    {
        const int column = i % columns, row = i / columns;
        // Rounding outwards leaves no gaps between cells. At a width of 402 a cell is 100.5 wide:
        // column 0 covers 0 to 101 and column 1 covers 100 to 201, overlapping by a pixel. The
        // intersection keeps the result inside the grid.
        buttons[size_t(i)]->setBounds(
            juce::Rectangle<float>(float(column) * cellWidth, float(row) * cellHeight, cellWidth, cellHeight)
                .getSmallestIntegerContainer()
                .getIntersection(getLocalBounds()));
    }
}

ZigzagLayerGrid::ZigzagLayerGrid()
{
    for (int i = 0; i < numLayers; ++i)
    {
        auto& b = buttons[size_t(i)];
        b.setButtonText(juce::String(i + 1));
        b.setClickingTogglesState(true);
        b.setColour(juce::TextButton::buttonColourId, offColour);
        b.setColour(juce::TextButton::buttonOnColourId, onColour);
        // All layers start lit, a mask of 255, until showSelection replaces it.
        b.setToggleState(true, juce::dontSendNotification);
        // The button has already toggled when onClick runs, so the mask includes this click.
        b.onClick = [this] {
            if (onSelectionChanged)
                onSelectionChanged(getSelectionMask());
        };
        addAndMakeVisible(b);
    }
}

// Bit 0 is the first button: a mask of 5 lights the buttons labelled 1 and 3. getSelectionMask
// reads it back the same way.
void ZigzagLayerGrid::showSelection(uint8_t mask)
{
    for (int i = 0; i < numLayers; ++i)
        buttons[size_t(i)].setToggleState((mask >> i) & 1, juce::dontSendNotification);
}

uint8_t ZigzagLayerGrid::getSelectionMask() const
{
    uint8_t mask = 0;
    for (int i = 0; i < numLayers; ++i)
        if (buttons[size_t(i)].getToggleState())
            mask = uint8_t(mask | (1 << i));
    return mask;
}

void ZigzagLayerGrid::resized()
{
    auto area = getLocalBounds();
    layOutInRows(area, buttons, 2, 4);
}

FXPanel::FXPanel()
{
    // The handler is looked up at each event, so it may be set after the panel is built.
    padGrid.onPadEvent = [this](int pad, bool pressed, float x, float y) {
        if (onPadEvent)
            onPadEvent(pad, pressed, x, y);
    };
    addAndMakeVisible(padGrid);
    addAndMakeVisible(layerGrid);
}

void FXPanel::resized()
{
    auto area = getLocalBounds();
    // At a height of 300 the layers take the lower 100 and the pads get 200, less 5 on each side.
    // A panel lower than 100 gives all its height to the layers.
    auto layers = area.removeFromBottom(std::min(area.getHeight(), layerBandHeight));
    padGrid.setBounds(area.reduced(gridInset));
    layerGrid.setBounds(
        layers.removeFromTop(std::min(layers.getHeight(), layerGridHeight)).reduced(gridInset, 0));
}

FXTabController::FXTabController(FXPanel& fxPanel, QueltoAudioEngine& audioEngine,
                                 QueltoAudioState& sharedState)
    : panel(fxPanel), engine(audioEngine), state(sharedState)
{
}

// The panel keeps callbacks that point to this controller, so it must still exist whenever they
// run.
void FXTabController::attachCallbacks(std::function<void()> onAfterPress)
{
    afterPress = std::move(onAfterPress);
    panel.onPadEvent = [this](int pad, bool pressed, float x, float y) { handlePad(pad, pressed, x, y); };
    panel.layerGrid.onSelectionChanged = [this](uint8_t mask) {
        for (auto& selected : state.playerSelectedLayers)
            selected.store(mask);
    };
    panel.layerGrid.showSelection(state.playerSelectedLayers[editorPlayer].load());
}

void FXTabController::startEffect(int pad, float x)
{
    // The pitch step is tried first; the slot is triggered only when pressPitchPad returns false.
    if (!engine.getFxController().pressPitchPad(pad))
        engine.getMegaFx().triggerSlot(pad, x);
}

void FXTabController::handlePad(int pad, bool pressed, float x, float y)
{
    auto& pads = engine.getFxController().padManager;
    bool anyHeld = false;
    {
        // Held until the pads are published, so no other holder of this lock can change the
        // records halfway.
        const std::lock_guard<std::mutex> writer(engine.getPadWriterLock());
        if (isPad(pad))
        {
            // Read before press changes the record. Drags also arrive as presses, and this keeps
            // them from restarting the effect.
            const bool wasActive = pads.pads[size_t(pad)].active;
            if (pressed)
                pads.press(pad, x, y); // every press or drag makes the pad the newest
            else
            {
                // The release carries a last position, stored before the pad is let go.
                pads.move(pad, x, y);
                pads.release(pad);
            }
            if (pressed && !wasActive)
                startEffect(pad, x);
        }
        engine.publishPads();
        // Looks at every record, not just this pad's, while the lock still protects them.
        for (const auto& p : pads.pads)
            anyHeld = anyHeld || p.active;
    }

    // The lock is released by now, so afterPress does not run under it. This branch runs for drags
    // too.
    if (pressed)
    {
        state.lastTouchedType[editorPlayer].store(touchedMegaPad);
        state.lastTouchedPad.store(pad);
        state.setLastTouchedName(isPad(pad) ? juce::String(Grid::slotName[size_t(pad)])
                                            : juce::String("None"));
        if (afterPress)
            afterPress();
    }
    else if (!anyHeld)
        state.megaFxSuspended.store(false);
}
