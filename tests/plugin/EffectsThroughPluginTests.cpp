// Every effect judged by what the built plug-in plays: the input effects on a live input, the loop
// performance effects and the 24 pads on a recorded loop. Each is driven over the socket as a browser
// drives it and measured on the main output.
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
constexpr double rate = 48000.0;
constexpr double beat = 0.5; // seconds: the host plays 120 beats a minute, and so does the first loop
// Delay time of a delay at x = 0.25 with no sync: 10 ms + 1.99 s × x.
constexpr double delayTime = 0.01 + 1.99 * 0.25;

Signal sine(double hz, float amplitude = 0.3f)
{
    return [=](int64_t at) { return amplitude * float(std::sin(2.0 * m::pi * hz * double(at) / rate)); };
}

// One click every `seconds`, the first a quarter of the way in.
Signal clicks(double seconds)
{
    const auto period = int64_t(seconds * rate);
    return [=](int64_t at) { return at % period == period / 4 ? 0.8f : 0.0f; };
}

// White noise that is the same for the same sample.
Signal noise()
{
    return [](int64_t at) {
        uint64_t h = uint64_t(at) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return 0.25f * (float(h & 0xffffff) / float(0x800000) - 1.0f);
    };
}

// A tone that climbs by two semitones every second for eight seconds, from 220 Hz: the direction of
// time can be read from its pitch.
Signal staircase()
{
    return [](int64_t at) {
        const double hz = 220.0 * std::pow(2.0, 2.0 * double((at / int64_t(rate)) % 8) / 12.0);
        // The phase restarts on each step with the step's own sample count, so no step clicks.
        return 0.3f * float(std::sin(2.0 * m::pi * hz * double(at % int64_t(rate)) / rate));
    };
}

const std::vector<double>& tones()
{
    static const auto frequencies = m::multitoneFrequencies(16000.0);
    return frequencies;
}

Signal multitone()
{
    return [](int64_t at) { return m::multitone(tones(), rate, at); };
}

const m::Samples& left(const std::vector<std::vector<float>>& out)
{
    return out[0];
}

double pitchOf(const m::Samples& x, double lowestHz = 60.0)
{
    return quelto::test::pitchOf(x, rate, lowestHz);
}

