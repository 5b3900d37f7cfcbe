// MIDI through the built plug-in, in an empty home folder: routing by channel and by focus, notes that end
// where they began, the arpeggiator against the host's beat grid, and the pad controller's notes.
#include "InstrumentRig.h"

#include "support/Pitch.h"

#include <gtest/gtest.h>

using namespace quelto::test;

namespace
{
constexpr double stepSeconds = 0.125; // a sixteenth, the arpeggiator's default rate, at 120 bpm
constexpr double releaseSeconds = 2.22;
constexpr int closedHatNote = 47; // pad 11

juce::MidiMessage on(int channel, int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn(channel, note, juce::uint8(velocity));
}

juce::MidiMessage off(int channel, int note)
{
    return juce::MidiMessage::noteOff(channel, note);
}

struct Heard
{
    int synthVoices = 0, bassVoices = 0;
    bool drumHit = false;
    float peak = 0.0f;
};

// Plays one note-on and reports which instrument took it, then lets it end.
Heard whoPlays(InstrumentRig& rig, int channel, int note)
{
    const auto stampsBefore = intsOf(rig.state()["drums"]["flashStamps"]);
    const auto out = rig.hit(channel, note, 0.3);
    const auto published = rig.state();
    Heard heard;
    heard.synthVoices = int(published["multisampler"]["synth"]["activeVoices"]);
    heard.bassVoices = int(published["multisampler"]["bass"]["activeVoices"]);
    heard.drumHit = intsOf(published["drums"]["flashStamps"]) != stampsBefore;
    heard.peak = peakOf(out);
    rig.play(0.01, {{0, off(channel, note)}});
    rig.ringOut();
    return heard;
}

// The nearest MIDI note to a frequency.
int noteOf(double hz)
{
    return hz > 0.0 ? int(std::lround(69.0 + 12.0 * std::log2(hz / 440.0))) : -1;
}

// Where sounds start in x, which begins in silence: the first sample above `threshold` after at least 20 ms
// below a tenth of it.
std::vector<int64_t> onsetsOf(const std::vector<float>& x, double rate, float threshold)
{
    std::vector<int64_t> onsets;
    const auto quietNeeded = int64_t(0.02 * rate);
    int64_t quiet = quietNeeded;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float level = std::abs(x[i]);
        if (level > threshold && quiet >= quietNeeded)
            onsets.push_back(int64_t(i));
        quiet = level < 0.1f * threshold ? quiet + 1 : (level > threshold ? 0 : quiet);
    }
    return onsets;
}
} // namespace

TEST(MidiRouting, NotesFindTheirInstrumentByChannelAndByFocus)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    enum class Expect
    {
        drums,
        synth,
        bass,
        nothing
    };
    struct Case
    {
        int mode;
        const char* focus;
        int channel, note;
        Expect expect;
    };
    const Case cases[] = {
        {1, "", 1, 36, Expect::drums},      {1, "", 2, 60, Expect::synth},
        {1, "", 3, 48, Expect::bass},       {1, "", 7, 60, Expect::nothing},
        {0, "synth", 7, 60, Expect::synth}, {0, "bass", 1, 48, Expect::bass},
        {0, "drums", 5, 38, Expect::drums}, {0, "mixer", 2, 60, Expect::nothing},
    };
    for (const auto& c : cases)
    {
        rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":)" + std::to_string(c.mode) + "}");
        rig.command(R"({"type":"SET_UI_FOCUS","target":")" + std::string(c.focus) + "\"}");
        const auto heard = whoPlays(rig, c.channel, c.note);
        const auto where = "mode " + std::to_string(c.mode) + " focus '" + c.focus + "' channel " +
                           std::to_string(c.channel);
        EXPECT_EQ(heard.drumHit, c.expect == Expect::drums) << where;
        EXPECT_EQ(heard.synthVoices, c.expect == Expect::synth ? 1 : 0) << where;
        EXPECT_EQ(heard.bassVoices, c.expect == Expect::bass ? 1 : 0) << where;
        if (c.expect == Expect::nothing)
            EXPECT_EQ(heard.peak, 0.0f) << where;
        else
            EXPECT_GT(heard.peak, 0.05f) << where;
    }
}

