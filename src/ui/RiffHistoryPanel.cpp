/*
 * Shows the riff history as a row of cards that can be dragged sideways and clicked. One timer
 * polls the history's revision and count; on a change updateItems rebuilds the cards, keeping the
 * position and thumbnails of riffs it already knows. A second, faster timer slides the cards
 * towards their targets and stops once they arrive. The cards hold their own peak data, so
 * painting takes the history lock only to collect the ids still present. The history is borrowed
 * and must outlive its use here.
 */
#include "ui/RiffHistoryPanel.h"

#include "core/Riff.h"

#include <unordered_set>

namespace
{
constexpr int pollMs = 33;
constexpr int slideHz = 60;
constexpr float cardWidth = 80.0f, cardGap = 10.0f, margin = 10.0f;
// Painting draws one pixel per bin, so 80 bins fill a card 80 wide; change this together with
// cardWidth.
constexpr int thumbnailBins = 80;
const juce::Colour cyan{0xFF00FFFF}, green{0xFF00CC66};
} // namespace

RiffHistoryPanel::RiffHistoryPanel()
{
    setOpaque(true);
    setBufferedToImage(true);
    viewport.setScrollBarsShown(false, false, false, false);
    // Dragging is handled by the content's own mouse methods instead.
    viewport.setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::never);
    viewport.setViewedComponent(&content, false);
    addAndMakeVisible(viewport);
    startTimer(pollMs);
}

RiffHistoryPanel::~RiffHistoryPanel()
{
    // The viewport does not own the content, so it is detached before either member is destroyed.
    viewport.setViewedComponent(nullptr, false);
}

void RiffHistoryPanel::setHistory(const RiffHistory* newHistory)
{
    history = newHistory;
    content.updateItems();
    repaint();
}

void RiffHistoryPanel::timerCallback()
{
    if (history == nullptr)
        return;
    int revision = 0, count = 0;
    {
        // Revision and count are read under one lock so that they belong together. The scope ends
        // before updateItems, which takes the same lock: a juce::SpinLock is not re-entrant and
        // would hang.
        const juce::SpinLock::ScopedLockType hold(history->lock);
        revision = history->revision.load();
        count = int(history->riffs.size());
    }
    if (revision == lastRevision && count == lastRiffCount)
        return;
    lastRevision = revision;
    lastRiffCount = count;
    content.updateItems();
    // Must follow updateItems, which sets the new width; the last entry of the history sits at the
    // right end.
    viewport.setViewPosition(std::max(0, content.getWidth() - viewport.getWidth()), 0);
    repaint();
}

void RiffHistoryPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF0A0A1A));
    g.setColour(juce::Colours::white.withAlpha(0.05f));
    g.fillRect(0, 0, getWidth(), 1);
}

void RiffHistoryPanel::resized()
{
    viewport.setBounds(getLocalBounds());
    content.updateItems();
}

RiffHistoryPanel::ContentComponent::ContentComponent(RiffHistoryPanel& owner) : panel(owner) {}

std::vector<float>
RiffHistoryPanel::ContentComponent::generateThumbnail(const juce::AudioBuffer<float>& buffer, int bins)
{
    std::vector<float> values(size_t(std::max(bins, 0)), 0.0f);
    if (bins <= 0)
        return values;
    const int n = buffer.getNumSamples();
    const int perBin = std::max(n / bins, 1);
    // Caps the work at fewer than 128 reads per bin and channel, which matters because updateItems
    // calls this with the history lock held. For 48000 samples and 80 bins, perBin is 600 and step
    // is 9, so 67 samples are read.
    const int step = std::max(perBin / 64, 1);
    float largest = 0.0f;
    for (int j = 0; j < bins; ++j)
    {
        // With fewer samples than bins, perBin is 1 and the bins past the end read nothing and
        // stay 0.
        const int first = perBin * j;
        const int end = std::min(perBin * (j + 1), n);
        float peak = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* samples = buffer.getReadPointer(c);
            for (int s = first; s < end; s += step)
                peak = std::max(peak, std::abs(samples[s]));
        }
        values[size_t(j)] = peak;
        largest = std::max(largest, peak);
    }
    // Scales the loudest bin to 1, but the floor keeps near-silence small (a peak of 0.002 becomes
    // 0.2) and prevents a division by zero.
    const float scale = std::max(largest, 0.01f);
    for (auto& v : values)
        v /= scale;
    return values;
}