// Semitones per second by which the pitch of a staircase moves: the median change over one second,
// read from short windows every tenth of a second (a window across a step or the wrap is outvoted).
double pitchDrift(const m::Samples& x)
{
    std::vector<double> pitch;
    for (double t = 0.0; t + 0.1 <= double(x.size()) / rate; t += 0.1)
        pitch.push_back(pitchOf(m::slice(x, rate, t, 0.1), 150.0));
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
double envelopePeriod(const m::Samples& x, double expected)
{
    const int hop = int(rate / 1000.0);
    return m::periodOf(m::envelope(x, hop), int(0.6 * expected * 1000.0), int(1.5 * expected * 1000.0)) /
           1000.0;
}

// The period of a signal that repeats exactly, near `expected` seconds.
double repeatPeriod(const m::Samples& x, double expected)
{
    return m::periodOf(x, int(0.6 * expected * rate), int(1.5 * expected * rate)) / rate;
}

// The loudest sound that has `following` seconds after it in x.
int loudestWithRoom(const m::Samples& x, double following)
{
    return m::loudestSample(m::slice(x, rate, 0.0, double(x.size()) / rate - following));
}

// The decay time at 1 kHz of the tail of the loudest click that has three seconds after it.
double decayAfterClick(const m::Samples& x)
{
    const int click = loudestWithRoom(x, 3.0);
    return m::decayTime(x, rate, click + int(0.05 * rate));
}

// The time from a click to the next echo, in seconds.
double echoSpacing(const m::Samples& x, double expected)
{
    const int click = loudestWithRoom(x, 1.5 * expected);
    return (m::nextEcho(x, click, int(0.5 * expected * rate), int(1.5 * expected * rate)) - click) / rate;
}

// Input cases run with the transport stopped: the reverb's algorithm can only change then, and nothing
// else here needs it.
void stopTransport(PluginRig& rig)
{
    rig.host.transport.playing = false;
    rig.play(0.05);
}

void chooseReverb(PluginRig& rig, int algorithm)
{
    stopTransport(rig);
    rig.inputParameter("reverb", "algorithm", algorithm);
}

struct EffectCase
{
    const char* name;
    bool onLoop;   // the case plays a recorded loop of `signal`; else `signal` is the live input
    Signal signal; // made for 48 kHz
    std::function<double(PluginRig&, const Signal&)> measure;
    double expected;
    double tolerance;
    const char* unit;
};

// The pitch of a 440 Hz loop after the pitch pads have been pressed in this order.
double pitchAfterPads(PluginRig& rig, std::initializer_list<int> pads)
{
    for (int slot : pads)
    {
        rig.pad(slot, true);
        rig.pad(slot, false);
    }
    rig.play(1.0);
    return pitchOf(m::slice(left(rig.play(1.0)), rate, 0.0, 1.0));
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
    return m::cutoffOf(on, off, tones(), rate, lowPass, 3.0);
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
// its own), per unit of the sine's peak. Levels are read where the output holds still. The first loop
// holds the sine at an RMS of -15 dBFS, so its peak is sqrt(2) times that.
double crushSteps(PluginRig& rig)
{
    const double peak = std::sqrt(2.0) * std::pow(10.0, -15.0 / 20.0);
    const auto out = holding(rig, 9, 1.0, 0.5, 1.0, 3.0);
    const auto cycle = size_t(rate / 55.0);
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
         [](PluginRig& rig, const Signal& in) {
             // The formants move with the pitch: a sine has no envelope of its own to keep.
             rig.inputParameter("pitchShift", "pitch", 7.0);
             rig.inputParameter("pitchShift", "formant", 7.0);
             rig.inputEffect("pitchShift", true);
             rig.play(1.0, in);
             return pitchOf(left(rig.play(1.0, in)));
         },
         semitone(a, 7), centsOf(semitone(a, 7), 5), "Hz"},
        {"InputPitchShiftDownAnOctave", false, sine(a),
         [](PluginRig& rig, const Signal& in) {
             rig.inputEffect("pitchShift", true);
             rig.play(1.0, in);
             return pitchOf(left(rig.play(1.0, in)));
         },
         a / 2, centsOf(a / 2, 5), "Hz"},
        {"InputAutotunePulls445To440", false, sine(445.0),
         [](PluginRig& rig, const Signal& in) {
             rig.inputParameter("autotune", "humanize", 0.0);
             rig.inputParameter("autotune", "retuneSpeed", 1.0);
             rig.inputParameter("autotune", "blend", 1.0);
             rig.inputEffect("autotune", true);
             rig.play(1.0, in);
             return pitchOf(left(rig.play(1.0, in)));
         },
         a, centsOf(a, 3), "Hz"},
        {"InputChoirSingsAMinorThirdAbove", false, sine(a),
         [](PluginRig& rig, const Signal& in) {
             rig.inputEffect("choir", true);
             rig.play(1.0, in);
             return m::strongestBetween(left(rig.play(1.0, in)), rate, 490.0, 560.0);
         },
         semitone(a, 3), 1.0, "Hz"},
        {"InputChoirSingsAFifthAbove", false, sine(a),
         [](PluginRig& rig, const Signal& in) {
             rig.inputEffect("choir", true);
             rig.play(1.0, in);
             return m::strongestBetween(left(rig.play(1.0, in)), rate, 620.0, 700.0);
         },
         semitone(a, 7), 1.0, "Hz"},
        {"InputChorusSweepsAtFiveTimesItsRate", false, sine(a),
         [](PluginRig& rig, const Signal& in) {
             rig.inputParameter("chorus", "rate", 1.0);
             rig.inputParameter("chorus", "mix", 1.0);
             rig.inputEffect("chorus", true);
             rig.play(0.5, in);
             return m::strongestBetween(left(rig.play(3.0, in)), rate, 448.0, 475.0);
         },
         // The first stage's delay sweeps 0.3 × 7 ms up and down four times a period of 5 × rate Hz, so
         // its copy of the tone is shifted by that rate of change: 440 × (1 + 0.0021 × 4 × 5) Hz.
         a * (1.0 + 0.3 * 0.007 * 4.0 * 5.0), 2.0, "Hz"},
        {"InputStandardReverbDecays", false, clicks(8.0),
         [](PluginRig& rig, const Signal& in) {
             chooseReverb(rig, 0);
             rig.inputEffect("reverb", true);
             return decayAfterClick(left(rig.play(9.0, in)));
         },
         // The framework's reverb at size 0.787: comb feedback 0.7 + 0.28 × size over combs of 31 ms
         // on average.
         3.0 * 0.03125 / -std::log10(0.7 + 0.28 * 0.786666691), 0.2 * 2.6, "s"},
        {"InputDiffuseReverbDecays", false, clicks(8.0),
         [](PluginRig& rig, const Signal& in) {
             chooseReverb(rig, 1);
             rig.inputEffect("reverb", true);
             return decayAfterClick(left(rig.play(9.0, in)));
         },
         // Size 0.5 asks for 0.05 + 59.95 × (10^1.5 − 1) / 999 seconds.
         0.05 + 59.95 * (std::pow(10.0, 1.5) - 1.0) / 999.0, 0.2 * 1.888, "s"},
        {"InputShimmerReverbDecays", false, clicks(8.0),
         [](PluginRig& rig, const Signal& in) {
             chooseReverb(rig, 2);
             rig.inputEffect("reverb", true);
             return decayAfterClick(left(rig.play(9.0, in)));
         },
         1.0 + 7.0 * 0.6, 0.15 * 5.2, "s"}, // the core's mid band at size 0.6
        {"InputLowPassCutsAtItsPosition", false, multitone(),
         [](PluginRig& rig, const Signal& in) {
             const auto off = left(rig.play(2.0, in));
             rig.inputEffect("lowpass", true, 0.5, flatY);
             rig.play(0.5, in);
             return m::cutoffOf(left(rig.play(2.0, in)), off, tones(), rate, true, 3.0);
         },
         20.0 * std::pow(1000.0, 0.5), 0.1 * 632.5, "Hz"},
        {"InputDelayEchoesAtItsTime", false, clicks(4.0),
         [](PluginRig& rig, const Signal& in) {
             rig.inputEffect("delay", true, 0.25, 0.5);
             rig.play(0.5, in);
             return echoSpacing(left(rig.play(4.0, in)), delayTime);
         },
         delayTime, 0.001, "s"},

        // The loop performance effects.
        {"LoopHighPassIsSixDecibelsDownAt300Hz", true, multitone(),
         [](PluginRig& rig, const Signal&) {
             const auto off = left(rig.play(2.0));
             rig.send(R"({"type":"PERF_HIGH_PASS","enabled":true})");
             rig.play(0.5);
             return m::cutoffOf(left(rig.play(2.0)), off, tones(), rate, false, 6.0);
         },
         300.0, 30.0, "Hz"},
        {"LoopLowPassSweepsDownTo500Hz", true, multitone(),
         [](PluginRig& rig, const Signal&) {
             const auto off = left(rig.play(2.0));
             rig.send(R"({"type":"PERF_LOW_PASS","enabled":true})");
             rig.play(3.5);
             return m::cutoffOf(left(rig.play(2.0)), off, tones(), rate, true, 6.0);
         },
         500.0, 50.0, "Hz"},
        {"LoopReversePlaysTheLoopBackwards", true, staircase(),
         [](PluginRig& rig, const Signal&) {
             rig.send(R"({"type":"PERF_REVERSE","enabled":true})");
             return pitchDrift(left(rig.play(6.0)));
         },
         -2.0, 0.1, "semitones/s"},
        {"LoopRepeatLoopsASixteenth", true, noise(),
         [](PluginRig& rig, const Signal&) {
             rig.send(R"({"type":"PERF_REPEAT","division":2})");
             rig.play(0.2);
             return repeatPeriod(left(rig.play(2.0)), beat / 4);
         },
         beat / 4, 0.0005, "s"},

        // The 24 pads, in slot order.
        {"PadLowpassCutsAtX", true, multitone(),
         [](PluginRig& rig, const Signal&) { return cutoffOfPad(rig, 0, 0.5, flatY, true); },
         20.0 * std::pow(1000.0, 0.5), 0.1 * 632.5, "Hz"},
        {"PadHighpassCutsAtX", true, multitone(),
         [](PluginRig& rig, const Signal&) { return cutoffOfPad(rig, 1, 0.5, flatY, false); },
         20.0 * std::pow(1000.0, 0.5), 0.1 * 632.5, "Hz"},
        {"PadReverbDecays", true, clicks(8.0),
         [](PluginRig& rig, const Signal&) { return decayAfterClick(holding(rig, 2, 0.5, 1.0, 11.0, 8.0)); },
         0.05 + 59.95 * (std::pow(10.0, 1.5) - 1.0) / 999.0, 0.2 * 1.888, "s"},
        {"PadPitchResetGoesBackTo440", true, sine(a),
         [](PluginRig& rig, const Signal&) {
             return pitchAfterPads(rig, {7, 7, 3});
         },
         a, centsOf(a, 5), "Hz"},
        {"PadDelayEchoesAtX", true, clicks(4.0),
         [](PluginRig& rig, const Signal&) {
             return echoSpacing(holding(rig, 4, 0.25, 0.5, 4.0, 4.0), delayTime);
         },
         delayTime, 0.001, "s"},
        {"PadDubDelayEchoesAtX", true, clicks(4.0),
         [](PluginRig& rig, const Signal&) {
             return echoSpacing(holding(rig, 5, 0.25, 0.5, 4.0, 4.0), delayTime);
         },
         delayTime, 0.001, "s"},
        {"PadResonatorRingsAtMiddleC", true, clicks(2.0),
         [](PluginRig& rig, const Signal&) {
             const auto out = holding(rig, 6, 1.0, 0.5, 3.0, 2.0);
             const int click = loudestWithRoom(out, 0.6);
             return pitchOf(m::slice(out, rate, click / rate + 0.05, 0.5));
         },
         261.63, centsOf(261.63, 10), "Hz"},
        {"PadPitchUpOnceIsAFourthUp", true, sine(a),
         [](PluginRig& rig, const Signal&) { return pitchAfterPads(rig, {7}); }, semitone(a, 5),
         centsOf(semitone(a, 5), 5), "Hz"},
        {"PadPitchUpTwiceIsAFifthUp", true, sine(a),
         [](PluginRig& rig, const Signal&) {
             return pitchAfterPads(rig, {7, 7});
         },
         semitone(a, 7), centsOf(semitone(a, 7), 5), "Hz"},
        {"PadPitchUpThriceIsAnOctaveUp", true, sine(a),
         [](PluginRig& rig, const Signal&) {
             return pitchAfterPads(rig, {7, 7, 7});
         },
         2 * a, centsOf(2 * a, 5), "Hz"},
        {"PadDistortSquaresTheSine", true, sine(a),
         [](PluginRig& rig, const Signal&) {
             const auto out = holding(rig, 8, 1.0, 1.0, 1.0);
             return 20.0 *
                    std::log10(m::amplitudeAt(out, 3 * 440.0, rate) / m::amplitudeAt(out, 440.0, rate));
         },
         20.0 * std::log10(1.0 / 3.0), 1.5, "dB third harmonic"},
        {"PadBitcrushHas32StepsAtFullX", true, sine(55.0),
         [](PluginRig& rig, const Signal&) { return crushSteps(rig); }, 32.0, 2.0, "steps per unit"},
        {"PadRingmodShiftsBy5000PowX", true, sine(a),
         [](PluginRig& rig, const Signal&) {
             return m::strongestBetween(holding(rig, 10, 0.75, 0.5, 1.0), rate, 950.0, 1100.0);
         },
         440.0 + std::pow(5000.0, 0.75), 1.0, "Hz"},
        {"PadPitchDownOnceIsAFourthDown", true, sine(a),
         [](PluginRig& rig, const Signal&) { return pitchAfterPads(rig, {11}); }, semitone(a, -5),
         centsOf(semitone(a, -5), 5), "Hz"},
        {"PadFlangerSweepsAtItsRate", true, sine(a),
         [](PluginRig& rig, const Signal&) {
             return envelopePeriod(holding(rig, 12, 0.85, 0.5, 4.0), 1.0 / (0.05 * std::pow(100.0, 0.85)));
         },
         1.0 / (0.05 * std::pow(100.0, 0.85)), 0.01, "s"},
        {"PadMultiCombEchoesAtItsPitch", true, clicks(2.0),
         [](PluginRig& rig, const Signal&) {
             const double period = 1.0 / (2.0 * std::pow(2500.0, 0.3));
             return echoSpacing(holding(rig, 13, 0.3, 0.8, 2.0, 2.0), period);
         },
         1.0 / (2.0 * std::pow(2500.0, 0.3)), 2.0 / rate, "s"},
        {"PadScratchStartsFastAndStops", true, sine(a),
         [](PluginRig& rig, const Signal&) {
             rig.play(0.2);
             rig.pad(14, true);
             const auto out = left(rig.play(1.5));
             // P = 3 - 2.95 × 0.94 seconds: by then the turntable stands, and the sine with it.
             const auto stopped = m::slice(out, rate, 0.5, 1.0);
             int crossings = 0;
             for (size_t i = 1; i < stopped.size(); ++i)
                 crossings += (stopped[i - 1] < 0.0f) != (stopped[i] < 0.0f);
             EXPECT_LE(crossings, 4) << "the scratch does not stop";
             return pitchOf(m::slice(out, rate, 0.0, 0.03), 200.0) / 440.0;
         },
         // The first 30 ms at 2^(2/12) times the speed, slowing along a quarter cosine of 227 ms.
         std::pow(2.0, 2.0 / 12.0) * 0.993, 0.03, "x speed"},
        {"PadPitchModBendsAnOctaveAtFullX", true, sine(a),
         [](PluginRig& rig, const Signal&) { return pitchOf(holding(rig, 15, 1.0, 0.5, 1.0)); }, 2 * a,
         centsOf(2 * a, 5), "Hz"},
        {"PadTranceGateRepeatsEachBeat", true, sine(a),
         [](PluginRig& rig, const Signal&) { return envelopePeriod(holding(rig, 16, 0.0, 0.5, 3.0), beat); },
         beat, 0.002, "s"},
        {"PadGatePulses48TimesABar", true, sine(a),
         [](PluginRig& rig, const Signal&) {
             return envelopePeriod(holding(rig, 17, 1.0, 0.5, 2.0), 4 * beat / 48);
         },
         4 * beat / 48, 0.001, "s"},
        {"PadStutterRepeatsHalfABeat", true, noise(),
         [](PluginRig& rig, const Signal&) {
             return repeatPeriod(holding(rig, 18, 0.0, 0.5, 2.0, 0.2), beat / 2);
         },
         beat / 2, 0.0005, "s"},
        {"PadFreezerHoldsAGrainOf100ms", true, noise(),
         [](PluginRig& rig, const Signal&) {
             return repeatPeriod(holding(rig, 19, 0.5, 1.0, 1.0, 0.2), 0.1);
         },
         0.1, 0.0005, "s"},
        {"PadReversePlaysTheLoopBackwards", true, staircase(),
         [](PluginRig& rig, const Signal&) { return pitchDrift(holding(rig, 20, 0.5, 0.5, 6.0, 0.1)); }, -2.0,
         0.1, "semitones/s"},
        {"PadGoTo1LoopsOneAndAHalfBeats", true, noise(),
         [](PluginRig& rig, const Signal&) {
             return repeatPeriod(holding(rig, 21, 0.5, 0.5, 3.0, 0.2), 1.5 * beat);
         },
         1.5 * beat, 0.0005, "s"},
        {"PadGoTo2LoopsTwoThirdsOfABeat", true, noise(),
         [](PluginRig& rig, const Signal&) {
             return repeatPeriod(holding(rig, 22, 0.5, 0.5, 2.0, 0.2), beat * 2 / 3);
         },
         beat * 2 / 3, 0.0005, "s"},
        {"PadSwapRepeatsItsBar", true, noise(),
         [](PluginRig& rig, const Signal&) {
             return repeatPeriod(holding(rig, 23, 0.0, 0.55, 6.0, 0.2), 4 * beat);
         },
         4 * beat, 0.0005, "s"},
    };
}

