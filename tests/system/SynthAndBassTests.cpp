// The synth and the bass through the built plug-in, in an empty home folder, played by MIDI: tuning at
// two device rates, a long held note, its release and the voice limits.
#include "InstrumentRig.h"

#include "support/Pitch.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quelto::test;

namespace
{
constexpr int synthChannel = 2, bassChannel = 3; // the default channels of the two instruments
constexpr float releaseMs = 2220.0f;             // the instruments' default release

double centsFrom(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

// Level of one frequency in x[from, to), by the Goertzel recurrence over a Hann window, so that the
// other notes' partials do not leak into it.
double levelAt(const std::vector<float>& x, size_t from, size_t to, double hz, double rate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate, c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * double(i - from) /
                                                 double(to - from));
        const double s0 = hann * x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(to - from);
}

juce::MidiMessage on(int channel, int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn(channel, note, juce::uint8(velocity));
}

juce::MidiMessage off(int channel, int note)
{
    return juce::MidiMessage::noteOff(channel, note);
}

double hzOfNote(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}
} // namespace

TEST(SynthAndBass, NoteSixtyNineIsFourHundredAndFortyHertzAtBothDeviceRates)
{
    struct Case
    {
        double rate;
        int channel;
        const char* name;
    };
    for (const auto [rate, channel, name] :
         {Case{44100.0, synthChannel, "synth"}, Case{48000.0, synthChannel, "synth"},
          Case{44100.0, bassChannel, "bass"}, Case{48000.0, bassChannel, "bass"}})
    {
        InstrumentRig rig(rate);
        ASSERT_TRUE(rig.ready()) << rig.problem();
        rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
        const auto out = rig.hit(channel, 69, 1.5, 100);
        const size_t from = size_t(rig.at(0.5)), span = size_t(rig.at(0.5));
        const double hz = pitchOf(out.data() + from, int(span), rate, 80.0);
        const double cents = centsFrom(hz, 440.0);
        std::cout << name << " at " << rate << " Hz: " << hz << " Hz, " << cents << " cents" << std::endl;
        RecordProperty(std::string(name) + "Cents" + std::to_string(int(rate)), std::to_string(cents));
        EXPECT_LT(std::abs(cents), 5.0) << name << " at " << rate << " Hz plays " << hz << " Hz";
    }
}

TEST(SynthAndBass, AHeldNoteSustainsTwentySecondsWithoutAClickAndEndsAfterItsRelease)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
    const double rate = rig.sampleRate;
    const auto held = rig.play(20.0, {{0, on(synthChannel, 69)}});
    const auto released = rig.play(releaseMs / 1000.0 + 0.5, {{0, off(synthChannel, 69)}});

    // A click is a jump in the waveform's curvature that its neighbourhood does not have: the largest second
    // difference of each 10 ms against the median of the 100 ms around it. The patch's own slow swell
    // changes that by a few per cent from one window to the next.
    const size_t window = size_t(rig.at(0.01)), settled = size_t(rig.at(0.2));
    std::vector<float> curvature;
    for (size_t start = settled; start + window <= held.size(); start += window)
    {
        float largest = 0.0f;
        for (size_t i = start; i < start + window; ++i)
            largest = std::max(largest, std::abs(held[i] - 2.0f * held[i - 1] + held[i - 2]));
        curvature.push_back(largest);
    }
    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t w = 5; w + 5 < curvature.size(); ++w)
    {
        std::vector<float> around(curvature.begin() + long(w - 5), curvature.begin() + long(w + 6));
        std::nth_element(around.begin(), around.begin() + 5, around.end());
        if (const double ratio = curvature[w] / std::max(around[5], 1.0e-9f); ratio > worst)
            worst = ratio, worstAt = w;
    }
    std::cout << "largest local curvature ratio " << worst << " at "
              << double(settled + worstAt * window) / rate << " s" << std::endl;
    RecordProperty("curvatureRatio", std::to_string(worst));
    EXPECT_LT(worst, 2.0);

    // Still sounding at the end of the twenty seconds, at the level it had after its attack.
    const double early = rmsOf(held, size_t(rig.at(0.5)), size_t(rig.at(4.5)));
    const double late = rmsOf(held, size_t(rig.at(16.0)), size_t(rig.at(20.0)));
    std::cout << "level after 1 s " << early << ", after 20 s " << late << std::endl;
    EXPECT_GT(early, 0.01);
    EXPECT_GT(late, 0.5 * early);

    // The release falls over its time and then there is nothing.
    const double halfway = rmsOf(released, size_t(rig.at(1.0)), size_t(rig.at(1.1)));
    EXPECT_GT(halfway, 0.1 * late);
    const size_t after = size_t(rig.at(releaseMs / 1000.0 + 0.02));
    std::cout << "peak after the release " << peakOf(released, after) << std::endl;
    EXPECT_LT(peakOf(released, after), 1.0e-4f);
    EXPECT_EQ(int(rig.state()["multisampler"]["synth"]["activeVoices"]), 0);
}

