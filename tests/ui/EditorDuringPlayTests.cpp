#include "plugin/QueltoAudioProcessor.h"
#include "server/StatePublication.h"
#include "support/MessageLoop.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// The instance as a host drives it: a tone into player 1's input, block after block, with the message
// thread running between blocks.
struct PlayingInstance
{
    QueltoAudioProcessor processor;
    juce::AudioBuffer<float> io;
    juce::MidiBuffer midi;
    int64_t played = 0;

    PlayingInstance()
    {
        processor.prepareToPlay(rate, block);
        io.setSize(std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                   block);
        processor.getState().isPlaying = true;
    }

    void play(double seconds)
    {
        for (int done = 0; done < int(seconds * rate); done += block)
        {
            io.clear();
            for (int k = 0; k < block; ++k)
                io.setSample(0, k,
                             0.3f * float(std::sin(double(played + k) * 2.0 *
                                                   juce::MathConstants<double>::pi * 220.0 / rate)));
            processor.processBlock(io, midi);
            played += block;
            quelto::test::pumpMessages(1);
        }
    }

    uint64_t position() { return processor.getEngine().getPlayerRetro(0).getTotalWritten(); }

    // Every value the clients see, as a new client receives it.
    juce::var observableState()
    {
        return juce::JSON::parse(
            juce::String(quelto::websocket::buildFullState(processor.getServer(), true, false)))["data"];
    }

    // The state once the work that a capture leaves in the background has landed, while the riff plays on:
    // unchanged for a second.
    juce::var settledState()
    {
        auto last = observableState();
        for (int i = 0, unchanged = 0; i < 80; ++i)
        {
            play(0.25);
            auto now = observableState();
            unchanged = juce::JSON::toString(now) == juce::JSON::toString(last) ? unchanged + 1 : 0;
            if (unchanged == 4)
                return now;
            last = std::move(now);
        }
        ADD_FAILURE() << "the state never settled";
        return last;
    }
};

// The paths at which two states differ, for the failure message.
void collectDifferences(const juce::var& a, const juce::var& b, const juce::String& path,
                        juce::StringArray& out)
{
    auto* objectA = a.getDynamicObject();
    auto* objectB = b.getDynamicObject();
    if (objectA != nullptr && objectB != nullptr)
    {
        std::set<juce::String> keys;
        for (const auto& p : objectA->getProperties())
            keys.insert(p.name.toString());
        for (const auto& p : objectB->getProperties())
            keys.insert(p.name.toString());
        for (const auto& key : keys)
            collectDifferences(objectA->getProperty(key), objectB->getProperty(key), path + "." + key, out);
        return;
    }
    if (a.isArray() && b.isArray() && a.size() == b.size())
    {
        for (int i = 0; i < a.size(); ++i)
            collectDifferences(a[i], b[i], path + "[" + juce::String(i) + "]", out);
        return;
    }
    if (juce::JSON::toString(a, true) != juce::JSON::toString(b, true))
        out.add(path + ": " + juce::JSON::toString(a, true).substring(0, 80) + " -> " +
                juce::JSON::toString(b, true).substring(0, 80));
}
} // namespace

// A performance in progress: a first loop recorded, sections captured over it, another first loop
// recording, while the editor opens and closes again and again. None of that changes what the clients see.
TEST(EditorDuringPlay, OpeningAndClosingChangesNothingClientsSee)
{
    PlayingInstance instance;
    auto& server = instance.processor.getServer();
    ASSERT_TRUE(server.callbacksAttached.load()); // the primary instance, with its commands
    auto& playback = instance.processor.getEngine().getPlayback();
    for (size_t i = 0; i < playback.mixerVolumes.size(); ++i)
        playback.mixerVolumes[i] = 0.25f + 0.05f * float(i);
    instance.processor.getState().inputGains[0][0] = 0.4f;
    // Sorting layers into composites would go on in the background long after a capture, editor or not.
    instance.processor.getState().autoBassConsolidateEnabled = false;

    instance.play(1.0);
    server.onStartFirstLoopRecord(1, instance.position(), 0.0);
    instance.play(4.0);
    server.onStopFirstLoopRecord(1, instance.position(), 0.0);
    instance.play(1.0);
    ASSERT_GE(instance.processor.getHistory().riffs.size(), 1u);

    for (int cycle = 0; cycle < 4; ++cycle)
    {
        server.onTriggerSection(1.0f, 1, instance.position(), 0.0); // a capture just before the editor opens
        const bool recording = cycle == 1;
        if (recording)
            server.onStartFirstLoopRecord(1, instance.position(), 0.0);
        const auto before = instance.settledState();
        {
            MainComponent editor(instance.processor);
            instance.play(0.5); // the editor's refresh runs between blocks
        }
        instance.play(0.1);
        juce::StringArray differences;
        collectDifferences(before, instance.observableState(), "", differences);
        EXPECT_TRUE(differences.isEmpty()) << "cycle " << cycle << ":\n" << differences.joinIntoString("\n");
        if (recording)
            server.onStopFirstLoopRecord(1, instance.position(), 0.0);
    }
    instance.play(0.5);
    EXPECT_GE(instance.processor.getHistory().riffs.size(), 5u);
}

TEST(EditorDuringPlay, TheSpaceKeyFlipsTheTransportHereAndOnlyAsksAHostAndTheHeaderAndTabsFollow)
{
    PlayingInstance instance;
    auto& state = instance.processor.getState();
    state.isVstMode = false;
    MainComponent editor(instance.processor);
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_FALSE(state.isPlaying.load());
    EXPECT_EQ(editor.getHeader().playButton.getButtonText(), "PLAY");
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(state.isPlaying.load());
    EXPECT_FALSE(editor.keyPressed(juce::KeyPress('a')));

    state.isVstMode = true;
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(state.isPlaying.load()); // the host decides

    // A change from elsewhere shows on the next refresh.
    state.isPlaying = false;
    state.bpm = 97.0;
    quelto::test::pumpMessages(50);
    EXPECT_EQ(editor.getHeader().playButton.getButtonText(), "PLAY");
    EXPECT_EQ(editor.getHeader().bpmDisplay.getText(), "97.0 BPM");

    state.activeTab[0] = 2; // as a client's tab and input-mode commands for player 1 leave them
    state.inputMode = 3;
    quelto::test::pumpMessages(50);
    auto& panel = editor.getNativePanel();
    EXPECT_TRUE(panel.modPanel.isVisible());
    EXPECT_FALSE(panel.inputPanel.isVisible());
    EXPECT_TRUE(panel.middleMenuPanel.tabButton(MiddleMenuPanel::Mod).getToggleState());
    EXPECT_EQ(panel.middleMenuPanel.tabButton(MiddleMenuPanel::Mic).getButtonText(), "BASS");
}
