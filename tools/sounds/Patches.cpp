#include "Patches.h"

#include "Synthesis.h"

namespace quelto::sounds
{
namespace
{
constexpr int velocityLayers[] = {64, 127};

// How one patch sounds: harmonic partials whose levels settle from an attack colour to a sustain colour.
// Detuned copies sit a whole number of cycles per loop away, so that they beat and still loop exactly.
struct Voice
{
    const char* name;
    const char* target;
    double loopSeconds;   // length of the sustained loop
    double settleSeconds; // time constant of the attack colour's decay
    double attackSeconds;
    int partials;
    double (*sustainLevel)(int partial, double brightness);
    double (*attackLevel)(int partial, double brightness);
    int detunedCopies; // 0 or 2: copies one cycle per loop below and above
};

double frequencyOf(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

PatchNote render(const Voice& voice, int root, int velocity)
{
    const double rate = patchSampleRate;
    const double target = frequencyOf(root);
    const int cycles = std::max(1, int(std::lround(target * voice.loopSeconds)));
    const int loopLength = int(std::lround(cycles * rate / target));
    const double brightness = velocity / 127.0;
    // The attack colour has died away to 0.03 % by the loop start, where the sustain colour is exact.
    const int loopStart = int(std::ceil(8.0 * voice.settleSeconds * rate)) + int(voice.attackSeconds * rate);
    const int length = loopStart + loopLength + loopLength / 4;

    PatchNote note;
    note.rootNote = root;
    note.velocity = velocity;
    note.keyLow = std::max(patchLowNote, root - 1);
    note.keyHigh = std::min(patchHighNote, root + 1);
    note.loopStart = loopStart;
    note.loopEnd = loopStart + loopLength;
    note.audio.setSize(1, length);
    note.audio.clear();

    std::vector<int> copies{cycles};
    if (voice.detunedCopies > 0 && cycles > 1)
        copies = {cycles - 1, cycles, cycles + 1};

    auto* out = note.audio.getWritePointer(0);
    for (int k = 1; k <= voice.partials; ++k)
    {
        const double sustain = voice.sustainLevel(k, brightness);
        const double attack = voice.attackLevel(k, brightness);
        for (size_t copy = 0; copy < copies.size(); ++copy)
        {
            // A partial at or above 0.45 of the rate would alias; it and every higher one are left out.
            const double hz = k * copies[copy] * rate / loopLength;
            if (hz >= 0.45 * rate)
                break;
            const double step = twoPi * k * copies[copy] / loopLength;
            const double phase0 = 0.37 * k + 1.1 * double(copy);
            for (int i = 0; i < length; ++i)
            {
                const double t = i / rate;
                double level =
                    i >= loopStart ? sustain : sustain + (attack - sustain) * decay(t, voice.settleSeconds);
                level *= std::min(1.0, t / voice.attackSeconds);
                // Reduce the phase to one loop before multiplying, so that loops repeat sample for sample.
                const double phase =
                    phase0 + step * double(i >= loopStart ? loopStart + (i - loopStart) % loopLength : i);
                out[i] += float(level * std::sin(phase) / double(copies.size()));
            }
        }
    }
    const float peak = note.audio.getMagnitude(0, 0, length);
    if (peak > 0.0f)
        note.audio.applyGain(0.9f / peak);
    return note;
}

const Voice voices[] = {
    {"Velvet Pad", "synth", 2.0, 0.15, 0.25, 14,
     [](int k, double b) { return (1.0 / k) * std::exp(-k / (2.0 + 6.0 * b)); },
     [](int k, double b) { return (1.0 / k) * std::exp(-k / (3.0 + 8.0 * b)); }, 2},
    {"Glass Keys", "synth", 1.0, 0.12, 0.004, 8,
     [](int k, double b) {
         return k == 1 ? 0.6 : k == 2 ? 0.25 * b : k == 4 ? 0.1 * b : 0.0;
     },
     [](int k, double b) {
         return (k == 1 ? 1.0 : 0.0) + (k == 3 || k == 5 ? 0.5 * b : 0.0) + (k == 7 ? 0.3 * b : 0.0);
     },
     0},
    {"Bright Lead", "synth", 1.0, 0.05, 0.006, 24,
     [](int k, double b) { return k % 2 == 1 ? (1.0 / k) * std::exp(-k / (4.0 + 16.0 * b)) : 0.0; },
     [](int k, double b) { return (1.0 / k) * std::exp(-k / (6.0 + 18.0 * b)); }, 0},
    {"Round Bass", "bass", 0.5, 0.06, 0.004, 4,
     [](int k, double) {
         return k == 1 ? 1.0 : k == 2 ? 0.25 : k == 3 ? 0.08 : 0.0;
     },
     [](int k, double b) { return k == 1 ? 1.0 : (0.4 + 0.4 * b) / k; }, 0},
    {"Grit Bass", "bass", 0.5, 0.08, 0.003, 32,
     [](int k, double b) {
         return (1.0 / k) * (1.0 + 2.5 * b * std::exp(-std::pow(k - 6.0, 2.0) / 4.0)) * std::exp(-k / 12.0);
     },
     [](int k, double b) { return (1.0 / k) * std::exp(-k / (10.0 + 20.0 * b)); }, 0},
};
} // namespace

std::vector<Patch> factoryPatches()
{
    std::vector<Patch> patches;
    for (const auto& voice : voices)
    {
        Patch patch{voice.name, voice.target, {}};
        for (int root = patchLowNote; root <= patchHighNote; root += patchSpacing)
            for (int velocity : velocityLayers)
                patch.notes.push_back(render(voice, root, velocity));
        patches.push_back(std::move(patch));
    }
    return patches;
}
} // namespace quelto::sounds