TEST(MidiRouting, ANoteEndsOnTheInstrumentThatTookItWhenTheFocusMovesUnderTheKey)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.command(R"({"type":"SET_UI_FOCUS","target":"synth"})");
    rig.play(0.5, {{0, on(9, 60)}});
    rig.command(R"({"type":"SET_UI_FOCUS","target":"bass"})");
    const auto after = rig.play(releaseSeconds + 0.3, {{0, off(9, 60)}});
    EXPECT_LT(peakOf(after, size_t(rig.at(releaseSeconds + 0.02))), 1.0e-4f) << "the synth note hangs";
    const auto published = rig.state()["multisampler"];
    EXPECT_EQ(int(published["synth"]["activeVoices"]), 0);
    EXPECT_EQ(int(published["bass"]["activeVoices"]), 0);
}

TEST(Arpeggiator, EachDirectionPlaysTheHeldNotesInItsOrderStepByStep)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    const double rate = rig.sampleRate;
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
    constexpr int bassChannel = 3;
    // Held in the order 45, 52, 48; the one-voice bass lets each step sound alone.
    rig.play(0.1, {{0, on(bassChannel, 45)}, {1, on(bassChannel, 52)}, {2, on(bassChannel, 48)}});
    rig.command(R"({"type":"ARP_SET","enabled":true})");

    struct Case
    {
        int direction;
        std::vector<int> order;
    };
    for (const auto& [direction, order] :
         {Case{0, {45, 48, 52}}, Case{1, {52, 48, 45}}, Case{2, {45, 48, 52, 48}}, Case{3, {45, 52, 48}}})
    {
        rig.command(R"({"type":"ARP_SET","direction":)" + std::to_string(direction) + "}");
        const int64_t start = rig.host.transport.timeInSamples;
        const auto out = rig.play(2.0);
        // Step m sounds from the host's sample m x 6000; its note is read in the middle of the step.
        const auto stepSamples = rig.at(stepSeconds);
        std::vector<int> heard, expected;
        for (int64_t m = start / stepSamples + 1; (m + 1) * stepSamples <= start + int64_t(out.size()); ++m)
        {
            const auto from = size_t(m * stepSamples - start + rig.at(0.015));
            heard.push_back(noteOf(pitchOf(out.data() + from, int(rig.at(0.1)), rate, 80.0)));
            expected.push_back(order[size_t(m % int64_t(order.size()))]);
        }
        EXPECT_EQ(heard, expected) << "direction " << direction;
    }
    rig.play(0.1, {{0, off(bassChannel, 45)}, {0, off(bassChannel, 52)}, {0, off(bassChannel, 48)}});
}

namespace
{
// What the host plays: its tempo, the block it hands the plug-in and its rate. At 120 bpm with blocks of
// 240 every sixteenth falls on a block edge; elsewhere most fall inside a block.
struct HostSetting
{
    double bpm;
    int block;
    double rate;

    // Where step m of an eighth-note grid lies on the host's clock.
    double stepSample(int64_t m) const { return double(m) * 0.5 * 60.0 / bpm * rate; }
};

std::string nameOf(const testing::TestParamInfo<HostSetting>& info)
{
    return "At" + std::to_string(int(info.param.bpm)) + "Bpm" + std::to_string(info.param.block) + "Samples" +
           std::to_string(int(info.param.rate)) + "Hz";
}

class OnTime : public testing::TestWithParam<HostSetting>
{
};
} // namespace

