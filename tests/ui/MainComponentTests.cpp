/*
 * Opens and closes the main editor over a live processor and checks the border between them: the
 * editor shows shared values, writes none merely by opening or refreshing, and leaves nothing
 * behind when it closes. Messages are pumped by hand so that queued calls and the refresh run,
 * then results are read from the processor's state or the editor's controls. Where a client's
 * command is needed, the test calls the server's callback directly.
 */
#include "core/MessageThread.h"
#include "plugin/QueltoAudioProcessor.h"
#include "session/SessionFixtures.h"
#include "support/MessageLoop.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

// The player id is the port less 3455: 3456 gives 1 and 3460 gives 5. Nothing is clamped, so port
// 0 gives -3455. The flag adds secondary_instance when false, and the last number goes into v as
// it is.
TEST(MainComponent, PageAddressNamesThePlayerOfThePort)
{
    EXPECT_EQ(MainComponent::pageAddress(3456, true, 42), "http://localhost:3456/?player_id=1&v=42");
    EXPECT_EQ(MainComponent::pageAddress(3460, true, 7), "http://localhost:3460/?player_id=5&v=7");
    EXPECT_EQ(MainComponent::pageAddress(3457, false, 1),
              "http://localhost:3457/?player_id=2&v=1&secondary_instance=true");
    EXPECT_EQ(MainComponent::pageAddress(0, false, 1),
              "http://localhost:0/?player_id=-3455&v=1&secondary_instance=true");
}

namespace
{
// The values that an opening editor used to overwrite, set away from their defaults.
struct Performance
{
    double bpm;
    bool playing;
    int tab, inputMode, rootNote, scale;
    float inputGain, reverbSize, reverbMix;
    std::vector<float> faders;
    juce::String hostState;

    // Takes the values at the moment of the call. The returned list fills the fields by position,
    // so a new field must be added at the same place in both.
    static Performance of(QueltoAudioProcessor& processor)
    {
        auto& s = processor.getState();
        juce::MemoryBlock block;
        // What the host would save, compared as a whole, so a change to a saved value that has no
        // field here is also noticed.
        processor.getStateInformation(block);
        std::vector<float> faders;
        for (auto& volume : processor.getEngine().getPlayback().mixerVolumes)
            faders.push_back(volume.load());
        return {s.bpm.load(),
                s.isPlaying.load(),
                s.activeTab[0].load(),
                s.inputMode.load(),
                s.rootNote.load(),
                s.scaleIndex.load(),
                s.inputGains[0][0].load(),
                s.reverb[0].params[0].size.load(),
                s.reverb[0].params[0].mix.load(),
                faders,
                block.toString()};
    }
    // Compares every field exactly, floats included, so a value that was merely rounded and
    // written back counts as a change.
    bool operator==(const Performance&) const = default;
};

void playSomething(QueltoAudioState& s)
{
    s.bpm = 300.0; // a first loop may set a tempo outside what the controls offer
    s.isPlaying = true;
    s.activeTab[0] = 3;
    s.inputMode = 2;
    s.rootNote = 5;
    s.scaleIndex = 3;
    s.inputGains[0][0] = 0.25f;
    s.reverb[0].params[0].size = 0.9f;
    s.reverb[0].params[0].mix = 0.1f;
}
} // namespace

TEST(MainComponent, OpeningClosingAndRefreshingTheEditorChangesNoStateValue)
{
    QueltoAudioProcessor processor;
    playSomething(processor.getState());
    for (auto& volume : processor.getEngine().getPlayback().mixerVolumes)
        volume = 0.5f;
    const auto before = Performance::of(processor);
    // Three rounds, because closing one editor or opening the next could change a value that the
    // first opening left alone.
    for (int i = 0; i < 3; ++i)
    {
        auto editor = std::make_unique<MainComponent>(processor);
        EXPECT_EQ(processor.getMainComponent(), editor.get());
        quelto::test::pumpMessages(150); // the deferred page load and the 60 Hz refresh run
        EXPECT_EQ(editor->getHeader().bpmDisplay.getText(), "300.0 BPM");
        editor.reset();
        // The processor must forget the editor as it is destroyed, or it would keep a dangling
        // pointer.
        EXPECT_EQ(processor.getMainComponent(), nullptr);
    }
    EXPECT_EQ(Performance::of(processor), before);
}

