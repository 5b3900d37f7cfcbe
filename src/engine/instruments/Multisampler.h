#pragma once

#include "engine/instruments/MultisampleLibrary.h"

#include <array>
#include <atomic>
#include <memory>

namespace quelto
{
enum class MultiTarget : int
{
    Synth = 0,
    Bass = 1,
};

// A multisampled instrument: picks a sample by note and velocity, pitches it to the note, loops it while
// the key is held and shapes it with an amplitude envelope and a resonant low-pass with its own envelope.
//
// Threads: the message thread stages notes, loads patches and writes the parameters; the audio thread
// drains, plays and renders. A loaded patch reaches the audio thread through `incoming`; the audio thread
// adopts it at its next call, silences the voices and hands the old patch back through one of the two
// `outgoing` slots, which the message thread empties and frees at its next load. The audio thread never
// allocates or frees.
class Multisampler
{
public:
    static constexpr int ringSize = 32;
    static constexpr int voiceCapacity = 8;

    struct DrainedNote
    {
        int note = 0;
        int velocity = 0; // 0: note-off
    };

    explicit Multisampler(MultiTarget target);
    ~Multisampler();
    Multisampler(const Multisampler&) = delete;
    Multisampler& operator=(const Multisampler&) = delete;

    // Audio stopped (or the message thread before any block).
    void prepare(double sampleRate, int blockSize);
    void reset() noexcept;
    void killAll() noexcept;

    // Message thread.
    void loadSamples(const MultisampleManifest& manifest);
    int sampleCount() const;
    juce::String patchName() const;
    void stageNoteOn(int note, int velocity) noexcept;
    void stageNoteOff(int note) noexcept;

    static int selectSampleIndex(const MultisampleManifest& manifest, int note, int velocity);

    // Audio thread.
    int drainPending(DrainedNote* out, int maxOut) noexcept;
    // A note that sounds `delay` samples into the next block that renders, on its own sample; a note-off
    // before then takes it back.
    void noteOn(int note, int velocity, int delay = 0) noexcept;
    void noteOff(int note) noexcept;
    void render(float* const* channels, int numChannels, int numSamples) noexcept;
    int activeVoiceCount() const noexcept;

    // Parameters, written by the bindings (clamped there) and read by the audio thread.
    std::atomic<float> filterCutoffHz{12000.0f};
    std::atomic<float> filterResonance{0.2f};
    std::atomic<float> filterEnvDepth{0.0f};
    std::atomic<int> filterPoles;
    std::atomic<float> ampAttackMs{2.0f};
    std::atomic<float> ampReleaseMs{2220.0f};
    std::atomic<float> filtAttackMs{2.0f};
    std::atomic<float> filtDecayMs{300.0f};
    std::atomic<float> filtSustain{0.4f};

    // Whether the last patch loaded has samples to play (release store by `loadSamples`).
    std::atomic<bool> loaded{false};

private:
    struct Envelope
    {
        enum Stage
        {
            Idle,
            Attack,
            Decay,
            Sustain,
            Release
        };
        double sampleRate = 44100.0;
        float attackMs = 2, decayMs = 100, sustain = 1, releaseMs = 100;
        int attackSamples = 1, decaySamples = 1, releaseSamples = 1;
        int stage = Idle;
        float level = 0, releaseStartLevel = 0;
        int counter = 0;

        void configure(float attack, float decay, float sustainLevel, float release) noexcept;
        void start() noexcept;
        void release() noexcept;
        float step() noexcept;
        void clear() noexcept;
    };
    struct Voice
    {
        int sampleIndex = -1;
        int note = 0;
        double position = 0.0;
        double step = 1.0; // frames of the sample per output frame: pitch ratio times the rate ratio
        float velocityGain = 0, velocityCutoffScale = 1;
        bool active = false, held = false;
        int serial = 0;
        int poles = 4;
        float resonance = 0.2f;
        float filterState[2][4]{};
        Envelope amp, filter;
    };
    struct Pending
    {
        int note = 0;
        std::atomic<int> velocity{0};
    };
    // A note-on that waits for its sample of the block; note -1: the entry is free.
    struct Scheduled
    {
        int sampleIndex = 0;
        int note = -1;
        int velocity = 0;
        int delay = 0;
    };
    static constexpr int maxScheduled = 16;

    const MultisampleManifest* adoptIncoming() noexcept;
    void start(const MultisampleManifest& manifest, int sampleIndex, int note, int velocity) noexcept;
    void startDue(const MultisampleManifest& manifest) noexcept;
    void fire(const MultisampleManifest& manifest, int sampleIndex, int note, int velocity) noexcept;
    void silence(Voice& voice) noexcept;
    float coefficientFor(float cutoff) const noexcept;
    void collectOutgoing();

    const MultiTarget target;
    const int maxVoices;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::array<Pending, ringSize> pending;
    std::atomic<int> writeIndex{0}, readIndex{0};
    std::array<Voice, voiceCapacity> voices;
    int voiceSerial = 0;
    std::array<Scheduled, maxScheduled> scheduled{};
    int scheduledCount = 0;

    std::atomic<MultisampleManifest*> incoming{nullptr};
    std::array<std::atomic<MultisampleManifest*>, 2> outgoing{};
    MultisampleManifest* current = nullptr; // audio thread only
    // What the message thread last loaded, for its own questions.
    juce::String loadedName;
    int loadedCount = 0;
};
} // namespace quelto