// The pulses of Euclidean patterns sound on their steps of the host's beat grid, and drum notes from the
// host on their own samples, wherever in a block they fall.
TEST_P(OnTime, ArpeggiatedAndHostedDrumsSoundOnTheirSample)
{
    const auto setting = GetParam();
    InstrumentRig rig(setting.rate, setting.block);
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.host.transport.bpm = setting.bpm;
    const double rate = rig.sampleRate;
    rig.command(R"({"type":"DRUM_PRESET","name":"Electronic"})"); // a short closed hat on pad 11
    rig.command(R"({"type":"ARP_SET","mode":1})");
    rig.command(R"({"type":"ARP_SET","rate":1})"); // eighths: the hat's tail is over before the next pulse
    rig.command(R"({"type":"ARP_SET","euclidSteps":8})");
    rig.command(R"({"type":"ARP_SET","euclidPulses":3})");
    rig.command(R"({"type":"ARP_SET","enabled":true})");

    struct Case
    {
        int rotation;
        std::vector<int> pulses; // positions in the eight-step cycle
    };
    double worst = 0.0;
    for (const auto& [rotation, pulses] : {Case{0, {0, 3, 6}}, Case{1, {1, 4, 7}}, Case{10, {2, 5, 0}}})
    {
        rig.command(R"({"type":"ARP_SET","euclidRotation":)" + std::to_string(rotation) + "}");
        rig.ringOut();
        rig.command(R"({"type":"DRUM_ARP_HOLD","slot":11,"velocity":100})");
        const int64_t start = rig.host.transport.timeInSamples;
        const auto out = rig.play(4.0);
        rig.command(R"({"type":"DRUM_ARP_RELEASE","slot":11})");
        std::vector<double> expected;
        for (auto m = int64_t(std::ceil(double(start) / setting.stepSample(1)));
             setting.stepSample(m) < double(start + int64_t(out.size())); ++m)
            if (std::find(pulses.begin(), pulses.end(), int(m % 8)) != pulses.end())
                expected.push_back(setting.stepSample(m));
        auto found = onsetsOf(out, rate, 0.02f);
        ASSERT_EQ(found.size(), expected.size()) << "rotation " << rotation;
        for (size_t i = 0; i < found.size(); ++i)
        {
            const double off = std::abs(double(found[i] + start) - expected[i]);
            worst = std::max(worst, off);
            EXPECT_LE(off, rig.at(0.001)) << "rotation " << rotation << ": a pulse at " << found[i] + start
                                          << " for the step at " << expected[i];
        }
    }
    rig.command(R"({"type":"ARP_SET","enabled":false})");
    std::cout << "largest distance of a pulse from its step: " << worst << " samples" << std::endl;

    // The same hat played from the host, each hit at another place of its block.
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
    rig.ringOut();
    std::vector<TimedMidi> hits;
    for (int k = 0; k < 6; ++k)
        hits.push_back({rig.at(0.05 + 0.3 * k) + 37 * k, on(1, closedHatNote)});
    const auto out = rig.play(2.0, hits);
    const auto found = onsetsOf(out, rate, 0.02f);
    ASSERT_EQ(found.size(), hits.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_LE(std::abs(found[i] - hits[i].at), rig.at(0.001))
            << "a hit at " << found[i] << " for the note at " << hits[i].at;

    // Short synth notes likewise: each starts as long after its note-on as the others (its attack).
    rig.command(R"({"type":"MULTI_SET_ENV","target":"synth","param":1,"value":10})"); // a 10 ms release
    std::vector<TimedMidi> notes;
    for (int k = 0; k < 6; ++k)
    {
        const auto at = rig.at(0.05 + 0.3 * k) + 37 * k;
        notes.push_back({at, on(2, 60)});
        notes.push_back({at + rig.at(0.1), off(2, 60)});
    }
    const auto played = rig.play(2.0, notes);
    const auto starts = onsetsOf(played, rate, 0.02f);
    ASSERT_EQ(starts.size(), notes.size() / 2);
    int64_t earliest = INT64_MAX, latest = INT64_MIN;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        earliest = std::min(earliest, starts[i] - notes[2 * i].at);
        latest = std::max(latest, starts[i] - notes[2 * i].at);
    }
    EXPECT_LE(latest - earliest, rig.at(0.001))
        << "synth notes start from " << earliest << " to " << latest << " samples after their note-on";
}

INSTANTIATE_TEST_SUITE_P(Hosts, OnTime,
                         testing::Values(HostSetting{120.0, 240, 48000.0}, HostSetting{163.0, 512, 48000.0},
                                         HostSetting{72.0, 1024, 44100.0}, HostSetting{163.0, 100, 44100.0},
                                         HostSetting{72.0, 64, 48000.0}),
                         nameOf);