TEST(MainComponent, TheTempoMirrorOnlyDisplays)
{
    QueltoAudioProcessor processor;
    processor.getState().bpm = 300.0;
    MainComponent editor(processor);
    // 300 lies above the 240 that a typed tempo may reach, so a mirror that went through the entry
    // path would reject it or alter the tempo.
    editor.updateBpm(300.0);
    EXPECT_DOUBLE_EQ(processor.getState().bpm.load(), 300.0);
    EXPECT_EQ(editor.getHeader().bpmDisplay.getText(), "300.0 BPM");
    EXPECT_DOUBLE_EQ(editor.getWaveformPanel().getBPM(), 300.0);
}

TEST(MainComponent, AnUpdatePostedToAClosedEditorDoesNothing)
{
    QueltoAudioProcessor processor;
    auto editor = std::make_unique<MainComponent>(processor);
    bool ran = false;
    auto* raw = editor.get();
    // The liveness token ties the call to the editor's lifetime. Once the editor is gone the
    // queued lambda is dropped, which matters because raw would then point to freed memory.
    quelto::postToMessageThread(editor->liveness(), [&ran, raw] {
        ran = true;
        raw->updateBpm(90.0);
    });
    editor.reset();
    quelto::test::pumpMessages(50);
    EXPECT_FALSE(ran);
}

TEST(MainComponent, TheHiddenNativePanelsLayOutAndPaint)
{
    QueltoAudioProcessor processor;
    processor.getHistory().addRiff(quelto::test::makeRiff(3));
    MainComponent editor(processor);
    EXPECT_FALSE(editor.getHeader().isVisible());
    EXPECT_FALSE(editor.getNativePanel().isVisible());

    auto& strips = editor.getWaveformPanel();
    // The panels are hidden in the editor, so they get their size here; without an area there
    // would be nothing to paint.
    strips.setBounds(0, 0, 700, 120);
    auto& riffs = editor.getRiffHistoryPanel();
    riffs.setBounds(0, 0, 600, 85);
    // Called directly, so the card exists before the paint without waiting for a refresh.
    riffs.pollHistory();
    for (juce::Component* panel :
         {static_cast<juce::Component*>(&strips), static_cast<juce::Component*>(&riffs)})
    {
        const auto image = panel->createComponentSnapshot(panel->getLocalBounds(), false);
        EXPECT_EQ(image.getBounds(), panel->getLocalBounds());
    }
    EXPECT_EQ(riffs.content.getItems().size(), 1u);
}

TEST(MainComponent, TheFirstLoopTestButtonsSendNothingWithoutAServer)
{
    QueltoAudioProcessor processor;
    auto& server = processor.getServer();
    // Flag and callback are kept and put back at the end. The lambda refers to calls, which is
    // destroyed before the processor, so it must not stay in the server.
    const auto attached = server.callbacksAttached.load();
    int calls = 0;
    auto previous = server.onStartFirstLoopRecord;
    server.callbacksAttached = false;
    server.onStartFirstLoopRecord = [&](int, uint64_t, double) { ++calls; };
    {
        MainComponent editor(processor);
        // The button is found by its text. If none matched, the loop would check nothing, but the
        // final count would be 0 and fail.
        for (auto* child : editor.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child);
                button != nullptr && button->getButtonText() == "REC 1ST LOOP (TEST)")
            {
                button->triggerClick();
                quelto::test::pumpMessages(20);
                EXPECT_EQ(calls, 0);
                server.callbacksAttached = true;
                button->triggerClick();
                quelto::test::pumpMessages(20);
                EXPECT_EQ(calls, 1);
            }
    }
    EXPECT_EQ(calls, 1);
    server.onStartFirstLoopRecord = previous;
    server.callbacksAttached = attached;
}

