/*
 * Tests the native panels one by one: the level meter, the header, the loop strips and the riff
 * cards. They are fed directly with levels, tempi, audio or riffs, and painting goes into an
 * image, so no window is needed. Steps that a timer or the mouse would drive, such as polling,
 * animation and clicks, are called by hand, which keeps their order fixed.
 */
#include "core/MessageThread.h"
#include "plugin/QueltoAudioProcessor.h"
#include "session/SessionFixtures.h"
#include "support/MessageLoop.h"
#include "ui/LevelMeter.h"
#include "ui/MainComponent.h"
#include "ui/RiffHistoryPanel.h"
#include "ui/TopHeaderComponent.h"
#include "ui/WaveformPanel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Paints a component into an image, as it would be painted on screen, without a window.
juce::Image paintToImage(juce::Component& component)
{
    // The component needs a size first: JUCE returns a null image for an empty area.
    return component.createComponentSnapshot(component.getLocalBounds(), false);
}

// Stops at the first pixel that differs. An image without pixels gives false.
bool anyPixelDiffersFrom(const juce::Image& image, juce::Colour background)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y) != background)
                return true;
    return false;
}
} // namespace

TEST(LevelMeter, RisesAtOnceFallsSmoothlyAndHoldsThePeak)
{
    LevelMeter meter;
    meter.setLevel(1.0f);
    for (int i = 0; i < 10; ++i)
        meter.setLevel(0.0f);
    // Each call with a lower level keeps 85 percent of the old one, so ten calls leave about
    // 0.197. The peak loses only 0.05 in the same time.
    EXPECT_NEAR(meter.level, std::pow(0.85f, 10.0f), 1e-6);
    EXPECT_NEAR(meter.peak, 0.95f, 1e-6);
    // 0.5 is above the decayed 0.197, so it is taken at once with no smoothing.
    meter.setLevel(0.5f);
    EXPECT_FLOAT_EQ(meter.level, 0.5f);

    EXPECT_EQ(LevelMeter::getColourForLevel(0.95f), juce::Colour(0xFFFF0000));
    EXPECT_EQ(LevelMeter::getColourForLevel(0.7f), juce::Colour(0xFFFFAA00));
    EXPECT_EQ(LevelMeter::getColourForLevel(0.6f), juce::Colour(0xFF00CC66));
}

TEST(LevelMeter, PaintsBothOrientationsAtAnyLevel)
{
    // -1 and 2 lie outside the meter's range and must still paint. Only the image's width is
    // checked, not its pixels.
    for (const bool horizontal : {true, false})
        for (const float level : {-1.0f, 0.0f, 0.5f, 2.0f})
        {
            LevelMeter meter;
            meter.horizontal = horizontal;
            meter.setSize(horizontal ? 120 : 20, horizontal ? 20 : 120);
            meter.setLevel(level);
            const auto image = paintToImage(meter);
            EXPECT_EQ(image.getWidth(), meter.getWidth());
        }
}

