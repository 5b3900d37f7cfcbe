/*
 * Follows notes from MIDI input to the instrument that plays them, and through the arpeggiator.
 * The first tests call the routing function and the step sequencer directly, with positions in
 * beats. The later ones run a router with two looping synthesizers and a drum sampler block by
 * block: the router hands out the notes, the instruments render, and the router closes the block.
 * Results are read from voice counts, the held-note state and the recorded MIDI events.
 */
#include "engine/instruments/NoteRouter.h"

#include <gtest/gtest.h>

using namespace quelto;

TEST(MidiRouting, ByChannelAndByFocus)
{
    struct Case
    {
        int channel, mode, focus, expected;
    };
    // Mode 1 compares the channel with three assigned ones, here 1, 2 and 3, and returns the place
    // of the match or 0 for none. On channel 5 all three are set to 5 and the first wins. Mode 0
    // returns the focus, or 0 when it is out of range like 4, and the unknown mode 7 acts the same
    // way.
    for (auto [channel, mode, focus, expected] :
         {Case{5, 1, 0, 1}, Case{2, 1, 0, 2}, Case{3, 1, 0, 3}, Case{9, 1, 2, 0}, Case{0, 1, 2, 0},
          Case{17, 1, 2, 0}, Case{9, 0, 2, 2}, Case{9, 0, 0, 0}, Case{9, 0, 4, 0}, Case{9, 7, 3, 3}})
        EXPECT_EQ(routeMidiInput(channel, mode, channel == 5 ? 5 : 1, channel == 5 ? 5 : 2,
                                 channel == 5 ? 5 : 3, focus),
                  expected)
            << channel << " " << mode << " " << focus;
}