// Builds a new list in history order and moves known cards into it, so a riff that has left the
// history loses its card.
void RiffHistoryPanel::ContentComponent::updateItems()
{
    const int viewWidth = panel.viewport.getWidth();
    const int height = panel.viewport.getHeight();
    if (panel.history == nullptr)
    {
        items.clear();
        setSize(viewWidth, height);
        repaint();
        return;
    }

    std::vector<RiffItem> rebuilt;
    {
        const juce::SpinLock::ScopedLockType hold(panel.history->lock);
        const auto& riffs = panel.history->riffs;
        const int n = int(riffs.size());
        const int width =
            std::max(int(cardWidth) * n + int(cardGap) * std::max(n - 1, 0) + 2 * int(margin), viewWidth);
        setSize(width, height);
        const float h = float(height);
        rebuilt.reserve(riffs.size());
        for (int k = 0; k < n; ++k)
        {
            const auto& riff = riffs[size_t(n - 1 - k)];
            // Cards are placed from the right at a pitch of 90. With three riffs in a view 400
            // wide the targets are 310, 220 and 130; with twenty the content is 1810 wide and the
            // oldest entry lands at 10, the margin.
            const juce::Rectangle<float> target(float(width) - 90.0f - 90.0f * float(k), 0.0f, cardWidth, h);
            auto old =
                std::find_if(items.begin(), items.end(), [&](const RiffItem& i) { return i.id == riff.id; });
            RiffItem item;
            if (old != items.end())
                item = std::move(*old);
            else
            {
                item.id = riff.id;
                // A new card starts just below the view and rises into place.
                item.bounds = {target.getX(), h, cardWidth, h};
            }
            item.targetBounds = target;
            // Only layers beyond those already drawn are computed: with 3 thumbnails and 5
            // buffers, slots 3 and 4 are added and the first three stay as they were.
            for (size_t slot = item.thumbnails.size(); slot < riff.layerBuffers.size(); ++slot)
                item.thumbnails.push_back(generateThumbnail(riff.layerBuffers[slot], thumbnailBins));
            rebuilt.push_back(std::move(item));
        }
    }
    items = std::move(rebuilt);
    // Restarts the slide, since the timer stops itself whenever the cards are at rest.
    startTimerHz(slideHz);
    repaint();
}

// Each step covers a quarter of the remaining distance, so a card 100 away goes to 75, then 56.25,
// and snaps to its target once within half a pixel on both axes. The size is applied at once,
// without animation.
bool RiffHistoryPanel::ContentComponent::animateStep()
{
    bool moved = false;
    for (auto& item : items)
    {
        auto& b = item.bounds;
        const auto& t = item.targetBounds;
        if (std::abs(b.getX() - t.getX()) > 0.5f || std::abs(b.getY() - t.getY()) > 0.5f)
        {
            b.setPosition(b.getX() + (t.getX() - b.getX()) * 0.25f, b.getY() + (t.getY() - b.getY()) * 0.25f);
            moved = true;
        }
        else
            b.setPosition(t.getPosition());
        b.setSize(t.getWidth(), t.getHeight());
    }
    return moved;
}

void RiffHistoryPanel::ContentComponent::timerCallback()
{
    if (animateStep())
        repaint();
    else
        stopTimer();
}