TEST(SynthAndBass, TheSynthHoldsEightVoicesAndTheBassOne)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})");
    const double rate = rig.sampleRate;

    // Note 40 first, then seven more: all eight sound. A ninth takes over the oldest voice, note 40's. The
    // others lie off note 40's partials, and so do their own partials an octave or two below them.
    constexpr int oldest = 40;
    std::vector<TimedMidi> chord{{0, on(synthChannel, oldest)}};
    for (const int note : {61, 63, 66, 68, 70, 73, 75})
        chord.push_back({rig.at(0.05), on(synthChannel, note)});
    const auto eight = rig.play(1.5, chord);
    EXPECT_EQ(int(rig.state()["multisampler"]["synth"]["activeVoices"]), 8);
    const auto nine = rig.play(1.5, {{0, on(synthChannel, 78)}});
    EXPECT_EQ(int(rig.state()["multisampler"]["synth"]["activeVoices"]), 8);
    const double before = levelAt(eight, size_t(rig.at(0.5)), size_t(rig.at(1.5)), hzOfNote(oldest), rate);
    const double after = levelAt(nine, size_t(rig.at(0.5)), size_t(rig.at(1.5)), hzOfNote(oldest), rate);
    std::cout << "note " << oldest << " before the ninth note " << before << ", after " << after << " ("
              << 20.0 * std::log10(after / before) << " dB)" << std::endl;
    EXPECT_GT(before, 0.005);
    EXPECT_LT(after, 0.01 * before);

    std::vector<TimedMidi> allOff;
    for (const int note : {oldest, 61, 63, 66, 68, 70, 73, 75, 78})
        allOff.push_back({0, off(synthChannel, note)});
    rig.play(releaseMs / 1000.0 + 0.2, allOff);

    // The bass: a second note cuts the first, and its release does not bring the first back.
    rig.play(0.5, {{0, on(bassChannel, 45)}});
    const auto second = rig.play(1.0, {{0, on(bassChannel, 57)}});
    EXPECT_EQ(int(rig.state()["multisampler"]["bass"]["activeVoices"]), 1);
    const double hz = pitchOf(second.data() + rig.at(0.3), int(rig.at(0.5)), rate, 60.0);
    EXPECT_LT(std::abs(centsFrom(hz, hzOfNote(57))), 5.0) << hz << " Hz";
    EXPECT_LT(levelAt(second, size_t(rig.at(0.3)), size_t(rig.at(0.8)), hzOfNote(45), rate),
              0.01 * levelAt(second, size_t(rig.at(0.3)), size_t(rig.at(0.8)), hzOfNote(57), rate));
    const auto end = rig.play(releaseMs / 1000.0 + 0.5, {{0, off(bassChannel, 57)}});
    EXPECT_LT(peakOf(end, size_t(rig.at(releaseMs / 1000.0 + 0.02))), 1.0e-4f);
    rig.play(0.1, {{0, off(bassChannel, 45)}});
}

TEST(SynthAndBass, TheBrowserPlaysThePadsTheSynthAndTheBassToo)
{
    InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    const double rate = rig.sampleRate;

    rig.command(R"({"type":"DRUM_TRIGGER","slot":5,"velocity":110})");
    EXPECT_GT(peakOf(rig.play(0.3)), 0.1f) << "the snare pad";
    rig.ringOut();

    struct Case
    {
        const char* target;
        int note;
    };
    for (const auto [target, note] : {Case{"synth", 69}, Case{"bass", 45}})
    {
        rig.command(std::string(R"({"type":"MULTI_NOTE_ON","target":")") + target + R"(","note":)" +
                    std::to_string(note) + R"(,"velocity":100})");
        const auto held = rig.play(1.0);
        const double hz = pitchOf(held.data() + rig.at(0.4), int(rig.at(0.5)), rate, 60.0);
        EXPECT_LT(std::abs(centsFrom(hz, hzOfNote(note))), 5.0) << target << " plays " << hz << " Hz";
        rig.command(std::string(R"({"type":"MULTI_NOTE_OFF","target":")") + target + R"(","note":)" +
                    std::to_string(note) + "}");
        const auto released = rig.play(releaseMs / 1000.0 + 0.2);
        EXPECT_LT(peakOf(released, size_t(rig.at(releaseMs / 1000.0 + 0.02))), 1.0e-4f) << target;
    }
}