TEST(ArpSequencer, DirectionsFollowTheHeldNotes)
{
    arp::ArpSequencer sequencer;
    sequencer.rate = 0; // one step a beat
    std::array<arp::ArpTriggerEvent, arp::maxEvents> events;
    const int chord[] = {64, 60, 67};
    // Plays from beat 0 at one step a beat, so the number of beats is also the number of notes
    // returned.
    auto notesOf = [&](int direction, const int* notes, int count, double beats) {
        sequencer.direction = uint8_t(direction);
        std::vector<int> played;
        const int n = sequencer.processBlock(0.0, beats, true, notes, count, events);
        for (int i = 0; i < n; ++i)
            played.push_back(events[size_t(i)].note);
        return played;
    };
    // The chord is given as 64, 60, 67, so rising order shows that the notes are sorted, and the
    // last case that they are not.
    EXPECT_EQ(notesOf(arp::Up, chord, 3, 3), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(notesOf(arp::Down, chord, 3, 3), (std::vector<int>{67, 64, 60}));
    // The turn repeats neither end: after 67 comes 64, and the next round would begin with 60.
    // With two notes this is plain alternation.
    EXPECT_EQ(notesOf(arp::UpDown, chord, 3, 4), (std::vector<int>{60, 64, 67, 64}));
    EXPECT_EQ(notesOf(arp::UpDown, chord, 2, 2), (std::vector<int>{60, 64}));
    EXPECT_EQ(notesOf(arp::AsPlayed, chord, 3, 3), (std::vector<int>{64, 60, 67}));
}

TEST(ArpSequencer, StepsLieOnTheAbsoluteGrid)
{
    arp::ArpSequencer sequencer; // 1/16: a step every quarter beat
    std::array<arp::ArpTriggerEvent, arp::maxEvents> events;
    const int note[] = {60};
    // The only multiple of a quarter beat between 0.95 and 1.05 is 1.0. Steps depend on the song
    // position, not on where a block begins.
    EXPECT_EQ(sequencer.processBlock(0.95, 1.05, true, note, 1, events), 1);
    EXPECT_EQ(sequencer.processBlock(1.0, 1.25, true, note, 1, events), 1); // the end is exclusive
    EXPECT_EQ(events[0].step, 0);
    // A block without length holds no step, even when it lies on the grid.
    EXPECT_EQ(sequencer.processBlock(1.0, 1.0, true, note, 1, events), 0);

    sequencer.mode = arp::Euclidean;
    sequencer.rate = 0;
    // Runs one full pattern, as a step lasts one beat, and returns the steps that sound. The
    // length is clamped like this because a pattern of 0 steps is tried too.
    auto pulses = [&](int steps, int hits, int rotation) {
        sequencer.euclidSteps = steps;
        sequencer.euclidPulses = hits;
        sequencer.euclidRotation = rotation;
        std::vector<int> positions;
        const int n = sequencer.processBlock(0.0, std::clamp(steps, 1, 64), true, note, 1, events);
        for (int i = 0; i < n; ++i)
            positions.push_back(events[size_t(i)].step);
        return positions;
    };
    EXPECT_EQ(pulses(8, 3, 0), (std::vector<int>{0, 3, 6}));
    EXPECT_EQ(pulses(8, 3, 1), (std::vector<int>{1, 4, 7}));
    // A negative rotation counts as 0; wrapping -2 to 6 would give other steps. A rotation past
    // the end does wrap, so 10 equals 2 in a pattern of 8.
    EXPECT_EQ(pulses(8, 3, -2), (std::vector<int>{0, 3, 6}));
    EXPECT_EQ(pulses(8, 3, 10), pulses(8, 3, 2));
    // A pattern of 0 steps behaves as one of a single step, while no pulses at all means silence.
    EXPECT_EQ(pulses(0, 1, 0), (std::vector<int>{0}));
    EXPECT_TRUE(pulses(8, 0, 0).empty());

    sequencer.mode = arp::Bounce;
    sequencer.rate = 3;
    const int two[] = {60, 72};
    sequencer.processBlock(0.0, 0.25, true, two, 2, events);
    // The cast drops the fraction, so a velocity of a quarter gives 0.25 * 127 = 31.75 and then
    // 31.
    EXPECT_EQ(int(events[0].velocity * 127.0f), 31);
}

namespace
{
// A router with its instruments but no engine around it. The router is built from references to
// the members above it, so it has to stay declared after them. The drum sampler gets no samples,
// so drum hits are checked through the recorded events.
struct Rig
{
    QueltoAudioState state;
    DrumSampler drums;
    RetroMidiBuffer retro;
    MidiInTrace trace;
    MultisampleManifest patch;
    Multisampler synth{MultiTarget::Synth}, bass{MultiTarget::Bass};
    NoteRouter router{state, drums, retro, trace};

    Rig()
    {
        // A one-sample-zone patch across the keyboard: a steady tone, looped.
        MultiSample sample;
        sample.audio.setSize(2, 4800);
        for (int i = 0; i < 4800; ++i)
            sample.audio.setSample(0, i, std::sin(0.1f * float(i))), sample.audio.setSample(1, i, 0.0f);
        sample.rootNote = 60;
        sample.keyLow = 36;
        sample.keyHigh = 84;
        // The loop keeps a voice sounding for as long as its note is held. The voice counts in the
        // tests rely on this: a voice ends through its release, not because the sample runs out.
        sample.loopStart = 100;
        sample.loopEnd = 4000;
        sample.isOneShot = false;
        patch.samples.push_back(sample);
        patch.loaded = true;
        for (auto* instrument : {&synth, &bass})
        {
            instrument->prepare(48000, 480);
            instrument->loadSamples(patch);
        }
        router.prepare(48000);
        router.setInstruments(&synth, &bass);
        retro.prepare(0);
    }

    // Runs one block in the order the router needs: notes are handed out before the instruments
    // render, so a note-on is already a voice in its own block, and endBlock comes last. The
    // rendered audio is discarded.
    void block(const juce::MidiBuffer& midi, int n = 480)
    {
        router.handleBlock(midi, n);
        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        float* channels[] = {l.data(), r.data()};
        synth.render(channels, 2, n);
        bass.render(channels, 2, n);
        router.endBlock(n);
    }
};
} // namespace

TEST(NoteRouter, NoteOffsReachTheInstrumentThatTookTheNoteOn)
{
    Rig rig;
    rig.state.uiFocusTarget = int(MidiTarget::Synth);
    juce::MidiBuffer on;
    on.addEvent(juce::MidiMessage::noteOn(1, 60, uint8_t(100)), 0);
    rig.block(on);
    EXPECT_EQ(rig.synth.activeVoiceCount(), 1);
    rig.state.uiFocusTarget = int(MidiTarget::Bass); // the focus moves under the held key
    juce::MidiBuffer off;
    off.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
    rig.block(off);
    rig.state.uiFocusTarget = int(MidiTarget::Synth);
    // 600 blocks of 480 samples are 6 seconds at 48 kHz.
    for (int i = 0; i < 600; ++i) // the release runs out
        rig.block({});
    EXPECT_EQ(rig.synth.activeVoiceCount(), 0);
    EXPECT_EQ(heldTargetOf(rig.state, 60), -1);

    // Two note-ons of one note on two instruments, as the focus moved between them: one note-off ends both.
    rig.block(on);
    rig.state.uiFocusTarget = int(MidiTarget::Bass);
    rig.block(on);
    // One voice on each instrument, both started by note 60.
    EXPECT_EQ(rig.synth.activeVoiceCount() + rig.bass.activeVoiceCount(), 2);
    rig.block(off);
    for (int i = 0; i < 600; ++i)
        rig.block({});
    EXPECT_EQ(rig.synth.activeVoiceCount(), 0) << "the synth's note hangs";
    EXPECT_EQ(rig.bass.activeVoiceCount(), 0);
}

TEST(NoteRouter, ControllerNotesNeitherSoundNorHold)
{
    Rig rig;
    rig.state.uiFocusTarget = int(MidiTarget::Drums);
    struct Listener : NoteRouter::ControllerListener
    {
        std::vector<int> notes;
        void controllerNote(int note, int, bool) noexcept override { notes.push_back(note); }
    } listener;
    rig.router.setControllerListener(&listener);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 52, uint8_t(100)), 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, uint8_t(100)), 1);
    // This controller has the number 60 as well, yet it must not reach the listener as a note: the
    // list below has just two entries.
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 60, 100), 2);
    rig.block(midi);
    EXPECT_EQ(listener.notes, (std::vector<int>{52, 60}));
    EXPECT_EQ(heldTargetOf(rig.state, 52), -1);
    EXPECT_EQ(heldTargetOf(rig.state, 60), -1);

    midi.clear();
    midi.addEvent(juce::MidiMessage::noteOn(1, 40, uint8_t(90)), 7);
    rig.block(midi);
    RetroMidiEvent events[4];
    // The window reaches back over both blocks, so a count of 1 also proves that the two
    // controller notes were not recorded.
    ASSERT_EQ(rig.retro.getEvents(events, 4, rig.retro.getCurrentPos(), 100000), 1);
    // Drum pads start at note 36, so note 40 is pad 4. Its position is the 480 samples of the
    // first block plus its offset of 7.
    EXPECT_EQ(events[0].note, 4);
    EXPECT_EQ(events[0].samplePos, 480u + 7u);
    // The pad holds no sample here, and the hit is still recorded and given a time.
    EXPECT_GT(rig.state.drumSlotLastTriggerMs[4].load(), 0u);
}