void PrintTo(const EffectCase& effect, std::ostream* out)
{
    *out << effect.name;
}

class EffectThroughPlugin : public testing::TestWithParam<EffectCase>
{
};

TEST_P(EffectThroughPlugin, ShowsItsDefiningProperty)
{
    const auto& effect = GetParam();
    PluginRig rig(rate);
    ASSERT_TRUE(rig.ready()) << rig.why();
    if (effect.onLoop)
        rig.recordLoop(effect.signal);
    const double measured = effect.measure(rig, effect.signal);
    EXPECT_TRUE(rig.allSettled()) << "a command was not taken up";
    std::printf("%s: measured %.6g %s, expected %.6g\n", effect.name, measured, effect.unit, effect.expected);
    RecordProperty("measured", std::to_string(measured) + " " + effect.unit);
    RecordProperty("expected", std::to_string(effect.expected) + " " + effect.unit);
    EXPECT_NEAR(measured, effect.expected, effect.tolerance) << effect.unit;
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectThroughPlugin, testing::ValuesIn(effectCases()),
                         [](const testing::TestParamInfo<EffectCase>& info) { return info.param.name; });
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
    const auto hiss = noise();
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
    rig.host.transport.playing = false; // the reverb's algorithm changes only while stopped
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
    rig.host.transport.playing = true;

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
            rig.host.processBlock(buffer, midi);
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
    rig.host.transport.playing = false;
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