TEST(MainComponent, ASectionCaptureMovesTheOpenEditorsFadersToTheNewRiff)
{
    QueltoAudioProcessor processor;
    auto* session = processor.getSessionController();
    ASSERT_NE(session, nullptr);
    processor.prepareToPlay(48000.0, 512);
    // With no editor open there is no mixer to move, and captures must cope with a null view.
    EXPECT_EQ(processor.captureMixerView(), nullptr);

    auto editor = std::make_unique<MainComponent>(processor);
    ASSERT_EQ(processor.captureMixerView(), &editor->getCaptureMixerView());
    auto& channels = editor->getNativePanel().mixerPanel.channels;
    // Moved without notification, so no volume is written; position 0 only makes the later change
    // visible.
    for (auto& channel : channels)
        channel->fader.setValue(0.0, juce::dontSendNotification);

    // Nothing was played: the new riff holds no layer, and every strip shows a neutral fader.
    session->triggerSection(1.0f, 1, 0, 0.0, processor.captureMixerView());
    quelto::test::pumpMessages(50);
    for (auto& channel : channels)
        EXPECT_DOUBLE_EQ(channel->fader.getValue(), MixChannel::positionForGain(1.0f));

    // An update still queued when the editor closes finds it gone.
    for (auto& channel : channels)
        channel->fader.setValue(0.0, juce::dontSendNotification);
    session->triggerSection(1.0f, 1, 0, 0.0, processor.captureMixerView());
    // Closed before any message is pumped, so the update is still waiting with a view that no
    // longer exists.
    editor.reset();
    quelto::test::pumpMessages(50);
    EXPECT_EQ(processor.captureMixerView(), nullptr);
}

TEST(MainComponent, WhatAClientChangesShowsOnTheNativePagesAtTheNextRefresh)
{
    QueltoAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    auto& server = processor.getServer();
    ASSERT_TRUE(server.callbacksAttached.load());
    MainComponent editor(processor);
    auto& panel = editor.getNativePanel();
    auto& mixer = panel.mixerPanel;
    auto& mic = panel.inputPanel.mic;

    server.onSetVolume(3, 0.5f);
    server.onMuteChannel(2, true);
    server.onSetGain(0, 0.0f, 1);
    server.onSetReverbSize(0.3f);
    server.onSetReverbMix(0.2f);
    // Sent out of order for the mixer on purpose: its selector reports lengths shortest first, the
    // strips keep them longest first.
    server.onSetLengths({8.0f, 3.0f, 0.25f});
    server.onSetKey(14); // no such key on the selector
    server.onSetScale(4);
    quelto::test::pumpMessages(50);

    EXPECT_NEAR(mixer.channels[3]->fader.getValue(), MixChannel::positionForGain(0.5f), 0.001);
    EXPECT_TRUE(mixer.channels[2]->muteButton.getToggleState());
    EXPECT_FALSE(mixer.channels[3]->muteButton.getToggleState());
    // Gain 0 has no finite decibel value, so the dial rests at -60. Read back, that would be a
    // gain of 0.001, which is why the dial must not write to the state.
    EXPECT_DOUBLE_EQ(mic.gainDial.getValue(), -60.0);
    EXPECT_NEAR(mic.reverbSizeKnob.getValue(), 0.3, 1e-6);
    EXPECT_NEAR(mic.reverbMixKnob.getValue(), 0.2, 1e-6);
    EXPECT_EQ(mixer.loopLengths.selectedLengths(), (std::vector<float>{0.25f, 3.0f, 8.0f}));
    EXPECT_EQ(editor.getWaveformPanel().getLengths(), (std::vector<float>{8.0f, 3.0f, 0.25f}));
    EXPECT_DOUBLE_EQ(editor.getWaveformPanel().getSampleRate(), 48000.0) << "strips timed as recorded";
    // Id 0 is a combo box with nothing selected.
    EXPECT_EQ(mixer.keyBox.getSelectedId(), 0);
    // Combo box ids start at 1 because 0 means no selection, so scale 4 has id 5.
    EXPECT_EQ(mixer.scaleBox.getSelectedId(), 5);

    // Following the state writes nothing back: the gain stays silent, the key stays out of range.
    EXPECT_EQ(processor.getState().inputGains[0][0].load(), 0.0f);
    EXPECT_EQ(processor.getState().rootNote.load(), 14);
    server.onSetGain(0, 1.0f, 1);
    quelto::test::pumpMessages(30);
    EXPECT_DOUBLE_EQ(mic.gainDial.getValue(), 0.0);
}
