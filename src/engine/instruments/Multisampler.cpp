/*
 * Plays a loaded patch with pitch shifting, looping, two envelopes and a resonant low-pass filter
 * per voice, polyphonic for the synth and with a single voice otherwise. loadSamples leaves a
 * patch in `incoming`, and noteOn and render take it over through adoptIncoming. Notes come
 * directly or through the ring that drainPending empties; noteOn picks a sample and starts or
 * schedules it, and render starts the due ones frame by frame and mixes the voices. Voices and
 * scheduled notes hold indices into the current patch, so both are dropped when it changes.
 */
#include "engine/instruments/Multisampler.h"

namespace quelto
{
namespace
{
constexpr float resonanceFeedback = 3.9f;
constexpr float minCutoff = 20.0f, maxCutoff = 20000.0f;
constexpr float fixedDecayMs = 100.0f;

float velocityGainOf(int velocity)
{
    return velocity < 1 ? 0.0f : velocity >= 127 ? 1.0f : float(velocity) / 127.0f;
}

// Linear interpolation within the sample.
float readAt(const float* x, int frames, double position) noexcept
{
    // `position` must be at least 0 and below `frames`. The last frame is paired with itself: 9.5
    // in 10 frames reads frame 9 unchanged.
    const int i = int(position);
    const float fraction = float(position - i);
    const int next = std::min(i + 1, frames - 1);
    return x[i] + (x[next] - x[i]) * fraction;
}
} // namespace

void Multisampler::Envelope::configure(float attack, float decay, float sustainLevel, float release) noexcept
{
    attackMs = std::max(0.0f, attack);
    decayMs = std::max(0.0f, decay);
    sustain = sustainLevel;
    releaseMs = std::max(0.0f, release);
    // At least one sample each, because step divides by these counts; 100 ms at 48 kHz are 4800.
    // The rate must be set before this runs.
    auto samples = [&](float ms) { return std::max(1, int(ms * 0.001 * sampleRate)); };
    attackSamples = samples(attackMs);
    decaySamples = samples(decayMs);
    releaseSamples = samples(releaseMs);
}

void Multisampler::Envelope::start() noexcept
{
    stage = Attack;
    level = 0;
    counter = 0;
}

void Multisampler::Envelope::release() noexcept
{
    if (stage == Idle)
        return;
    // The fade starts from the level reached, so a release in mid-attack at 0.4 falls from 0.4
    // without a jump.
    releaseStartLevel = level;
    stage = Release;
    counter = 0;
}

void Multisampler::Envelope::clear() noexcept
{
    stage = Idle;
    level = releaseStartLevel = 0;
    counter = 0;
}

float Multisampler::Envelope::step() noexcept
{
    switch (stage)
    {
    case Attack:
        level = float(counter) / float(attackSamples);
        if (counter >= attackSamples)
        {
            stage = Decay;
            counter = 0;
        }
        else
            ++counter;
        break;
    case Decay:
        level = 1.0f - (1.0f - sustain) * float(counter) / float(decaySamples);
        if (counter < decaySamples)
            ++counter;
        else
        {
            // Without a sustain level there is nothing to hold, so the envelope runs through
            // Release to Idle by itself.
            stage = sustain > 0.0001f ? Sustain : Release;
            releaseStartLevel = level;
            counter = 0;
        }
        break;
    case Sustain:
        level = sustain;
        break;
    case Release:
        level = releaseStartLevel * (1.0f - float(counter) / float(releaseSamples));
        if (counter >= releaseSamples)
        {
            stage = Idle;
            level = 0;
        }
        else
            ++counter;
        break;
    default:
        level = 0;
        break;
    }
    return level;
}

Multisampler::Multisampler(MultiTarget instrumentTarget)
    : filterPoles(instrumentTarget == MultiTarget::Synth ? 4 : 2),
      target(instrumentTarget),
      maxVoices(instrumentTarget == MultiTarget::Synth ? voiceCapacity : 1)
{
    prepare(44100.0, 512);
}

// Frees the patch in use too, so the audio thread must have stopped by now.
Multisampler::~Multisampler()
{
    delete incoming.exchange(nullptr);
    collectOutgoing();
    delete current;
}

// Drops sounding and waiting notes, as their steps and envelope lengths were worked out for the
// old rate. Must not overlap with drainPending, which also writes the read index.
void Multisampler::prepare(double rate, int block)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    blockSize = block > 0 ? block : 512;
    for (auto& voice : voices)
    {
        voice.amp.sampleRate = voice.filter.sampleRate = sampleRate;
    }
    killAll();
    readIndex.store(writeIndex.load(std::memory_order_acquire), std::memory_order_release);
}

