/*
 * Turns one block's staged notes, MIDI messages and arpeggiator steps into instrument note-ons,
 * note-offs and drum triggers, and stamps drum hits with positions on the clock in `retroMidi`.
 * `handleBlock` updates the held-note table in `state`, from which `arpTick` then takes its notes,
 * so a key pressed in this block can already sound in it. `arpTick` also queues a countdown for
 * each instrument note it starts, and `endBlock` runs these down. `endBlock` has to come last,
 * because the other steps measure their sample offsets from the clock position that it advances.
 */
#include "engine/instruments/NoteRouter.h"

#include <juce_core/juce_core.h>

namespace quelto
{
namespace
{
constexpr int lowestPlayedNote = 36, highestPlayedNote = 84;
constexpr int lastDrumNote = firstDrumNote + numDrumPads - 1;

// The mask is kept in eight bits, so a target has to lie in 0..7; a shift of 8 would be cut to 0
// and the note-off would find no instrument.
constexpr uint8_t targetBit(int target) noexcept
{
    return uint8_t(1u << target);
}

// The floor is 1 because a velocity of 0 stands for a note-off among the drained notes.
int clampVelocity(int velocity) noexcept
{
    return std::clamp(velocity, 1, 127);
}
} // namespace

NoteRouter::NoteRouter(QueltoAudioState& sharedState, DrumSampler& drumSampler,
                       RetroMidiBuffer& retroMidiBuffer, MidiInTrace& midiTrace)
    : state(sharedState), drums(drumSampler), retroMidi(retroMidiBuffer), trace(midiTrace)
{
}

void NoteRouter::setInstruments(Multisampler* synthInstrument, Multisampler* bassInstrument) noexcept
{
    // The release stores pair with the acquire loads in `instrumentFor`, so the audio thread sees
    // a fully built object behind the pointer. The two stores are separate: a block may meet the
    // new synth together with the previous bass.
    synth.store(synthInstrument, std::memory_order_release);
    bass.store(bassInstrument, std::memory_order_release);
}

void NoteRouter::prepare(double rate) noexcept
{
    // `arpTick` divides by this rate, so zero, negative and NaN values fall back to 48000.
    sampleRate = rate > 0.0 ? rate : 48000.0;
    sequencer.sampleRate = sampleRate;
}

// Returns null for the drum target, for any unknown target and before `setInstruments` has run, so
// each caller tests the result.
Multisampler* NoteRouter::instrumentFor(int target) const noexcept
{
    if (target == int(MidiTarget::Synth))
        return synth.load(std::memory_order_acquire);
    if (target == int(MidiTarget::Bass))
        return bass.load(std::memory_order_acquire);
    return nullptr;
}

void NoteRouter::handleBlock(const juce::MidiBuffer& midi, int numSamples) noexcept
{
    const uint64_t blockStart = retroMidi.getCurrentPos();
    drainRings();
    takeStagedDrums(blockStart);
    for (const auto metadata : midi)
        handleMessage(metadata.getMessage(), metadata.samplePosition, numSamples, blockStart);
}

// Only brings the held-note table up to date; no `noteOn` is called for the drained notes.
void NoteRouter::drainRings() noexcept
{
    for (int target : {int(MidiTarget::Synth), int(MidiTarget::Bass)})
    {
        auto* instrument = instrumentFor(target);
        if (instrument == nullptr)
            continue;
        Multisampler::DrainedNote notes[Multisampler::ringSize];
        const int count =
            std::min(instrument->drainPending(notes, Multisampler::ringSize), Multisampler::ringSize);
        for (int i = 0; i < count; ++i)
        {
            if (notes[i].note < 0)
                continue;
            if (notes[i].velocity >= 1)
                holdNote(state, notes[i].note, notes[i].velocity, target);
            else
                releaseHeldNote(state, notes[i].note);
        }
    }
}

void NoteRouter::takeStagedDrums(uint64_t blockStart) noexcept
{
    for (int pad = 0; pad < numDrumPads; ++pad)
    {
        uint8_t velocity = 0;
        // The count is drained once, when the loop starts, so all hits of a pad in this block
        // share one velocity and the block's first sample as their position. They are only
        // recorded here, not triggered.
        for (int hits = drums.drainRetroMidiPending(pad, velocity); hits > 0; --hits)
            retroMidi.pushEvent(blockStart, uint8_t(pad), velocity);

        int holdVelocity = 0;
        // The sign decides: above 0 holds the pad, below 0 releases it, and 0 leaves its table
        // entry as it was.
        const int net = drums.drainArpPending(pad, holdVelocity);
        if (net > 0)
            holdNote(state, firstDrumNote + pad, clampVelocity(holdVelocity), int(MidiTarget::Drums));
        else if (net < 0)
            releaseHeldNote(state, firstDrumNote + pad);
    }
}

void NoteRouter::handleMessage(const juce::MidiMessage& message, int offset, int numSamples,
                               uint64_t blockStart) noexcept
{
    if (!message.isNoteOnOrOff())
        return;
    const int note = message.getNoteNumber();
    const bool on = message.isNoteOn(); // a note-on with velocity 0 counts as a note-off
    const int velocity = on ? message.getVelocity() : 0;
    trace.record({int64_t(blockStart) + offset, numSamples, message.getChannel(), note, velocity});

    const int target =
        routeMidiInput(message.getChannel(), state.midiRoutingMode.load(std::memory_order_relaxed),
                       state.midiChannelDrums.load(std::memory_order_relaxed),
                       state.midiChannelSynth.load(std::memory_order_relaxed),
                       state.midiChannelBass.load(std::memory_order_relaxed),
                       state.uiFocusTarget.load(std::memory_order_relaxed));
    // Tested before the held-note table is touched, so controller notes never reach the
    // arpeggiator. They are swallowed even when no listener is set.
    if (target == int(MidiTarget::Drums) && isControllerNote(note))
    {
        if (auto* listener = controllers.load(std::memory_order_acquire))
            listener->controllerNote(note, velocity, on);
        return;
    }

    if (on)
        holdNote(state, note, velocity, target);
    else
        releaseHeldNote(state, note);

    if (!on)
    {
        // The note-off goes to every instrument that took a note-on of this note, whatever the route is now.
        for (const int took : {int(MidiTarget::Synth), int(MidiTarget::Bass)})
            if ((soundingTargets[size_t(note)] & targetBit(took)) != 0)
                if (auto* instrument = instrumentFor(took))
                    instrument->noteOff(note);
        soundingTargets[size_t(note)] = 0;
        return;
    }
    // Notes outside 36..84 are not played directly, but they are already in the held-note table
    // above, so the arpeggiator can still use them.
    if ((target == int(MidiTarget::Synth) || target == int(MidiTarget::Bass)) && note >= lowestPlayedNote &&
        note <= highestPlayedNote)
    {
        if (auto* instrument = instrumentFor(target))
        {
            instrument->noteOn(note, velocity, offset);
            // Or-ed in rather than assigned: if the route changes between two note-ons of the same
            // note, both instruments stay marked and both get the note-off.
            soundingTargets[size_t(note)] |= targetBit(target);
        }
        return;
    }
    if (target == int(MidiTarget::Drums) && note >= firstDrumNote && note <= lastDrumNote)
        triggerDrumSlot(note - firstDrumNote, velocity, blockStart + uint64_t(offset));
}

void NoteRouter::stampAndRecord(int pad, int velocity, uint64_t samplePos) noexcept
{
    const auto now = juce::Time::getMillisecondCounter();
    state.drumSlotLastTriggerMs[size_t(pad)].store(now, std::memory_order_relaxed);
    state.drumFlashStamps[size_t(pad)].store(now, std::memory_order_relaxed);
    retroMidi.pushEvent(samplePos, uint8_t(pad), uint8_t(clampVelocity(velocity)));
}

void NoteRouter::triggerDrumSlot(int slot, int velocity, uint64_t samplePos) noexcept
{
    if (!isDrumPad(slot))
        return;
    const uint64_t blockStart = retroMidi.getCurrentPos(); // the clock moves on only after the block
    // Compared before subtracting because the positions are unsigned: 1000 - 1024 would wrap to a
    // huge number, whereas here it gives a delay of 0.
    drums.trigger(slot, velocity, samplePos > blockStart ? int(samplePos - blockStart) : 0);
    stampAndRecord(slot, velocity, samplePos);
}

// `samples` counts from the start of the current block, not from the note's own start, since
// `endBlock` subtracts whole blocks.
void NoteRouter::scheduleOff(int target, int note, int64_t samples) noexcept
{
    for (auto& pending : pendingOffs)
        if (pending.note < 0 || (pending.note == note && pending.target == target))
        {
            pending = {target, note, samples};
            return;
        }
    // No room: end the note at once rather than let it hang.
    if (auto* instrument = instrumentFor(target))
        instrument->noteOff(note);
}

void NoteRouter::arpTick(double startBeat, double endBeat, double bpm, int numSamples) noexcept
{
    // Clamped before the narrowing cast, which would turn -1 into 255.
    sequencer.mode = uint8_t(std::clamp(state.arpMode.load(std::memory_order_relaxed), 0, 2));
    sequencer.rate = uint8_t(std::clamp(state.arpRate.load(std::memory_order_relaxed), 0, arp::numRates - 1));
    sequencer.direction = uint8_t(std::clamp(state.arpDirection.load(std::memory_order_relaxed), 0, 3));
    sequencer.gate = std::clamp(state.arpGate.load(std::memory_order_relaxed), 0.0f, 1.0f);
    sequencer.euclidSteps = state.arpEuclidSteps.load(std::memory_order_relaxed);
    sequencer.euclidPulses = state.arpEuclidPulses.load(std::memory_order_relaxed);
    sequencer.euclidRotation = state.arpEuclidRotation.load(std::memory_order_relaxed);

    int notes[arp::maxNotes];
    int count = 0;
    for (const auto& held : state.heldNotes)
        if (const int note = held.load(std::memory_order_acquire); note >= 0 && count < arp::maxNotes)
            notes[count++] = note;

    // A step on a block edge belongs to the block that starts there. The host's position for that block
    // and this block's computed end differ in their last bits, which would play such a step a block early,
    // or in both blocks; taking both edges half a sample earlier keeps it in exactly one, on time.
    const double tempo = bpm > 0.0 && std::isfinite(bpm) ? bpm : 120.0;
    // Half a sample in beats: at 120 BPM and 48000 Hz a sample is 1/24000 beat, so this is
    // 1/48000.
    const double halfSample = 0.5 * tempo / 60.0 / sampleRate;
    std::array<arp::ArpTriggerEvent, arp::maxEvents> events;
    const int produced =
        sequencer.processBlock(startBeat - halfSample, endBeat - halfSample, true, notes, count, events);
    const uint64_t now = retroMidi.getCurrentPos();
    // Gate length in samples: gate 0.5 on a quarter-beat step at 120 BPM and 48000 Hz gives 0.125
    // beat, or 3000 samples.
    const auto gateSamples = int64_t(sequencer.gate * sequencer.stepBeats() * 60.0 / tempo * sampleRate);
    // Stays 0 for an empty block, which sends steps to delay 0 and avoids a clamp whose upper
    // bound would be -1. With 1/24000 beat per sample, a step 0.01 beat after `startBeat` gets
    // delay 240.
    const double beatsPerSample = numSamples > 0 ? (endBeat - startBeat) / numSamples : 0.0;
    for (int i = 0; i < produced; ++i)
    {
        const auto& event = events[size_t(i)];
        const int target = heldTargetOf(state, event.note);
        const int velocity = int(event.velocity * 127.0f);
        // The step's own sample: at a large block or a slow tempo a step lies well inside the block.
        const int delay =
            beatsPerSample > 0.0
                ? std::clamp(int(std::lround((event.beat - startBeat) / beatsPerSample)), 0, numSamples - 1)
                : 0;
        if (auto* instrument = instrumentFor(target))
        {
            instrument->noteOn(event.note, velocity, delay);
            // The delay is added so that a late step keeps its full gate. Drum steps below queue
            // no note-off.
            scheduleOff(target, event.note, gateSamples + delay);
        }
        else if (target == int(MidiTarget::Drums) && isDrumPad(event.note - firstDrumNote))
        {
            drums.trigger(event.note - firstDrumNote, velocity, delay);
            stampAndRecord(event.note - firstDrumNote, velocity, now + uint64_t(delay));
        }
    }
}

void NoteRouter::endBlock(int numSamples) noexcept
{
    for (auto& pending : pendingOffs)
    {
        if (pending.note < 0)
            continue;
        // Notes end on block boundaries: 6200 samples with blocks of 512 leave 56 after the
        // twelfth block, so the note-off goes out after the thirteenth.
        pending.samplesLeft -= numSamples;
        if (pending.samplesLeft > 0)
            continue;
        if (auto* instrument = instrumentFor(pending.target))
            instrument->noteOff(pending.note);
        pending.note = -1;
    }
    retroMidi.advanceBlock(numSamples);
}
} // namespace quelto