TEST(Arpeggiator, NotesItPlaysOutsideThePlayedRangeEndAfterTheirGate)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
    rig.command(R"({"type":"ARP_SET","enabled":true})");
    // Note 90 is held but not played by the synth itself; the arpeggiator plays it, pitched from the top
    // zone.
    const auto playing = rig.play(1.0, {{0, on(2, 90)}});
    EXPECT_GT(peakOf(playing), 0.01f);
    rig.command(R"({"type":"ARP_SET","enabled":false})");
    const auto after = rig.play(releaseSeconds + 0.5, {{0, off(2, 90)}});
    EXPECT_LT(peakOf(after, size_t(rig.at(releaseSeconds + stepSeconds))), 1.0e-4f)
        << "an arpeggiated note hangs";
    EXPECT_EQ(int(rig.state()["multisampler"]["synth"]["activeVoices"]), 0);
}

TEST(PadController, NotesFiftyTwoToNinetyNineActAndMakeNoSound)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
    const auto press = [&](int note) {
        const auto out = rig.play(0.1, {{0, on(1, note)}, {rig.at(0.05), off(1, note)}});
        quelto::test::pumpMessages(150); // the controller's slow lane runs on the 10 Hz timer
        return out;
    };
    const auto kit = [](const juce::var& state) { return intsOf(state["drums"]["slotAssignments"]); };
    const auto firstKit = kit(rig.state());

    press(59);
    EXPECT_TRUE(rig.waitForState([](const juce::var& s) { return bool(s["arp"]["enabled"]); }))
        << "note 59 switches the arpeggiator on";
    press(58);
    EXPECT_TRUE(rig.waitForState([](const juce::var& s) { return !bool(s["arp"]["enabled"]); }))
        << "note 58 switches it off";
    press(52);
    EXPECT_TRUE(rig.waitForState([](const juce::var& s) { return bool(s["drums"]["canUndo"]); }))
        << "note 52 draws a random kit";
    const auto randomKit = kit(rig.state());
    EXPECT_NE(randomKit, firstKit);
    press(53);
    EXPECT_TRUE(rig.waitForState([&](const juce::var& s) { return kit(s) == firstKit; }))
        << "note 53 undoes it";
    press(54);
    EXPECT_TRUE(rig.waitForState([&](const juce::var& s) { return kit(s) == randomKit; }))
        << "note 54 redoes it";

    // Every one of them, pressed and released, is silent.
    float loudest = 0.0f;
    for (int note = 52; note <= 99; ++note)
        loudest = std::max(loudest, peakOf(press(note)));
    loudest = std::max(loudest, peakOf(rig.play(1.0)));
    std::cout << "loudest sample while the controller notes were played: " << loudest << std::endl;
    EXPECT_LT(loudest, 1.0e-6f); // -120 dBFS
}

TEST(MidiTrace, EveryNoteGoesToTheEngineLogWithItsFrameAndADoubledHitIsMarked)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
    const auto first = rig.host.getSamplesProcessed() + 100;
    rig.play(0.5, {{100, on(1, 36)}, {100 + rig.at(0.01), on(1, 36)}, {rig.at(0.2), off(1, 36)}});

    const auto log = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                         .getChildFile("Library/Logs/Quelto/engine.log");
    const auto firstLine = "[DRUM-MIDI] frame=" + juce::String(first) + " blk=240 ch=1 note=36 ON vel=100";
    juce::String text;
    pumpMessagesUntil(
        [&] {
            text = log.loadFileAsString();
            return text.contains("note=36 OFF");
        },
        5000);
    EXPECT_TRUE(text.contains(firstLine)) << text;
    EXPECT_TRUE(text.contains("[DRUM-MIDI] frame=" + juce::String(first + rig.at(0.01)) +
                              " blk=240 ch=1 note=36 ON vel=100 since_last_on=10.0ms DUP"))
        << text;
    EXPECT_TRUE(text.contains("ch=1 note=36 OFF")) << text;
}