void Multisampler::reset() noexcept
{
    killAll();
    readIndex.store(writeIndex.load(std::memory_order_acquire), std::memory_order_release);
}

// Scheduled notes go as well, or they would start after the silence. Notes still in the ring are
// left there.
void Multisampler::killAll() noexcept
{
    for (auto& voice : voices)
        silence(voice);
    for (auto& entry : scheduled)
        entry.note = -1;
    scheduledCount = 0;
}

void Multisampler::silence(Voice& voice) noexcept
{
    voice.active = voice.held = false;
    voice.sampleIndex = -1;
    // Old filter state would ring into the next note on this voice.
    std::memset(voice.filterState, 0, sizeof(voice.filterState));
    voice.amp.clear();
    voice.filter.clear();
}

void Multisampler::collectOutgoing()
{
    for (auto& slot : outgoing)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

// Copies the manifest with its audio. One without samples is handed over as well and ends the old
// patch: noteOn then starts nothing.
void Multisampler::loadSamples(const MultisampleManifest& manifest)
{
    collectOutgoing();
    auto fresh = std::make_unique<MultisampleManifest>(manifest);
    loadedName = fresh->patchName;
    loadedCount = fresh->loaded ? int(fresh->samples.size()) : 0;
    loaded.store(loadedCount > 0, std::memory_order_release);
    // A patch the audio thread never took up can be freed here at once.
    delete incoming.exchange(fresh.release(), std::memory_order_acq_rel);
}

int Multisampler::sampleCount() const
{
    return loadedCount;
}

juce::String Multisampler::patchName() const
{
    return loadedName;
}

const MultisampleManifest* Multisampler::adoptIncoming() noexcept
{
    if (incoming.load(std::memory_order_acquire) == nullptr)
        return current;
    // The replaced patch goes into a free return slot, for the message thread to free at its next load. A
    // load empties both slots first, and at most two adoptions fall between two loads (one that was under
    // way while the load emptied the slots, and its own), so a free slot is always there.
    for (auto& slot : outgoing)
        if (slot.load(std::memory_order_acquire) == nullptr)
        {
            // Takes the newest patch, even one that arrived since the test above, and leaves
            // `incoming` empty.
            MultisampleManifest* fresh = incoming.exchange(nullptr, std::memory_order_acq_rel);
            slot.store(current, std::memory_order_release);
            current = fresh;
            killAll();
            break;
        }
    return current;
}

// For one staging thread at a time: two could claim the same entry.
void Multisampler::stageNoteOn(int note, int velocity) noexcept
{
    const int write = writeIndex.load(std::memory_order_relaxed);
    // The indices count on past the ring's size, so their difference is the number of notes
    // waiting; a full ring drops the note.
    if (write - readIndex.load(std::memory_order_acquire) >= ringSize)
        return;
    auto& entry = pending[size_t(write % ringSize)];
    entry.note = note;
    entry.velocity.store(velocity, std::memory_order_relaxed);
    // Published last, so that the reader sees the entry complete.
    writeIndex.store(write + 1, std::memory_order_release);
}

void Multisampler::stageNoteOff(int note) noexcept
{
    // Sharing the ring keeps a note-off in order with the note-ons; velocity 0 marks it.
    stageNoteOn(note, 0);
}

// Plays everything staged up to the call and copies the first `maxOut` notes to `out`. The result
// counts all of them, so it can exceed `maxOut`.
int Multisampler::drainPending(DrainedNote* out, int maxOut) noexcept
{
    const int end = writeIndex.load(std::memory_order_acquire);
    int taken = 0;
    for (int read = readIndex.load(std::memory_order_relaxed); read != end; ++read, ++taken)
    {
        const auto& entry = pending[size_t(read % ringSize)];
        const int velocity = entry.velocity.load(std::memory_order_relaxed);
        if (velocity >= 1)
            noteOn(entry.note, velocity);
        else
            noteOff(entry.note);
        if (out != nullptr && taken < maxOut)
            out[taken] = {entry.note, velocity};
    }
    // Only now may stageNoteOn reuse the entries read.
    readIndex.store(end, std::memory_order_release);
    return taken;
}

// Picks the first sample whose key range and velocity band both fit. If the key has none in that
// band, the nearest velocity serves: with layers 20, 60 and 100 but only 20 and 100 on the key,
// velocity 70 takes 100, at a distance of 30 against 50. Returns -1 when no sample covers the key.
int Multisampler::selectSampleIndex(const MultisampleManifest& manifest, int note, int velocity)
{
    // A note outside the patch's range borrows the sample at the edge; fire still tunes it to the
    // real note.
    const int key = std::clamp(note, manifest.lowNote, manifest.highNote);
    const int lookup = std::clamp(velocity, 1, 127);
    int nearest = -1, nearestDistance = 1 << 30;
    for (size_t i = 0; i < manifest.samples.size(); ++i)
    {
        const auto& sample = manifest.samples[i];
        if (key < std::min(sample.keyLow, sample.keyHigh) || key > std::max(sample.keyLow, sample.keyHigh))
            continue;
        if (lookup >= sample.velLow && lookup <= sample.velHigh)
            return int(i);
        if (const int distance = std::abs(sample.velocity - lookup); distance < nearestDistance)
        {
            nearest = int(i);
            nearestDistance = distance;
        }
    }
    return nearest;
}

// A waiting patch is taken up first, so the note plays the newest one. The sample is chosen now,
// even for a delayed note.
void Multisampler::noteOn(int note, int velocity, int delay) noexcept
{
    const auto* manifest = adoptIncoming();
    if (velocity < 1 || manifest == nullptr || !manifest->loaded || manifest->samples.empty())
        return;
    const int index = selectSampleIndex(*manifest, note, std::min(velocity, 127));
    if (index < 0)
        return;
    if (delay > 0)
        for (auto& entry : scheduled)
            if (entry.note < 0)
            {
                entry = {index, note, velocity, delay};
                ++scheduledCount;
                return;
            }
    start(*manifest, index, note, velocity); // at once, also when too many notes wait already
}

void Multisampler::startDue(const MultisampleManifest& manifest) noexcept
{
    // The count is tested before it is lowered, once per frame: a delay of 3 starts at frame index
    // 3. What is left at the end of a block carries over into the next.
    for (auto& entry : scheduled)
        if (entry.note >= 0 && entry.delay-- <= 0)
        {
            start(manifest, entry.sampleIndex, entry.note, entry.velocity);
            entry.note = -1;
            --scheduledCount;
        }
}

void Multisampler::start(const MultisampleManifest& manifest, int index, int note, int velocity) noexcept
{
    if (target == MultiTarget::Bass)
        for (int v = 0; v < maxVoices; ++v)
            if (voices[size_t(v)].active)
            {
                voices[size_t(v)].held = false;
                voices[size_t(v)].amp.release();
                voices[size_t(v)].filter.release();
            }
    fire(manifest, index, note, velocity);
}

// Reads the envelope times, poles and resonance once, so a change to them is heard from the next
// note on. A note an octave above its root, recorded at 44.1 kHz and played at 48 kHz, gets a step
// of 2 * 0.91875 = 1.8375.
void Multisampler::fire(const MultisampleManifest& manifest, int sampleIndex, int note, int velocity) noexcept
{
    Voice* chosen = nullptr;
    for (int v = 0; v < maxVoices && chosen == nullptr; ++v)
        if (!voices[size_t(v)].active)
            chosen = &voices[size_t(v)];
    // With all voices busy, the one started longest ago is cut off, held or not.
    if (chosen == nullptr)
    {
        chosen = &voices[0];
        for (int v = 1; v < maxVoices; ++v)
            if (voices[size_t(v)].serial < chosen->serial)
                chosen = &voices[size_t(v)];
    }
    auto& voice = *chosen;
    silence(voice);
    const auto& sample = manifest.samples[size_t(sampleIndex)];
    voice.sampleIndex = sampleIndex;
    voice.note = note;
    voice.active = voice.held = true;
    voice.serial = ++voiceSerial;
    voice.position = 0.0;
    // The sample's own rate matters: a 44.1 kHz recording on a 48 kHz stream reads fewer frames per frame.
    voice.step = std::pow(2.0, (note - sample.rootNote) / 12.0) * sample.sampleRate / sampleRate;
    voice.velocityGain = velocityGainOf(velocity);
    // Softer notes are darker: velocity 127 keeps the full cutoff, and the scale falls towards one
    // half.
    voice.velocityCutoffScale = 0.5f + 0.5f * float(std::clamp(velocity, 0, 127)) / 127.0f;
    voice.poles = filterPoles.load(std::memory_order_relaxed) == 4 ? 4 : 2;
    voice.resonance = std::clamp(filterResonance.load(std::memory_order_relaxed), 0.0f, 1.0f);
    const float release = ampReleaseMs.load(std::memory_order_relaxed);
    // A sustain of 1 keeps the level full until the release. Both envelopes share the release
    // time, so after a note-off the filter's does not outlast the amplitude's.
    voice.amp.configure(ampAttackMs.load(std::memory_order_relaxed), fixedDecayMs, 1.0f, release);
    voice.filter.configure(filtAttackMs.load(std::memory_order_relaxed),
                           filtDecayMs.load(std::memory_order_relaxed),
                           std::clamp(filtSustain.load(std::memory_order_relaxed), 0.0f, 1.0f), release);
    voice.amp.start();
    voice.filter.start();
}

void Multisampler::noteOff(int note) noexcept
{
    // A note released before its delay is over never sounds.
    for (auto& entry : scheduled)
        if (entry.note == note)
        {
            entry.note = -1;
            --scheduledCount;
        }
    for (int v = 0; v < maxVoices; ++v)
    {
        auto& voice = voices[size_t(v)];
        // Testing `held` keeps a voice that is already fading from starting its release again.
        if (voice.active && voice.held && voice.note == note)
        {
            voice.held = false;
            voice.amp.release();
            voice.filter.release();
        }
    }
}

float Multisampler::coefficientFor(float cutoff) const noexcept
{
    // Limiting the cutoff to 0.45 of the rate keeps the tangent away from its pole at half the
    // rate. At 44.1 kHz the limit is 19845 Hz, just below maxCutoff.
    const double g =
        std::tan(juce::MathConstants<double>::pi * std::min(double(cutoff), 0.45 * sampleRate) / sampleRate);
    return float(g / (1.0 + g));
}

void Multisampler::render(float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto* manifest = adoptIncoming();
    if (channels == nullptr || numSamples < 1 || numChannels < 1 || manifest == nullptr)
        return;
    const int outputs = std::min(numChannels, 2);
    const float baseCutoff = filterCutoffHz.load(std::memory_order_relaxed);
    const float depth = std::max(filterEnvDepth.load(std::memory_order_relaxed), 0.0f);

    for (int frame = 0; frame < numSamples; ++frame)
    {
        if (scheduledCount > 0)
            startDue(*manifest);
        float sum[2] = {0.0f, 0.0f};
        for (int v = 0; v < maxVoices; ++v)
        {
            auto& voice = voices[size_t(v)];
            if (!voice.active || voice.sampleIndex < 0 ||
                size_t(voice.sampleIndex) >= manifest->samples.size())
                continue;
            const auto& sample = manifest->samples[size_t(voice.sampleIndex)];
            const int frames = sample.audio.getNumSamples();
            const int loopLength = sample.loopEnd - sample.loopStart;
            // Once released, a voice leaves its loop and plays on into the audio behind it.
            const bool looping = voice.held && !sample.isOneShot && loopLength > 0;
            // Keeps the fraction: in a loop from 1000 to 1400, position 1400.5 goes on at 1000.5.
            if (looping && voice.position >= sample.loopEnd)
                voice.position -= loopLength;
            if (voice.position >= frames)
            {
                silence(voice);
                continue;
            }

            // The envelope raises the cutoff from its base: at full velocity, 1000 Hz with a depth
            // of 2 and a level of 0.5 gives 2000 Hz.
            const float cutoff =
                std::clamp(voice.velocityCutoffScale * baseCutoff * (1.0f + depth * voice.filter.level),
                           minCutoff, maxCutoff);
            const float g = coefficientFor(cutoff);
            const float amplitude = voice.amp.step();
            voice.filter.step();

            const int crossfade = sample.crossfadeSamples;
            // The last frames of the loop fade into those before its start, so the jump back lands
            // on the audio just faded in. With a loop from 1000 to 1400 and a crossfade of 300,
            // position 1250 has t = 0.5 and blends with position 850.
            const bool fading = looping && crossfade >= 1 && voice.position >= sample.loopEnd - crossfade &&
                                voice.position < sample.loopEnd && voice.position - loopLength >= 0;
            const float t =
                fading ? std::clamp(float((voice.position - (sample.loopEnd - crossfade)) / crossfade), 0.0f,
                                    1.0f)
                       : 0.0f;
            const float k = resonanceFeedback * voice.resonance;
            float gPower = 1.0f;
            for (int p = 0; p < voice.poles; ++p)
                gPower *= g;

            for (int c = 0; c < outputs; ++c)
            {
                const float* x = sample.audio.getReadPointer(std::min(c, sample.audio.getNumChannels() - 1));
                float in = readAt(x, frames, voice.position);
                if (fading)
                    in = std::cos(t * juce::MathConstants<float>::halfPi) * in +
                         std::sin(t * juce::MathConstants<float>::halfPi) *
                             readAt(x, frames, voice.position - loopLength);
                float* s = voice.filterState[c];
                float feedback = 0.0f, gk = 1.0f;
                for (int p = 0; p < voice.poles; ++p)
                {
                    feedback += (1.0f - g) * gk * s[p];
                    gk *= g;
                }
                const float y = (gPower * in + feedback) / (1.0f + k * gPower);
                float u = in - k * y;
                // Low-pass stages in series, each moving its state towards its input by the
                // fraction g: with g = 0.25, empty states and an input of 1, the first gives 0.25
                // and the second 0.0625.
                for (int p = 0; p < voice.poles; ++p)
                {
                    u = g * u + (1.0f - g) * s[p];
                    s[p] = u;
                }
                sum[c] += u * amplitude * voice.velocityGain;
            }
            voice.position += voice.step;
            // The filter's envelope may end much earlier when it has no sustain, so it alone must
            // not stop the voice.
            if (voice.amp.stage == Envelope::Idle && voice.filter.stage == Envelope::Idle)
                silence(voice);
        }
        // Limits this instrument's sum only, before it is added to what the channel already holds.
        for (int c = 0; c < outputs; ++c)
            channels[c][frame] += std::clamp(sum[c], -1.0f, 1.0f);
    }
}

// Fading voices count, scheduled notes do not.
int Multisampler::activeVoiceCount() const noexcept
{
    int count = 0;
    for (int v = 0; v < maxVoices; ++v)
        count += voices[size_t(v)].active ? 1 : 0;
    return count;
}
} // namespace quelto
