#pragma once

#include "engine/instruments/Arpeggiator.h"
#include "engine/instruments/DrumSampler.h"
#include "engine/instruments/MidiInTrace.h"
#include "engine/instruments/MidiRouting.h"
#include "engine/instruments/Multisampler.h"
#include "engine/retro/RetrospectiveBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace quelto
{
// Carries the notes of one block to the instruments: browser notes from the multisamplers' rings, browser
// drum hits and arpeggiator holds from the drum sampler's counters, MIDI by route, and the arpeggiator's
// steps; keeps the shared held-note table and records drum hits for capture.
//
// Audio thread, except `setInstruments` and `setControllerListener` (message thread, atomic hand-over).
// Nothing here allocates, locks or waits.
class NoteRouter
{
public:
    // Receives the pad controller's notes (52..99 on the drum route), which never sound.
    struct ControllerListener
    {
        virtual ~ControllerListener() = default;
        virtual void controllerNote(int note, int velocity, bool pressed) noexcept = 0;
    };

    NoteRouter(QueltoAudioState& state, DrumSampler& drums, RetroMidiBuffer& retroMidi, MidiInTrace& trace);

    void setInstruments(Multisampler* synth, Multisampler* bass) noexcept;
    void setControllerListener(ControllerListener* listener) noexcept { controllers.store(listener); }
    void prepare(double sampleRate) noexcept;

    // The note steps that precede the engine's block, in order: the rings, the staged drum hits and holds,
    // then the block's MIDI messages.
    void handleBlock(const juce::MidiBuffer& midi, int numSamples) noexcept;
    // Plays a pad at `samplePos` of the drum-hit clock, which lies in the block about to render.
    void triggerDrumSlot(int slot, int velocity, uint64_t samplePos) noexcept;
    // One arpeggiator pass for the block of `numSamples` covering [startBeat, endBeat): each step sounds
    // on its own sample of the block and its note lasts gate x step.
    void arpTick(double startBeat, double endBeat, double bpm, int numSamples) noexcept;
    // After the engine's block: ends arpeggiated notes whose gate has run out and moves the capture clock.
    void endBlock(int numSamples) noexcept;

    arp::ArpSequencer sequencer;

private:
    struct PendingOff
    {
        int target = 0;
        int note = -1;
        int64_t samplesLeft = 0;
    };
    static constexpr int maxPendingOffs = 64;

    Multisampler* instrumentFor(int target) const noexcept;
    void drainRings() noexcept;
    void takeStagedDrums(uint64_t blockStart) noexcept;
    void handleMessage(const juce::MidiMessage& message, int offset, int numSamples,
                       uint64_t blockStart) noexcept;
    void stampAndRecord(int pad, int velocity, uint64_t samplePos) noexcept;
    void scheduleOff(int target, int note, int64_t samples) noexcept;

    QueltoAudioState& state;
    DrumSampler& drums;
    RetroMidiBuffer& retroMidi;
    MidiInTrace& trace;
    std::atomic<Multisampler*> synth{nullptr}, bass{nullptr};
    std::atomic<ControllerListener*> controllers{nullptr};
    double sampleRate = 48000.0;
    // The instruments that took each MIDI note's note-ons (a bit per target), so that its note-off reaches
    // them whatever the route is by then.
    std::array<uint8_t, 128> soundingTargets{};
    std::array<PendingOff, maxPendingOffs> pendingOffs{};
};
} // namespace quelto
