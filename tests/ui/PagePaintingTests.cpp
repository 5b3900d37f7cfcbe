/*
 * Paints the native interface's four tabs into images and checks them by counting colours and
 * differing pixels, so no reference pictures are needed. The test first gives the pages something
 * to draw: riffs in the history, audio in a retro player and a touched effects pad. That setup has
 * to come before the snapshots, and the message loop has to run in between so that the editor can
 * react to the touch. The images are kept until the end because every page is compared with the
 * ones before it.
 */
#include "plugin/QueltoAudioProcessor.h"
#include "session/SessionFixtures.h"
#include "support/MessageLoop.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace
{
// Where the painted pages go when the environment names a folder, for a person to look at them.
void keepForViewing(const juce::Image& image, const juce::String& name)
{
    // An unset variable reads as an empty string, and then nothing is written, so an ordinary run
    // leaves no files behind.
    const auto folder = juce::SystemStats::getEnvironmentVariable("QUELTO_UI_SNAPSHOTS", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File(folder).getChildFile(name + ".png");
    // A JUCE FileOutputStream appends to an existing file, so without the delete a second run
    // would put its PNG after the old one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

int distinctColours(const juce::Image& image, juce::Rectangle<int> area)
{
    // Looks at every second pixel in both directions, so the result is a lower bound on the number
    // of colours in the area.
    std::set<juce::uint32> colours;
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
            colours.insert(image.getPixelAt(x, y).getARGB());
    return int(colours.size());
}

int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt(x, y) != b.getPixelAt(x, y);
    return count;
}
} // namespace

// Each page of the hidden native interface, with something on it, painted as the screen would show it.
TEST(NativePages, EachPagePaintsItsOwnControls)
{
    QueltoAudioProcessor processor;
    auto& engine = processor.getEngine();
    engine.prepareToPlay(512, 44100.0);
    for (int i = 0; i < 3; ++i)
        processor.getHistory().addRiff(quelto::test::makeRiff(i + 2, 4800, i + 1));
    auto& retro = engine.getPlayerRetro(0);
    std::vector<float> block(512);
    // Twenty seconds at 44100 Hz are 882000 samples, which takes 1723 blocks of 512. A tone of
    // about 351 Hz swells under a much slower sine, so the drawn waveform has visible peaks and
    // gaps.
    for (int written = 0; written < 44100 * 20; written += 512)
    {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = 0.6f * std::sin(float(written + int(i)) * 0.0003f) *
                       std::sin(float(written + int(i)) * 0.05f);
        const float* channels[] = {block.data(), block.data()};
        retro.pushBlock(channels, 2, 512);
    }

    MainComponent editor(processor);
    auto& panel = editor.getNativePanel();
    panel.setBounds(0, 0, 480, 900);
    panel.riffHistoryPanel.pollHistory();
    // Steps the cards' animation to its end here, so the snapshots don't catch them halfway.
    while (panel.riffHistoryPanel.content.animateStep())
        ;
    panel.waveformPanel.updateWaveform(engine, 120.0);

    // Something on each page: a held pad mid-gesture, the touched slot's knobs.
    auto& grid = panel.fxPanel.padGrid;
    auto& delay = *grid.buttons[4];
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> upRight{float(delay.getWidth()) * 0.9f, 0.0f};
    grid.handleMouseEvent(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), upRight, {},
                                           1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &delay, &delay, now, upRight, now, 1,
                                           false),
                          true);
    // Puts the last remote command a second in the past, since a fresh stamp can disable a page,
    // as the mixer's test shows for its panel.
    processor.getState().lastRemoteCommandMs = juce::Time::getMillisecondCounter() - 1000;
    quelto::test::pumpMessages(50); // the editor's tick follows the touch onto the MOD page

    const MiddleMenuPanel::Tab tabs[] = {MiddleMenuPanel::Mic, MiddleMenuPanel::FX, MiddleMenuPanel::Mod,
                                         MiddleMenuPanel::Mixer};
    const char* const names[] = {"mic", "fx", "mod", "mixer"};
    std::vector<juce::Image> pages;
    for (size_t i = 0; i < std::size(tabs); ++i)
    {
        panel.updateLayoutForTab(tabs[i]);
        panel.middleMenuPanel.setToggleState(tabs[i]);
        pages.push_back(panel.createComponentSnapshot(panel.getLocalBounds(), false));
        keepForViewing(pages.back(), "native-" + juce::String(names[i]));
    }

    const auto pageArea = panel.inputPanel.getBounds();
    const auto stripsArea = panel.waveformPanel.getBounds().getUnion(panel.riffHistoryPanel.getBounds());
    for (size_t i = 0; i < pages.size(); ++i)
    {
        EXPECT_GT(distinctColours(pages[i], pageArea), 8) << names[i];
        EXPECT_GT(distinctColours(pages[i], stripsArea), 8) << names[i]; // waveforms and riff cards
        // Compares each pair once, six comparisons for four pages. The threshold equals ten full
        // rows of pixels, so a differing line of text or a highlight a few pixels high is not
        // enough.
        for (size_t j = 0; j < i; ++j)
            EXPECT_GT(differingPixels(pages[i], pages[j], pageArea), pageArea.getWidth() * 10)
                << names[i] << " looks like " << names[j];
    }
    // The title and the knob count depend on the pad touched earlier: the MOD page has to show
    // that pad's effect.
    EXPECT_EQ(panel.modPanel.getTitle(), "MOD: DELAY");
    int shownKnobs = 0;
    for (const auto& knob : panel.modPanel.knobs)
        shownKnobs += knob->knob.isVisible();
    EXPECT_EQ(shownKnobs, 4);
}