void RiffHistoryPanel::ContentComponent::paint(juce::Graphics& g)
{
    if (getHeight() <= 0)
        return;
    if (panel.history != nullptr && items.empty())
    {
        g.setColour(juce::Colours::white.withAlpha(0.2f));
        g.setFont(juce::FontOptions(12.0f, juce::Font::italic));
        g.drawText("No riffs yet...", getLocalBounds(), juce::Justification::centred);
        return;
    }

    // The ids are copied out so that the drawing itself runs without the lock. A card whose riff
    // was removed since the last rebuild is skipped.
    std::unordered_set<juce::String> present;
    if (panel.history != nullptr)
    {
        const juce::SpinLock::ScopedLockType hold(panel.history->lock);
        for (const auto& riff : panel.history->riffs)
            present.insert(riff.id.toString());
    }

    for (const auto& item : items)
    {
        if (present.count(item.id.toString()) == 0)
            continue;
        const bool playing = panel.isRiffPlaying && panel.isRiffPlaying(item.id);
        const auto card = item.bounds;
        g.setColour(juce::Colour(0xFF16162B));
        g.fillRoundedRectangle(card, 6.0f);
        const auto faint = juce::Colours::white.withAlpha(0.1f);
        // Playing takes precedence: a card that is both playing and selected gets the playing
        // look.
        if (playing)
        {
            g.setColour(cyan.withAlpha(0.15f));
            g.fillRoundedRectangle(card, 6.0f);
            g.setColour(cyan);
            g.drawRoundedRectangle(card, 6.0f, 2.0f);
        }
        else if (item.id == panel.selectedRiffId)
        {
            g.setColour(faint);
            g.fillRoundedRectangle(card, 6.0f);
            g.setColour(green);
            g.drawRoundedRectangle(card, 6.0f, 2.0f);
        }
        else
        {
            g.setColour(faint);
            g.drawRoundedRectangle(card, 6.0f, 1.0f);
        }

        const size_t lanes = item.thumbnails.size();
        if (lanes == 0)
            continue;
        const float laneHeight = card.getHeight() / float(lanes);
        for (size_t i = 0; i < lanes; ++i)
        {
            // Lanes stack upwards from the bottom: in a card 80 high with four layers, layer 0
            // covers 60 to 80 and layer 3 covers 0 to 20.
            const juce::Rectangle<float> lane(card.getX(), card.getBottom() - float(i + 1) * laneHeight,
                                              card.getWidth(), laneHeight);
            g.setColour(juce::Colour(i % 2 == 1 ? 0xFF353555 : 0xFF22223F));
            g.fillRoundedRectangle(lane, 2.0f);
            g.setColour(playing ? cyan : green.withAlpha(0.6f));
            const float middle = lane.getCentreY();
            const auto& values = item.thumbnails[i];
            for (size_t v = 0; v < values.size(); ++v)
            {
                // A full-scale bar fills 90% of its lane, which keeps neighbouring lanes apart;
                // 0.5 in a lane 20 high gives a bar 9 high.
                const float half = juce::jlimit(0.0f, 1.0f, values[v]) * 0.45f * laneHeight;
                g.fillRect(card.getX() + float(v), middle - half, 1.0f, 2.0f * half);
            }
            g.setColour(juce::Colours::white.withAlpha(0.1f));
            g.fillRect(lane.getX(), lane.getY(), lane.getWidth(), 1.0f);
        }
    }
}

void RiffHistoryPanel::ContentComponent::mouseDown(const juce::MouseEvent& e)
{
    // Screen coordinates are used because the content moves under the pointer while scrolling,
    // which would distort positions relative to it.
    dragStartScreenX = e.getScreenX();
    dragStartViewX = panel.viewport.getViewPositionX();
}

void RiffHistoryPanel::ContentComponent::mouseDrag(const juce::MouseEvent& e)
{
    // Dragging 50 to the left from view position 100 asks for 150, held between 0 and the last
    // position that still fills the view.
    const int limit = std::max(0, getWidth() - panel.viewport.getWidth());
    panel.viewport.setViewPosition(
        juce::jlimit(0, limit, dragStartViewX + (dragStartScreenX - e.getScreenX())), 0);
}

void RiffHistoryPanel::ContentComponent::mouseUp(const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const auto point = e.position;
    // Tests the card where it is drawn now, even in mid-slide, not its target.
    const auto hit =
        std::find_if(items.begin(), items.end(), [&](const RiffItem& i) { return i.bounds.contains(point); });
    if (hit == items.end())
    {
        // A default-constructed juce::Uuid is a new random id, so it matches no card and the
        // selection is cleared.
        panel.selectedRiffId = juce::Uuid();
        repaint();
        return;
    }
    panel.selectedRiffId = hit->id;
    std::optional<Riff> chosen;
    if (panel.history != nullptr)
    {
        const juce::SpinLock::ScopedLockType hold(panel.history->lock);
        const int index = panel.history->indexOf(hit->id);
        // A riff that left the history since the last rebuild is not found; its card is marked as
        // selected but nothing is reported.
        if (index >= 0)
        {
            // Identity only: the receiver loads the riff by id, and copying its audio under the lock would
            // hold up the disk thread.
            const auto& riff = panel.history->riffs[size_t(index)];
            chosen.emplace();
            chosen->id = riff.id;
            chosen->name = riff.name;
        }
    }
    // Called after the lock is released, so the receiver can take the history lock itself.
    if (chosen && panel.onRiffSelected)
        panel.onRiffSelected(*chosen);
    repaint();
}