TEST(NoteRouter, ArpeggiatedNotesEndAfterTheirGate)
{
    Rig rig;
    rig.state.uiFocusTarget = int(MidiTarget::Synth);
    rig.state.arpGate = 0.5f;
    rig.state.arpRate = arp::Quarter; // a beat a step: 0.5 s at 60 BPM, so the gate is 0.25 s
    // A short release lets the voice count fall almost as soon as the gate closes.
    rig.synth.ampReleaseMs = 1.0f;
    holdNote(rig.state, 90, 100,
             int(MidiTarget::Synth)); // out of the played range: only the arpeggiator plays it
    // The range holds the step at beat 0. At the 120 BPM passed here a beat lasts 0.5 s, so the
    // gate closes after 0.25 s, or 12000 samples, which is 25 blocks. No further tick follows, so
    // no second note starts.
    rig.router.arpTick(0.0, 0.01, 120.0, 480);
    juce::MidiBuffer none;
    rig.block(none);
    EXPECT_EQ(rig.synth.activeVoiceCount(), 1);
    for (int i = 0; i < 26; ++i) // 0.26 s
        rig.block(none);
    EXPECT_EQ(rig.synth.activeVoiceCount(), 0);
}

TEST(NoteRouter, AStepOnABlockEdgePlaysOnceInTheBlockThatStartsThere)
{
    Rig rig;
    holdNote(rig.state, 36 + 11, 100, int(MidiTarget::Drums));
    // The step at beat 18.25 is the edge between two blocks, whose ends disagree in their last bits as a
    // host's position and a computed block length do.
    const auto hitsIn = [&](double start, double end) {
        // The window of 480 samples covers just the block that has run, so hits of earlier blocks
        // are not counted again.
        rig.router.arpTick(start, end, 120.0, 480);
        rig.block({});
        RetroMidiEvent events[4];
        return rig.retro.getEvents(events, 4, rig.retro.getCurrentPos(), 480);
    };
    // The first block ends a hair after the step and the second starts a hair before it. Compared
    // exactly, 18.25 would lie in both and play twice. The edge therefore needs a tolerance that
    // leaves the step to the block starting there.
    EXPECT_EQ(hitsIn(18.24, 18.25 + 1.0e-12), 0);
    EXPECT_EQ(hitsIn(18.25 - 1.0e-12, 18.26), 1);
    EXPECT_EQ(hitsIn(18.26, 18.27), 0);
}