TEST(TopHeader, AcceptsOnlyTypedTempiFrom40To240)
{
    // The unit is optional and its case is ignored. Both limits are accepted, while 39.9 and 300
    // are rejected rather than moved to the nearest limit.
    const struct
    {
        const char* text;
        std::optional<double> bpm;
    } cases[] = {{"128 bpm", 128.0},     {"128BPM", 128.0},     {"40", 40.0},           {"240", 240.0},
                 {"39.9", std::nullopt}, {"300", std::nullopt}, {"fast", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(TopHeaderComponent::parseTypedBpm(c.text), c.bpm) << c.text;
}

TEST(TopHeader, ShowsTheSharedTempoAndARejectedEntryFallsBack)
{
    // Declared before the header, which reads it by reference and must not outlive it.
    std::atomic<double> bpm{97.5};
    TopHeaderComponent header(bpm);
    std::vector<double> requested;
    header.onBpmChanged = [&](double value) { requested.push_back(value); };

    // The synchronous notification makes the label act as if the text had been typed, so the
    // result can be checked on the next line.
    header.bpmDisplay.setText("300", juce::sendNotificationSync);
    EXPECT_TRUE(requested.empty());
    EXPECT_EQ(header.bpmDisplay.getText(), "97.5 BPM");

    header.bpmDisplay.setText("128 bpm", juce::sendNotificationSync);
    EXPECT_EQ(requested, std::vector<double>{128.0});
    EXPECT_DOUBLE_EQ(bpm.load(), 97.5); // a request only; the header never writes the tempo
}

TEST(TopHeader, PlayStateChangesTheButtonWithoutCallingBack)
{
    std::atomic<double> bpm{120.0};
    TopHeaderComponent header(bpm);
    int calls = 0;
    header.onPlayStateChanged = [&](bool) { ++calls; };
    // Shows a state that was set elsewhere. If it called back, a mere display update would act as
    // a new play or stop request.
    header.setPlayState(false);
    EXPECT_EQ(header.playButton.getButtonText(), "PLAY");
    EXPECT_FALSE(header.playButton.getToggleState());
    EXPECT_EQ(calls, 0);

    // The click is posted as a message, so the count changes only once the loop below has run.
    header.playButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(calls, 1);
}

TEST(WaveformPanel, InstallsLengthsLongestFirstAndMapsClicksToStrips)
{
    WaveformPanel panel;
    panel.setActiveLengths({1.0f, 4.0f, 0.25f});
    EXPECT_EQ(panel.getLengths(), (std::vector<float>{4.0f, 1.0f, 0.25f}));
    EXPECT_EQ(panel.getSectionData().size(), 3u);
    // An empty list does not leave the panel empty but installs six standard lengths.
    panel.setActiveLengths({});
    EXPECT_EQ(panel.getLengths(), (std::vector<float>{8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f}));

    panel.setActiveLengths({2.0f, 1.0f});
    panel.setSize(200, 120);
    std::vector<float> triggered;
    panel.onSectionTriggered = [&](float bars) { triggered.push_back(bars); };
    panel.triggerSection(1);
    // Only sections 0 and 1 exist, so 5 must neither call back nor move the highlight.
    panel.triggerSection(5);
    EXPECT_EQ(triggered, std::vector<float>{1.0f});
    EXPECT_EQ(panel.getHighlightedSection(), 1);

    // A tempo of 1 is not taken over; the panel reads 120 afterwards.
    panel.setBPM(1.0);
    EXPECT_DOUBLE_EQ(panel.getBPM(), 120.0);

    EXPECT_EQ(WaveformPanel::labelForLength(0.25f), "1/4");
    EXPECT_EQ(WaveformPanel::labelForLength(16.0f), "16");
    EXPECT_EQ(WaveformPanel::labelForLength(1.5f), "1.5");
}

TEST(WaveformPanel, FillsAStripOnlyWhenItsNewerEdgeLiesInTheHistoryAndOnlyWhenPainted)
{
    QueltoAudioState state;
    RiffHistory history;
    state.playerSlotActive[0] = true;
    QueltoAudioEngine engine(state, history);
    // Block size comes first here and the rate second, the reverse of the processor's
    // prepareToPlay.
    engine.prepareToPlay(512, 44100.0);
    auto& retro = engine.getPlayerRetro(0);
    std::vector<float> block(512, 0.5f);
    const float* channels[] = {block.data(), block.data()};
    // 862 blocks of 512 make 441344 samples, just over ten seconds at 44.1 kHz.
    for (int written = 0; written < 441000; written += 512)
        retro.pushBlock(channels, 2, 512);

    WaveformPanel panel;
    // A new panel has seven strips, so each is 700 / 7 = 100 pixels wide, which is the number of
    // points expected below.
    panel.setSize(700, 120);
    panel.updateWaveform(engine, 120.0);
    for (const auto& strip : panel.getSectionData())
        EXPECT_TRUE(strip.empty()); // nothing is read before a paint

    paintToImage(panel);
    const auto& data = panel.getSectionData();
    // At 120 BPM a bar of four beats lasts 2 s: 8 bars back is 16 s and out of reach, 4 bars back
    // is 8 s and within the ten held.
    EXPECT_TRUE(data[0].empty());    // 16 bars: its newer edge, 8 bars back, is older than the 10 s held
    EXPECT_EQ(data[1].size(), 100u); // 8 bars: its newer edge, 4 bars back, is inside
    EXPECT_FALSE(data[6].empty());
}

TEST(RiffHistoryPanel, LaysCardsOutNewestOnTheRightAndSelectsOnClick)
{
    RiffHistory history;
    std::vector<juce::Uuid> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(history.addRiff(quelto::test::makeRiff(2, 4800, i + 1))->id);

    RiffHistoryPanel panel;
    panel.setSize(600, 85);
    panel.setHistory(&history);
    const auto& items = panel.content.getItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(panel.content.getWidth(), 600);
    // The ids are in the order of adding, the cards newest first, so the first card has the last
    // id.
    EXPECT_EQ(items[0].id, ids[2]);
    // Cards are placed 90 pixels apart from the right edge: 600 - 90 = 510, then 420 and 330.
    EXPECT_FLOAT_EQ(items[0].targetBounds.getX(), 510.0f);
    EXPECT_FLOAT_EQ(items[1].targetBounds.getX(), 420.0f);
    EXPECT_FLOAT_EQ(items[2].targetBounds.getX(), 330.0f);
    EXPECT_FLOAT_EQ(items[0].bounds.getY(), 85.0f); // a new card starts below and slides up
    EXPECT_EQ(items[0].thumbnails.size(), 2u);

    // A step returns true while a card is still moving, so the loop ends when all have reached
    // their targets.
    while (panel.content.animateStep())
        ;
    EXPECT_FLOAT_EQ(items[1].bounds.getY(), 0.0f);

    juce::Uuid chosen;
    panel.onRiffSelected = [&](const Riff& riff) { chosen = riff.id; };
    // x = 440 falls on the card that starts at 420, the middle one. The cards must have stopped
    // moving before this click.
    const juce::Point<float> onMiddleCard{440.0f, 40.0f};
    const juce::MouseEvent up(juce::Desktop::getInstance().getMainMouseSource(), onMiddleCard, {}, 1.0f, 0.0f,
                              0.0f, 0.0f, 0.0f, &panel.content, &panel.content, juce::Time::getCurrentTime(),
                              onMiddleCard, juce::Time::getCurrentTime(), 1, false);
    panel.content.mouseUp(up);
    EXPECT_EQ(chosen, ids[1]);
    EXPECT_EQ(panel.selectedRiffId, ids[1]);

    EXPECT_TRUE(history.removeRiff(ids[1]));
    panel.pollHistory();
    ASSERT_EQ(panel.content.getItems().size(), 2u);
    // With the middle riff gone the oldest card closes the gap and moves from 330 to 420.
    EXPECT_FLOAT_EQ(panel.content.getItems()[1].targetBounds.getX(), 420.0f);
    EXPECT_TRUE(anyPixelDiffersFrom(paintToImage(panel), juce::Colour(0xFF0A0A1A)));
}

TEST(RiffHistoryPanel, ThumbnailScalesEachSlotToItsOwnPeak)
{
    juce::AudioBuffer<float> slot(1, 40);
    // The sign alternates while the size grows from 0.01 to 0.4, so the thumbnail has to use
    // absolute values. The first point is 0.01 / 0.4 = 1/40.
    for (int i = 0; i < 40; ++i)
        slot.setSample(0, i, (i % 2 == 0 ? 1.0f : -1.0f) * 0.01f * float(i + 1));
    const auto thumbnail = RiffHistoryPanel::ContentComponent::generateThumbnail(slot, 80);
    ASSERT_EQ(thumbnail.size(), 80u);
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR(thumbnail[size_t(i)], float(i + 1) / 40.0f, 1e-6) << i;
    // 40 samples give 40 points; the other 40 stay at zero instead of the sound being stretched
    // over the full width.
    for (int i = 40; i < 80; ++i)
        EXPECT_EQ(thumbnail[size_t(i)], 0.0f) << i;

    juce::AudioBuffer<float> silent(2, 1000);
    silent.clear();
    // The peak is 0 here; dividing by it would give NaN, which does not equal 0 and would fail.
    for (const float v : RiffHistoryPanel::ContentComponent::generateThumbnail(silent, 80))
        EXPECT_EQ(v, 0.0f);
}
