// Every effect judged by what the built plug-in plays: the input effects on a live input, the loop
// performance effects and the 24 pads on a captured loop. Each is driven over the socket as a browser
// drives it and measured on the main output, at each host setting of one table of tempos, block sizes
// and rates.
#include "Measure.h"
#include "PluginRig.h"

#include "support/Pitch.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using quelto::test::PluginRig;
using quelto::test::Signal;
namespace m = quelto::test::measure;

namespace
{
constexpr double rate = 48000.0; // of the tests after the table
// Delay time of a delay at x = 0.25 with no sync: 10 ms + 1.99 s × x.
constexpr double delayTime = 0.01 + 1.99 * 0.25;
// The "Sync Mode" knob, and the input delay's sync, at 0.7 choose the third note value: a beat.
constexpr double syncToABeat = 0.7;

// What the instrument plays at: its tempo, the block the host or the device hands it and its rate, and the
// path it is played on.
struct Setting
{
    double bpm;
    int block;
    double rate;
    quelto::test::Path path = quelto::test::Path::hosted;

    double beat() const { return 60.0 / bpm; }
    // Loops of at least five seconds, so that a loop holds every pattern a case looks for.
    int loopBars() const { return bpm < 100.0 ? 2 : 4; }
    double loopSeconds() const { return loopBars() * 4 * beat(); }
};

// Every tempo, block size and rate of the table appears in at least one setting, the awkward block sizes
// at the tempos furthest from 120, and both rates at each of those; the full product would take hours.
const std::vector<Setting> settings{
    {120.0, 480, 48000.0}, {72.0, 32, 44100.0},   {163.0, 64, 48000.0},  {90.0, 100, 44100.0},
    {72.0, 1024, 48000.0}, {163.0, 128, 44100.0}, {100.0, 512, 44100.0},
};

// The standalone application plays every case at the smallest device block, and the cases whose
// expectation follows the tempo again at the slowest tempo: there its own tempo command and playhead, not a
// host's, decide what is heard. Every block and tempo is in the host's table.
const quelto::test::Path standalone = quelto::test::Path::standalone;
const Setting standaloneEveryCase{163.0, 32, 48000.0, standalone};
const std::vector<Setting> standaloneTempoCases{{72.0, 64, 44100.0, standalone},
                                                {72.0, 100, 48000.0, standalone}};

// A test signal for a setting.
using Make = std::function<Signal(const Setting&)>;

Make sine(double hz, float amplitude = 0.3f)
{
    return [=](const Setting& s) {
        return [=, rate = s.rate](int64_t at) {
            return amplitude * float(std::sin(2.0 * m::pi * hz * double(at) / rate));
        };
    };
}

// One click every `seconds`, the first a quarter of the way in.
Make clicks(double seconds)
{
    return [=](const Setting& s) {
        const auto period = int64_t(seconds * s.rate);
        return [=](int64_t at) { return at % period == period / 4 ? 0.8f : 0.0f; };
    };
}

// `count` clicks in each loop, evenly spaced, so that any loop's span holds them all.
Make clicksInALoop(int count)
{
    return [=](const Setting& s) {
        const auto period = int64_t(std::lround(s.loopSeconds() * s.rate)) / count;
        return [=](int64_t at) { return at % period == period / 4 ? 0.8f : 0.0f; };
    };
}

// White noise that is the same for the same sample.
Signal noiseSignal()
{
    return [](int64_t at) {
        uint64_t h = uint64_t(at) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return 0.25f * (float(h & 0xffffff) / float(0x800000) - 1.0f);
    };
}

Make noise()
{
    return [](const Setting&) { return noiseSignal(); };
}

// A tone that climbs by two semitones every second for eight seconds, from 220 Hz: the direction of
// time can be read from its pitch.
Make staircase()
{
    return [](const Setting& s) {
        return [second = int64_t(s.rate), rate = s.rate](int64_t at) {
            const double hz = 220.0 * std::pow(2.0, 2.0 * double((at / second) % 8) / 12.0);
            // The phase restarts on each step with the step's own sample count, so no step clicks.
            return 0.3f * float(std::sin(2.0 * m::pi * hz * double(at % second) / rate));
        };
    };
}

const std::vector<double>& tones()
{
    static const auto frequencies = m::multitoneFrequencies(16000.0);
    return frequencies;
}

Make multitone()
{
    return [](const Setting& s) {
        return [rate = s.rate](int64_t at) { return m::multitone(tones(), rate, at); };
    };
}

const m::Samples& left(const std::vector<std::vector<float>>& out)
{
    return out[0];
}

double pitchOf(PluginRig& rig, const m::Samples& x, double lowestHz = 60.0)
{
    return quelto::test::pitchOf(x, rig.rate, lowestHz);
}

// Semitones per second by which the pitch of a staircase moves: the median change over one second,
// read from short windows every tenth of a second (a window across a step or the wrap is outvoted).
double pitchDrift(PluginRig& rig, const m::Samples& x)
{
    std::vector<double> pitch;
    for (double t = 0.0; t + 0.1 <= double(x.size()) / rig.rate; t += 0.1)
        pitch.push_back(pitchOf(rig, m::slice(x, rig.rate, t, 0.1), 150.0));
    std::vector<double> drift;
    for (size_t i = 0; i + 10 < pitch.size(); ++i)
        if (pitch[i] > 0.0 && pitch[i + 10] > 0.0)
            drift.push_back(12.0 * std::log2(pitch[i + 10] / pitch[i]));
    if (drift.empty())
        return 0.0;
    std::nth_element(drift.begin(), drift.begin() + long(drift.size() / 2), drift.end());
    return drift[drift.size() / 2];
}

// The period of a level envelope (1 ms resolution) near `expected` seconds.
double envelopePeriod(PluginRig& rig, const m::Samples& x, double expected)
{
    const int hop = int(rig.rate / 1000.0);
    return m::periodOf(m::envelope(x, hop), int(0.6 * expected * 1000.0), int(1.5 * expected * 1000.0)) /
           (rig.rate / hop);
}

// The period of a signal that repeats exactly, near `expected` seconds.
double repeatPeriod(PluginRig& rig, const m::Samples& x, double expected)
{
    return m::periodOf(x, int(0.6 * expected * rig.rate), int(1.5 * expected * rig.rate)) / rig.rate;
}

// The loudest sound that has `following` seconds after it in x.
int loudestWithRoom(PluginRig& rig, const m::Samples& x, double following)
{
    return m::loudestSample(m::slice(x, rig.rate, 0.0, double(x.size()) / rig.rate - following));
}

// The decay time at 1 kHz of the tail of the loudest click that has three seconds after it.
double decayAfterClick(PluginRig& rig, const m::Samples& x)
{
    const int click = loudestWithRoom(rig, x, 3.0);
    return m::decayTime(x, rig.rate, click + int(0.05 * rig.rate));
}

// The time from a click to the next echo, in seconds.
double echoSpacing(PluginRig& rig, const m::Samples& x, double expected)
{
    const int click = loudestWithRoom(rig, x, 1.5 * expected);
    return (m::nextEcho(x, click, int(0.5 * expected * rig.rate), int(1.5 * expected * rig.rate)) - click) /
           rig.rate;
}

// Input cases run with the transport stopped: the reverb's algorithm can only change then, and nothing
// else here needs it.
void stopTransport(PluginRig& rig)
{
    rig.setPlaying(false);
    rig.play(0.05);
}

void chooseReverb(PluginRig& rig, int algorithm)
{
    stopTransport(rig);
    rig.inputParameter("reverb", "algorithm", algorithm);
}

// A case's plug-in, with the setting it plays at.
struct Played
{
    PluginRig& rig;
    const Setting& setting;
    const Signal& signal;
};

struct EffectCase
{
    const char* name;
    bool onLoop; // the case plays a captured loop of `signal`; else `signal` is the live input
    Make signal;
    std::function<double(Played&)> measure;
    std::function<double(const Setting&)> expected;
    double tolerance;
    const char* unit;
};

std::function<double(const Setting&)> fixed(double value)
{
    return [=](const Setting&) { return value; };
}

// `beats` of the setting's tempo, in seconds.
std::function<double(const Setting&)> beats(double count)
{
    return [=](const Setting& s) { return count * s.beat(); };
}

// The pitch of a 440 Hz loop after the pitch pads have been pressed in this order.
double pitchAfterPads(PluginRig& rig, std::initializer_list<int> pads)
{
    for (int slot : pads)
    {
        rig.pad(slot, true);
        rig.pad(slot, false);
    }
    rig.play(1.0);
    return pitchOf(rig, m::slice(left(rig.play(1.0)), rig.rate, 0.0, 1.0));
}

// Holds a pad, waits for the effect and the rider after it to settle, and returns `seconds` of output.
m::Samples holding(PluginRig& rig, int slot, double x, double y, double seconds, double settle = 1.0)
{
    rig.pad(slot, true, x, y);
    rig.play(settle);
    return left(rig.play(seconds));
}

double cutoffOfPad(PluginRig& rig, int slot, double x, double y, bool lowPass)
{
    const auto off = left(rig.play(2.0));
    const auto on = holding(rig, slot, x, y, 2.0, 0.5);
    return m::cutoffOf(on, off, tones(), rig.rate, lowPass, 3.0);
}

// The echo of a delay pad held at x = 0.25, with its "Sync Mode" knob at `sync`, over a loop with one
// click: long enough for a click with its echo after it.
double padEcho(Played& run, int slot, double sync, double expected)
{
    run.rig.pad(slot, true, 0.25, 0.5);
    run.rig.knob(0, sync);
    run.rig.play(run.setting.loopSeconds());
    return echoSpacing(run.rig, left(run.rig.play(run.setting.loopSeconds() + 1.5 * expected)), expected);
}

// The echo of the input delay at x = 0.25 with its sync at `sync`, over clicks four seconds apart: long
// enough for a click with its echo after it.
double inputEcho(Played& run, double sync, double expected)
{
    run.rig.inputParameter("delay", "sync", sync);
    run.rig.inputEffect("delay", true, 0.25, 0.5);
    run.rig.play(0.5, run.signal);
    return echoSpacing(run.rig, left(run.rig.play(4.0 + 1.5 * expected, run.signal)), expected);
}

// The -6 dB point of a loop filter, switched on by `command` and given `settle` seconds to get there.
double loopFilterCutoff(Played& run, const std::string& command, double settle, bool lowPass)
{
    const auto off = left(run.rig.play(2.0));
    run.rig.send(R"({"type":")" + command + R"(","enabled":true})");
    run.rig.play(settle);
    return m::cutoffOf(left(run.rig.play(2.0)), off, tones(), run.rig.rate, lowPass, 6.0);
}

// y at which the filters' resonance is 1/sqrt(2): no peak, 3 dB down at the cutoff.
constexpr double flatY = (0.70710678 - 0.1) / 9.9;

template <typename T>
T median(std::vector<T> values)
{
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Steps per unit of a bit crusher, read from a crushed 55 Hz loop: in each cycle, its highest level over
// the height of one step (the rider after the effects moves the level slowly, so each cycle is taken on
// its own), per unit of the sine's peak as the loop plays it without the pad. Levels are read where the
// output holds still.
double crushSteps(PluginRig& rig)
{
    const auto plain = left(rig.play(1.0));
    const double peak = std::abs(plain[size_t(m::loudestSample(plain))]);
    const auto out = holding(rig, 9, 1.0, 0.5, 1.0, 3.0);
    const auto cycle = size_t(rig.rate / 55.0);
    std::vector<double> counts;
    for (size_t start = 0; start + cycle <= out.size(); start += cycle)
    {
        std::vector<float> levels; // one per run of still samples, in time order
        for (size_t i = start + 1, run = 0; i < start + cycle; ++i)
        {
            run = std::abs(out[i] - out[i - 1]) < 1e-4f ? run + 1 : 0;
            if (run == 3)
                levels.push_back(out[i]);
        }
        if (levels.size() < 4)
            continue;
        const float top = *std::max_element(levels.begin(), levels.end());
        std::vector<float> steps;
        for (size_t i = 1; i < levels.size(); ++i)
            if (const float step = std::abs(levels[i] - levels[i - 1]); step > 0.01f * top)
                steps.push_back(step);
        if (!steps.empty())
            counts.push_back(std::round(top / median(steps)));
    }
    return counts.empty() ? 0.0 : median(counts) / peak;
}

double semitone(double hz, double steps)
{
    return hz * std::pow(2.0, steps / 12.0);
}

double centsOf(double hz, double c)
{
    return hz * (std::pow(2.0, c / 1200.0) - 1.0);
}

std::vector<EffectCase> effectCases()
{
    constexpr double a = 440.0;
    return {
        // The input effects.
        {"InputPitchShiftUpAFifth", false, sine(a),
         [](Played& run) {
             // The formants move with the pitch: a sine has no envelope of its own to keep.
             run.rig.inputParameter("pitchShift", "pitch", 7.0);
             run.rig.inputParameter("pitchShift", "formant", 7.0);
             run.rig.inputEffect("pitchShift", true);
             run.rig.play(1.0, run.signal);
             return pitchOf(run.rig, left(run.rig.play(1.0, run.signal)));
         },
         fixed(semitone(a, 7)), centsOf(semitone(a, 7), 5), "Hz"},
        {"InputPitchShiftDownAnOctave", false, sine(a),
         [](Played& run) {
             run.rig.inputEffect("pitchShift", true);
             run.rig.play(1.0, run.signal);
             return pitchOf(run.rig, left(run.rig.play(1.0, run.signal)));
         },
         fixed(a / 2), centsOf(a / 2, 5), "Hz"},
        {"InputAutotunePulls445To440", false, sine(445.0),
         [](Played& run) {
             run.rig.inputParameter("autotune", "humanize", 0.0);
             run.rig.inputParameter("autotune", "retuneSpeed", 1.0);
             run.rig.inputParameter("autotune", "blend", 1.0);
             run.rig.inputEffect("autotune", true);
             run.rig.play(1.0, run.signal);
             return pitchOf(run.rig, left(run.rig.play(1.0, run.signal)));
         },
         fixed(a), centsOf(a, 3), "Hz"},
        {"InputChoirSingsAMinorThirdAbove", false, sine(a),
         [](Played& run) {
             run.rig.inputEffect("choir", true);
             run.rig.play(1.0, run.signal);
             return m::strongestBetween(left(run.rig.play(1.0, run.signal)), run.rig.rate, 490.0, 560.0);
         },
         fixed(semitone(a, 3)), 1.0, "Hz"},
        {"InputChoirSingsAFifthAbove", false, sine(a),
         [](Played& run) {
             run.rig.inputEffect("choir", true);
             run.rig.play(1.0, run.signal);
             return m::strongestBetween(left(run.rig.play(1.0, run.signal)), run.rig.rate, 620.0, 700.0);
         },
         fixed(semitone(a, 7)), 1.0, "Hz"},
        {"InputChorusSweepsAtFiveTimesItsRate", false, sine(a),
         [](Played& run) {
             run.rig.inputParameter("chorus", "rate", 1.0);
             run.rig.inputParameter("chorus", "mix", 1.0);
             run.rig.inputEffect("chorus", true);
             run.rig.play(0.5, run.signal);
             return m::strongestBetween(left(run.rig.play(3.0, run.signal)), run.rig.rate, 448.0, 475.0);
         },
         // The first stage's delay sweeps 0.3 × 7 ms up and down four times a period of 5 × rate Hz, so
         // its copy of the tone is shifted by that rate of change: 440 × (1 + 0.0021 × 4 × 5) Hz.
         fixed(a * (1.0 + 0.3 * 0.007 * 4.0 * 5.0)), 2.0, "Hz"},
        {"InputStandardReverbDecays", false, clicks(8.0),
         [](Played& run) {
             chooseReverb(run.rig, 0);
             run.rig.inputEffect("reverb", true);
             return decayAfterClick(run.rig, left(run.rig.play(9.0, run.signal)));
         },
         // The framework's reverb at size 0.787: comb feedback 0.7 + 0.28 × size over combs of 31 ms
         // on average.
         fixed(3.0 * 0.03125 / -std::log10(0.7 + 0.28 * 0.786666691)), 0.2 * 2.6, "s"},
        {"InputDiffuseReverbDecays", false, clicks(8.0),
         [](Played& run) {
             chooseReverb(run.rig, 1);
             run.rig.inputEffect("reverb", true);
             return decayAfterClick(run.rig, left(run.rig.play(9.0, run.signal)));
         },
         // Size 0.5 asks for 0.05 + 59.95 × (10^1.5 − 1) / 999 seconds.
         fixed(0.05 + 59.95 * (std::pow(10.0, 1.5) - 1.0) / 999.0), 0.2 * 1.888, "s"},
        {"InputShimmerReverbDecays", false, clicks(8.0),
         [](Played& run) {
             chooseReverb(run.rig, 2);
             run.rig.inputEffect("reverb", true);
             return decayAfterClick(run.rig, left(run.rig.play(9.0, run.signal)));
         },
         fixed(1.0 + 7.0 * 0.6), 0.15 * 5.2, "s"}, // the core's mid band at size 0.6
        {"InputLowPassCutsAtItsPosition", false, multitone(),
         [](Played& run) {
             const auto off = left(run.rig.play(2.0, run.signal));
             run.rig.inputEffect("lowpass", true, 0.5, flatY);
             run.rig.play(0.5, run.signal);
             return m::cutoffOf(left(run.rig.play(2.0, run.signal)), off, tones(), run.rig.rate, true, 3.0);
         },
         fixed(20.0 * std::pow(1000.0, 0.5)), 0.1 * 632.5, "Hz"},
        {"InputDelayEchoesAtItsTime", false, clicks(4.0),
         [](Played& run) { return inputEcho(run, 0.0, delayTime); }, fixed(delayTime), 0.001, "s"},
        {"InputSyncedDelayEchoesABeat", false, clicks(4.0),
         [](Played& run) { return inputEcho(run, syncToABeat, run.setting.beat()); }, beats(1), 0.001, "s"},

        // The loop performance effects.
        {"LoopHighPassIsSixDecibelsDownAt300Hz", true, multitone(),
         [](Played& run) { return loopFilterCutoff(run, "PERF_HIGH_PASS", 0.5, false); }, fixed(300.0), 30.0,
         "Hz"},
        {"LoopLowPassSweepsDownTo500Hz", true, multitone(),
         [](Played& run) { return loopFilterCutoff(run, "PERF_LOW_PASS", 3.5, true); }, fixed(500.0), 50.0,
         "Hz"},
        {"LoopReversePlaysTheLoopBackwards", true, staircase(),
         [](Played& run) {
             run.rig.send(R"({"type":"PERF_REVERSE","enabled":true})");
             return pitchDrift(run.rig, left(run.rig.play(6.0)));
         },
         fixed(-2.0), 0.1, "semitones/s"},
        {"LoopRepeatLoopsASixteenth", true, noise(),
         [](Played& run) {
             run.rig.send(R"({"type":"PERF_REPEAT","division":2})");
             run.rig.play(0.2);
             return repeatPeriod(run.rig, left(run.rig.play(2.0)), run.setting.beat() / 4);
         },
         beats(0.25), 0.0005, "s"},

        // The 24 pads, in slot order.
        {"PadLowpassCutsAtX", true, multitone(),
         [](Played& run) { return cutoffOfPad(run.rig, 0, 0.5, flatY, true); },
         fixed(20.0 * std::pow(1000.0, 0.5)), 0.1 * 632.5, "Hz"},
        {"PadHighpassCutsAtX", true, multitone(),
         [](Played& run) { return cutoffOfPad(run.rig, 1, 0.5, flatY, false); },
         fixed(20.0 * std::pow(1000.0, 0.5)), 0.1 * 632.5, "Hz"},
        {"PadReverbDecays", true, clicksInALoop(1),
         [](Played& run) {
             const double loop = run.setting.loopSeconds();
             return decayAfterClick(run.rig, holding(run.rig, 2, 0.5, 1.0, loop + 3.0, loop));
         },
         fixed(0.05 + 59.95 * (std::pow(10.0, 1.5) - 1.0) / 999.0), 0.2 * 1.888, "s"},
        {"PadPitchResetGoesBackTo440", true, sine(a),
         [](Played& run) {
             return pitchAfterPads(run.rig, {7, 7, 3});
         },
         fixed(a), centsOf(a, 5), "Hz"},
        {"PadDelayEchoesAtX", true, clicksInALoop(1),
         [](Played& run) { return padEcho(run, 4, 0.0, delayTime); }, fixed(delayTime), 0.001, "s"},
        {"PadDubDelayEchoesAtX", true, clicksInALoop(1),
         [](Played& run) { return padEcho(run, 5, 0.0, delayTime); }, fixed(delayTime), 0.001, "s"},
        {"PadSyncedDelayEchoesABeat", true, clicksInALoop(1),
         [](Played& run) { return padEcho(run, 4, syncToABeat, run.setting.beat()); }, beats(1), 0.001, "s"},
        {"PadResonatorRingsAtMiddleC", true, clicksInALoop(2),
         [](Played& run) {
             const double loop = run.setting.loopSeconds();
             const auto out = holding(run.rig, 6, 1.0, 0.5, loop / 2 + 0.6, 2.0);
             const int click = loudestWithRoom(run.rig, out, 0.6);
             return pitchOf(run.rig, m::slice(out, run.rig.rate, click / run.rig.rate + 0.05, 0.5));
         },
         fixed(261.63), centsOf(261.63, 10), "Hz"},
        {"PadPitchUpOnceIsAFourthUp", true, sine(a), [](Played& run) { return pitchAfterPads(run.rig, {7}); },
         fixed(semitone(a, 5)), centsOf(semitone(a, 5), 5), "Hz"},
        {"PadPitchUpTwiceIsAFifthUp", true, sine(a),
         [](Played& run) {
             return pitchAfterPads(run.rig, {7, 7});
         },
         fixed(semitone(a, 7)), centsOf(semitone(a, 7), 5), "Hz"},
        {"PadPitchUpThriceIsAnOctaveUp", true, sine(a),
         [](Played& run) {
             return pitchAfterPads(run.rig, {7, 7, 7});
         },
         fixed(2 * a), centsOf(2 * a, 5), "Hz"},
        {"PadDistortSquaresTheSine", true, sine(a),
         [](Played& run) {
             const auto out = holding(run.rig, 8, 1.0, 1.0, 1.0);
             return 20.0 * std::log10(m::amplitudeAt(out, 3 * 440.0, run.rig.rate) /
                                      m::amplitudeAt(out, 440.0, run.rig.rate));
         },
         fixed(20.0 * std::log10(1.0 / 3.0)), 1.5, "dB third harmonic"},
        {"PadBitcrushHas32StepsAtFullX", true, sine(55.0), [](Played& run) { return crushSteps(run.rig); },
         fixed(32.0), 2.0, "steps per unit"},
        {"PadRingmodShiftsBy5000PowX", true, sine(a),
         [](Played& run) {
             return m::strongestBetween(holding(run.rig, 10, 0.75, 0.5, 1.0), run.rig.rate, 950.0, 1100.0);
         },
         fixed(440.0 + std::pow(5000.0, 0.75)), 1.0, "Hz"},
        {"PadPitchDownOnceIsAFourthDown", true, sine(a),
         [](Played& run) { return pitchAfterPads(run.rig, {11}); }, fixed(semitone(a, -5)),
         centsOf(semitone(a, -5), 5), "Hz"},
        {"PadFlangerSweepsAtItsRate", true, sine(a),
         [](Played& run) {
             return envelopePeriod(run.rig, holding(run.rig, 12, 0.85, 0.5, 4.0),
                                   1.0 / (0.05 * std::pow(100.0, 0.85)));
         },
         fixed(1.0 / (0.05 * std::pow(100.0, 0.85))), 0.01, "s"},
        {"PadMultiCombEchoesAtItsPitch", true, clicksInALoop(2),
         [](Played& run) {
             const double period = 1.0 / (2.0 * std::pow(2500.0, 0.3));
             return echoSpacing(
                 run.rig, holding(run.rig, 13, 0.3, 0.8, run.setting.loopSeconds() / 2 + 0.1, 2.0), period);
         },
         fixed(1.0 / (2.0 * std::pow(2500.0, 0.3))), 2.0 / 44100.0, "s"},
        {"PadScratchStartsFastAndStops", true, sine(a),
         [](Played& run) {
             run.rig.play(0.2);
             run.rig.pad(14, true);
             const auto out = left(run.rig.play(1.5));
             // P = 3 - 2.95 × 0.94 seconds: by then the turntable stands, and the sine with it.
             const auto stopped = m::slice(out, run.rig.rate, 0.5, 1.0);
             int crossings = 0;
             for (size_t i = 1; i < stopped.size(); ++i)
                 crossings += (stopped[i - 1] < 0.0f) != (stopped[i] < 0.0f);
             EXPECT_LE(crossings, 4) << "the scratch does not stop";
             return pitchOf(run.rig, m::slice(out, run.rig.rate, 0.0, 0.03), 200.0) / 440.0;
         },
         // The first 30 ms at 2^(2/12) times the speed, slowing along a quarter cosine of 227 ms.
         fixed(std::pow(2.0, 2.0 / 12.0) * 0.993), 0.03, "x speed"},
        {"PadPitchModBendsAnOctaveAtFullX", true, sine(a),
         [](Played& run) { return pitchOf(run.rig, holding(run.rig, 15, 1.0, 0.5, 1.0)); }, fixed(2 * a),
         centsOf(2 * a, 5), "Hz"},
        {"PadTranceGateRepeatsEachBeat", true, sine(a),
         [](Played& run) {
             return envelopePeriod(run.rig, holding(run.rig, 16, 0.0, 0.5, 12.0 * run.setting.beat()),
                                   run.setting.beat());
         },
         beats(1), 0.003, "s"}, // the envelope's frames of a millisecond blur the reading a little
        {"PadGatePulses48TimesABar", true, sine(a),
         [](Played& run) {
             return envelopePeriod(run.rig, holding(run.rig, 17, 1.0, 0.5, 2.0), 4 * run.setting.beat() / 48);
         },
         beats(4.0 / 48), 0.001, "s"},
        {"PadStutterRepeatsHalfABeat", true, noise(),
         [](Played& run) {
             return repeatPeriod(run.rig, holding(run.rig, 18, 0.0, 0.5, 4.0 * run.setting.beat(), 0.2),
                                 run.setting.beat() / 2);
         },
         beats(0.5), 0.0005, "s"},
        {"PadFreezerHoldsAGrainOf100ms", true, noise(),
         [](Played& run) { return repeatPeriod(run.rig, holding(run.rig, 19, 0.5, 1.0, 1.0, 0.2), 0.1); },
         fixed(0.1), 0.0005, "s"},
        {"PadReversePlaysTheLoopBackwards", true, staircase(),
         [](Played& run) { return pitchDrift(run.rig, holding(run.rig, 20, 0.5, 0.5, 6.0, 0.1)); },
         fixed(-2.0), 0.1, "semitones/s"},
        {"PadGoTo1LoopsOneAndAHalfBeats", true, noise(),
         [](Played& run) {
             return repeatPeriod(run.rig, holding(run.rig, 21, 0.5, 0.5, 6.0 * run.setting.beat(), 0.2),
                                 1.5 * run.setting.beat());
         },
         beats(1.5), 0.0005, "s"},
        {"PadGoTo2LoopsTwoThirdsOfABeat", true, noise(),
         [](Played& run) {
             return repeatPeriod(run.rig, holding(run.rig, 22, 0.5, 0.5, 4.0 * run.setting.beat(), 0.2),
                                 run.setting.beat() * 2 / 3);
         },
         beats(2.0 / 3), 0.0005, "s"},
        {"PadSwapRepeatsItsBar", true, noise(),
         [](Played& run) {
             return repeatPeriod(run.rig, holding(run.rig, 23, 0.0, 0.55, 12.0 * run.setting.beat(), 0.2),
                                 4 * run.setting.beat());
         },
         beats(4), 0.0005, "s"},
    };
}

std::string nameOf(const Setting& setting)
{
    return "At" + std::to_string(int(setting.bpm)) + "Bpm" + std::to_string(setting.block) + "Samples" +
           std::to_string(int(setting.rate)) + "Hz";
}

using EffectAtSetting = std::tuple<EffectCase, Setting>;

void PrintTo(const EffectAtSetting& param, std::ostream* out)
{
    *out << std::get<0>(param).name << " " << quelto::test::nameOf(std::get<1>(param).path) << " "
         << nameOf(std::get<1>(param));
}

class EffectThroughPlugin : public testing::TestWithParam<EffectAtSetting>
{
};

TEST_P(EffectThroughPlugin, ShowsItsDefiningProperty)
{
    const auto& [effect, setting] = GetParam();
    PluginRig rig(setting.rate, setting.block, setting.path);
    ASSERT_TRUE(rig.ready()) << rig.why();
    rig.setTempo(setting.bpm);
    const auto signal = effect.signal(setting);
    if (effect.onLoop)
        rig.captureLoop(signal, setting.loopBars());
    Played run{rig, setting, signal};
    const double measured = effect.measure(run);
    const double expected = effect.expected(setting);
    EXPECT_TRUE(rig.allSettled()) << "a command was not taken up";
    std::printf("%s %s %s: measured %.6g %s, expected %.6g\n", effect.name,
                quelto::test::nameOf(setting.path), nameOf(setting).c_str(), measured, effect.unit, expected);
    RecordProperty("measured", std::to_string(measured) + " " + effect.unit);
    RecordProperty("expected", std::to_string(expected) + " " + effect.unit);
    EXPECT_NEAR(measured, expected, effect.tolerance) << effect.unit;
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectThroughPlugin,
                         testing::Combine(testing::ValuesIn(effectCases()), testing::ValuesIn(settings)),
                         [](const testing::TestParamInfo<EffectAtSetting>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    nameOf(std::get<1>(info.param));
                         });
// Whether what a case expects changes with the tempo.
bool followsTheTempo(const EffectCase& effect)
{
    return effect.expected(Setting{72.0, 480, 48000.0}) != effect.expected(Setting{163.0, 480, 48000.0});
}

std::vector<EffectAtSetting> standaloneCases()
{
    std::vector<EffectAtSetting> cases;
    for (const auto& effect : effectCases())
    {
        cases.emplace_back(effect, standaloneEveryCase);
        if (followsTheTempo(effect))
            for (const auto& setting : standaloneTempoCases)
                cases.emplace_back(effect, setting);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Standalone, EffectThroughPlugin, testing::ValuesIn(standaloneCases()),
                         [](const testing::TestParamInfo<EffectAtSetting>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    nameOf(std::get<1>(info.param));
                         });
} // namespace

namespace
{
// Every parameter of every input effect, as the client names it.
struct InputEffect
{
    const char* name;
    std::vector<const char*> parameters;
};

const std::vector<InputEffect>& inputEffects()
{
    static const std::vector<InputEffect> effects{
        {"pitchShift", {"pitch", "formant", "mix"}},
        {"autotune", {"blend", "retuneSpeed", "noteTransition", "humanize"}},
        {"choir", {"mix", "spread", "v1Interval", "v2Interval"}},
        {"chorus", {"mix", "rate", "depth", "feedback"}},
        {"reverb", {"algorithm", "size", "mix", "damping", "width"}},
        {"lowpass", {"drive", "lfoRate", "lfoDepth"}},
        {"delay", {"sync", "pingPong", "damping", "wow"}},
    };
    return effects;
}

// Values from the edges of the range and far beyond, the last ones too large for a float.
const std::vector<double> extremes{0.0, 1.0, -1e6, 1e6, 1e300, -1e300};

// A loop with a pitch, a spectrum and a level: a tone over noise.
Signal toneOverNoise(double sampleRate)
{
    const auto hiss = noiseSignal();
    return [=](int64_t at) {
        return 0.2f * float(std::sin(2.0 * m::pi * 330.0 * double(at) / sampleRate)) + 0.2f * hiss(at);
    };
}

std::string atRate(double sampleRate)
{
    return " at " + std::to_string(int(sampleRate)) + " Hz";
}

class ExtremesThroughPlugin : public testing::TestWithParam<double>
{
protected:
    // Plays a little and says whether every sample came out finite.
    bool finiteFor(PluginRig& rig, double seconds, const Signal& input = {})
    {
        const auto out = rig.play(seconds, input);
        return m::allFinite(out[0]) && m::allFinite(out[1]);
    }
};

TEST_P(ExtremesThroughPlugin, EveryPadAndParameterStaysFiniteAndTheSoundComesBack)
{
    const double sampleRate = GetParam();
    PluginRig rig(sampleRate, 512);
    ASSERT_TRUE(rig.ready()) << rig.why();
    const auto loop = toneOverNoise(sampleRate);
    rig.recordLoop(loop);
    const double before = m::rms(left(rig.play(1.0)));
    ASSERT_GT(before, 0.01) << "the loop is not playing";

    // Every pad at the corners and far outside, each knob at the same extreme, for a moment each.
    struct Position
    {
        double x, y, knobs;
    };
    for (const Position p :
         {Position{0, 0, 0}, Position{1, 1, 1}, Position{-5, 5, -1e6}, Position{1e300, -1e300, 1e300}})
        for (int slot = 0; slot < 24; ++slot)
        {
            rig.pad(slot, true, p.x, p.y);
            for (int knob = 0; knob < 8; ++knob)
                rig.knob(knob, knob % 2 == 0 ? p.knobs : -p.knobs, knob == 7);
            EXPECT_TRUE(finiteFor(rig, 0.3))
                << "pad " << slot << " at " << p.x << ", " << p.y << atRate(sampleRate);
            rig.pad(slot, false);
        }
    rig.pad(3, true); // back to no transposition
    rig.pad(3, false);

    // Every loop effect at once.
    for (const char* toggle : {"PERF_HIGH_PASS", "PERF_LOW_PASS", "PERF_REVERSE"})
        rig.send(std::string(R"({"type":")") + toggle + R"(","enabled":true})");
    rig.send(R"({"type":"PERF_REPEAT","division":3})");
    EXPECT_TRUE(finiteFor(rig, 1.0)) << "loop effects" << atRate(sampleRate);
    for (const char* toggle : {"PERF_HIGH_PASS", "PERF_LOW_PASS", "PERF_REVERSE"})
        rig.send(std::string(R"({"type":")") + toggle + R"(","enabled":false})");
    rig.send(R"({"type":"PERF_REPEAT","division":0})");

    // Every input effect on, with each of its parameters at each extreme in turn, and the live input
    // heard again.
    rig.send(R"({"type":"SET_MONITOR","enabled":true,"playerId":1})");
    rig.setPlaying(false); // the reverb's algorithm changes only while stopped
    for (const auto& effect : inputEffects())
    {
        rig.inputEffect(effect.name, true, 0.5, 0.5);
        for (const double value : extremes)
        {
            for (const char* parameter : effect.parameters)
                rig.inputParameter(effect.name, parameter, value);
            rig.inputEffect(effect.name, true, value, -value);
            EXPECT_TRUE(finiteFor(rig, 0.3, loop)) << effect.name << " at " << value << atRate(sampleRate);
        }
    }
    for (const auto& effect : inputEffects())
        rig.inputEffect(effect.name, false);
    rig.send(R"({"type":"SET_MONITOR","enabled":false,"playerId":1})");
    rig.setPlaying(true);

    // With everything let go the loop sounds as before.
    rig.play(2.0);
    const auto after = left(rig.play(1.0));
    EXPECT_TRUE(m::allFinite(after));
    EXPECT_NEAR(20.0 * std::log10(m::rms(after) / before), 0.0, 1.0) << atRate(sampleRate);
    EXPECT_TRUE(rig.allSettled()) << "a command was not taken up";
}

INSTANTIATE_TEST_SUITE_P(Rates, ExtremesThroughPlugin,
                         testing::Values(22050.0, 32000.0, 44100.0, 48000.0, 96000.0),
                         [](const testing::TestParamInfo<double>& info) {
                             return "At" + std::to_string(int(info.param)) + "Hz";
                         });

// What the plug-in plays after a session of effects that are then all switched off, or after none.
std::vector<std::vector<float>> playAfter(bool useEffects)
{
    PluginRig rig(rate);
    if (!rig.ready())
        return {};
    const auto loop = toneOverNoise(rate);
    rig.recordLoop(loop);
    rig.send(R"({"type":"SET_MONITOR","enabled":true,"playerId":1})");
    // The same input and the same time in both runs; only the commands differ.
    const auto step = [&](const std::function<void()>& use) {
        if (useEffects)
            use();
        rig.play(0.4, loop);
    };
    for (int slot = 0; slot < 24; ++slot)
    {
        step([&] { rig.pad(slot, true, 0.3, 0.7); });
        step([&] { rig.pad(slot, false); });
    }
    step([&] { rig.pad(3, true), rig.pad(3, false); });
    step([&] {
        for (const char* toggle : {"PERF_HIGH_PASS", "PERF_LOW_PASS", "PERF_REVERSE"})
            rig.send(std::string(R"({"type":")") + toggle + R"(","enabled":true})");
        rig.send(R"({"type":"PERF_REPEAT","division":2})");
    });
    step([&] {
        for (const char* toggle : {"PERF_HIGH_PASS", "PERF_LOW_PASS", "PERF_REVERSE"})
            rig.send(std::string(R"({"type":")") + toggle + R"(","enabled":false})");
        rig.send(R"({"type":"PERF_REPEAT","division":0})");
    });
    step([&] {
        for (const auto& effect : inputEffects())
            rig.inputEffect(effect.name, true, 0.3, 0.6);
    });
    step([&] {
        for (const auto& effect : inputEffects())
            rig.inputEffect(effect.name, false);
    });
    rig.play(4.0, loop); // every tail, ramp and sweep has ended
    auto out = rig.play(3.0, loop);
    return rig.allSettled() ? out : std::vector<std::vector<float>>{};
}

TEST(EffectsThroughPlugin, WithEverythingSwitchedOffThePluginPlaysAsIfNoEffectHadBeenUsed)
{
    const auto untouched = playAfter(false);
    const auto used = playAfter(true);
    ASSERT_FALSE(untouched.empty());
    ASSERT_FALSE(used.empty());
    ASSERT_GT(m::rms(untouched[0]), 0.01) << "nothing is playing";
    for (size_t c = 0; c < 2; ++c)
    {
        float worst = 0.0f;
        size_t at = 0;
        for (size_t i = 0; i < untouched[c].size(); ++i)
            if (const float d = std::abs(untouched[c][i] - used[c][i]); d > worst)
                worst = d, at = i;
        EXPECT_LE(worst, 1e-6f) << "channel " << c << " differs by " << worst << " at sample " << at;
    }
}

// Pressing every pad and switching the reverb algorithms, with the allocator watched on the thread
// that plays the plug-in's blocks.
TEST(EffectsThroughPlugin, PressingPadsAndSwitchingReverbsAllocatesNothingWhilePlaying)
{
    if (!quelto::test::realtimeGuardWatches())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build: there is nothing to count";
    PluginRig rig(rate, 512);
    ASSERT_TRUE(rig.ready()) << rig.why();
    rig.recordLoop(toneOverNoise(rate));
    rig.send(R"({"type":"SET_MONITOR","enabled":true,"playerId":1})");
    for (const auto& effect : inputEffects())
        rig.inputEffect(effect.name, true);

    juce::AudioBuffer<float> buffer(16, 512);
    juce::MidiBuffer midi;
    const auto watchedBlocks = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            for (int k = 0; k < 512; ++k)
                buffer.setSample(0, k, 0.2f * std::sin(float(k) * 0.05f));
            const quelto::test::RealtimeScope watch;
            rig.host().processBlock(buffer, midi);
        }
    };
    quelto::test::takeRealtimeViolations();
    for (int slot = 0; slot < 24; ++slot)
    {
        rig.pad(slot, true, 0.2 + 0.03 * slot, 0.8 - 0.03 * slot);
        watchedBlocks(20);
        rig.pad(slot, false);
        watchedBlocks(2);
    }
    // The reverb pad held while the master and the input reverbs change algorithm: each change is
    // taken up by the audio thread at its next block. Algorithms change only while the transport stands.
    rig.pad(2, true);
    rig.setPlaying(false);
    watchedBlocks(2);
    for (const int algorithm : {0, 2, 1, 2, 0, 1})
    {
        rig.send(R"({"type":"SET_FX_ALGORITHM","effect":"reverb","value":)" + std::to_string(algorithm) +
                 "}");
        rig.inputParameter("reverb", "algorithm", algorithm);
        watchedBlocks(10);
    }
    const auto seen = quelto::test::takeRealtimeViolations();
    EXPECT_TRUE(rig.allSettled()) << "a command was not taken up";
    EXPECT_EQ(seen.allocations, 0);
    EXPECT_EQ(seen.frees, 0);
}
} // namespace
