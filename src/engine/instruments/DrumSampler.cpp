/*
 * Plays one voice per drum pad, whose sample may be replaced while another thread renders.
 * loadSampleIntoSlot swaps the sample behind the ready flag, trigger sets position and gain and
 * then raises playing, and both render methods go through renderVoices, which adds each playing
 * voice to a bus and moves its position on. The voices are shared through atomics, and the order
 * of writes matters: a flag is raised only after the data it announces. Separate counters carry
 * staged hits and arp holds to whoever drains them.
 */
#include "engine/instruments/DrumSampler.h"

namespace quelto
{
// Each voice owns its sample through a raw atomic pointer, so it is deleted by hand; no render may
// still be running.
DrumSampler::~DrumSampler()
{
    for (auto& voice : voices)
        delete voice.sample.exchange(nullptr);
}

void DrumSampler::loadSampleIntoSlot(int slot, const DrumSampleData& data)
{
    if (!isDrumPad(slot))
        return;
    auto& voice = voices[size_t(slot)];
    // Both flags drop before the swap, so that trigger refuses the slot until the new sample is in
    // place. Data that is invalid or has no frames leaves the slot empty and not ready, which is
    // how DrumMachine silences a pad.
    voice.ready.store(false, std::memory_order_release);
    voice.playing.store(false, std::memory_order_relaxed);

    std::unique_ptr<SampleAudio> fresh;
    if (data.valid && data.buffer.getNumSamples() >= 1 && data.buffer.getNumChannels() >= 1)
    {
        fresh = std::make_unique<SampleAudio>();
        const int frames = data.buffer.getNumSamples();
        fresh->buffer.setSize(2, frames);
        fresh->buffer.copyFrom(0, 0, data.buffer, 0, 0, frames);
        fresh->buffer.copyFrom(1, 0, data.buffer, std::min(1, data.buffer.getNumChannels() - 1), 0, frames);
        fresh->length = frames;
        fresh->sampleRate = data.sampleRate > 0.0 ? data.sampleRate : 44100.0;
    }
    const bool playable = fresh != nullptr;
    // A render in progress may still read the old sample through the pointer it loaded, so that
    // sample goes to retired and is not deleted on the spot.
    retired.retire(
        std::unique_ptr<SampleAudio>(voice.sample.exchange(fresh.release(), std::memory_order_acq_rel)));
    if (playable)
        voice.ready.store(true, std::memory_order_release);
    retired.collect();
}

bool DrumSampler::trigger(int slot, int velocity, int delay) noexcept
{
    if (!isDrumPad(slot) || velocity < 1 || !voices[size_t(slot)].ready.load(std::memory_order_acquire))
        return false;
    auto& voice = voices[size_t(slot)];
    // The position counts output frames from the hit, so a delay of 100 starts at -100. Playing is
    // stored last, with release, so a render that sees it also sees this position and gain. A hit
    // on a sounding pad restarts its one voice.
    voice.position.store(-int64_t(std::max(0, delay)), std::memory_order_relaxed);
    voice.gain.store(velocity >= 127 ? 1.0f : float(velocity) / 127.0f, std::memory_order_relaxed);
    voice.playing.store(true, std::memory_order_release);
    return true;
}

void DrumSampler::stageRetroMidiPending(int slot, int velocity) noexcept
{
    if (!isDrumPad(slot) || velocity < 1)
        return;
    // The velocity goes in before the count, whose release pairs with the acquire in the drain. A
    // slot has one velocity: hits of 90 and then 40 before a drain give a count of 2 at velocity
    // 40.
    retroVelocity[size_t(slot)].store(velocity, std::memory_order_relaxed);
    retroPending[size_t(slot)].fetch_add(1, std::memory_order_release);
}

int DrumSampler::drainRetroMidiPending(int slot, uint8_t& velocity) noexcept
{
    if (!isDrumPad(slot))
        return 0;
    const int pending = retroPending[size_t(slot)].exchange(0, std::memory_order_acquire);
    if (pending < 1)
        return 0;
    velocity = uint8_t(std::clamp(retroVelocity[size_t(slot)].load(std::memory_order_relaxed), 1, 127));
    return pending;
}

void DrumSampler::stageArpHold(int slot, int velocity) noexcept
{
    if (!isDrumPad(slot) || velocity < 1)
        return;
    arpVelocity[size_t(slot)].store(velocity, std::memory_order_relaxed);
    arpPending[size_t(slot)].fetch_add(1, std::memory_order_release);
}

void DrumSampler::stageArpRelease(int slot) noexcept
{
    if (isDrumPad(slot))
        arpPending[size_t(slot)].fetch_sub(1, std::memory_order_release);
}

// Gives the holds minus the releases since the last drain: two holds and one release give 1, a
// release alone gives -1, and a hold already released gives 0. The velocity is written only when
// the result is positive.
int DrumSampler::drainArpPending(int slot, int& velocity) noexcept
{
    if (!isDrumPad(slot))
        return 0;
    const int pending = arpPending[size_t(slot)].exchange(0, std::memory_order_acquire);
    if (pending > 0)
        velocity = std::clamp(arpVelocity[size_t(slot)].load(std::memory_order_relaxed), 1, 127);
    return pending;
}

namespace
{
// Adds `count` output frames of a sample, from output frame `from` of the hit on, into a bus; a sample
// made at another rate is read `step` of its frames per output frame, between frames linearly.
void mixVoice(const DrumSampler::Bus& bus, const juce::AudioBuffer<float>& audio, int length, double step,
              int64_t from, int count, float gain) noexcept
{
    const float* sources[2] = {audio.getReadPointer(0), audio.getReadPointer(1)};
    float* targets[2] = {bus.left, bus.right};
    for (int c = 0; c < 2; ++c)
    {
        if (targets[c] == nullptr)
            continue;
        if (step == 1.0)
        {
            juce::FloatVectorOperations::addWithMultiply(targets[c], sources[c] + from, gain, count);
            continue;
        }
        for (int k = 0; k < count; ++k)
        {
            // Computed from the start of the hit instead of added up, so rounding does not
            // accumulate across blocks. A 44100 Hz sample at 48000 Hz has a step of 0.91875:
            // output frame 10 lies at 9.1875, between frames 9 and 10 with a fraction of 0.1875.
            const double position = double(from + k) * step;
            const int i = int(position);
            // The last frame has no successor, so it stands in for its own and nothing past the
            // end is read.
            const int next = std::min(i + 1, length - 1);
            const float fraction = float(position - i);
            targets[c][k] += gain * (sources[c][i] + (sources[c][next] - sources[c][i]) * fraction);
        }
    }
}
} // namespace

void DrumSampler::prepare(double sampleRate) noexcept
{
    outputRate = sampleRate;
}

template <typename Target>
void DrumSampler::renderVoices(int numSamples, Target&& busFor) noexcept
{
    for (int slot = 0; slot < numDrumPads; ++slot)
    {
        auto& voice = voices[size_t(slot)];
        if (!voice.playing.load(std::memory_order_acquire))
            continue;
        const SampleAudio* sample = voice.sample.load(std::memory_order_acquire);
        if (!voice.ready.load(std::memory_order_acquire) || sample == nullptr || sample->length < 1)
        {
            voice.playing.store(false, std::memory_order_relaxed);
            continue;
        }
        // The voice counts output frames since its hit; the sample keeps its own speed whatever the rate.
        const double step =
            outputRate > 0.0 && sample->sampleRate != outputRate ? sample->sampleRate / outputRate : 1.0;
        // The length in output frames: with a step of 2, 101 sample frames give 100 / 2 + 1 = 51,
        // the last of which reads frame 100.
        const int64_t frames = step == 1.0 ? sample->length : int64_t(double(sample->length - 1) / step) + 1;
        // With blocks of 64, a start of -100 makes the first block wait throughout and leaves -36;
        // the second waits 36 frames, plays 28 and leaves the position at 28.
        const auto start = voice.position.load(std::memory_order_relaxed);
        // A hit that waits sounds from its own sample of the block on.
        const int wait = int(std::clamp<int64_t>(-start, 0, numSamples));
        const int64_t from = std::max<int64_t>(start, 0);
        const int count = int(std::clamp<int64_t>(frames - from, 0, numSamples - wait));
        if (count > 0)
        {
            auto bus = busFor(slot);
            bus.left += wait;
            bus.right = bus.right != nullptr ? bus.right + wait : nullptr;
            mixVoice(bus, sample->buffer, sample->length, step, from, count,
                     voice.gain.load(std::memory_order_relaxed));
        }
        // A trigger from the message thread during this block restarts the voice: keep its position then.
        auto expected = start;
        const int64_t next = start + wait + count;
        if (voice.position.compare_exchange_strong(expected, next, std::memory_order_relaxed) &&
            next >= frames)
            voice.playing.store(false, std::memory_order_relaxed);
    }
}

float DrumSampler::clip(float x) noexcept
{
    const float magnitude = std::abs(x);
    return magnitude <= 1.0f ? x : std::copysign(1.0f - std::tanh(magnitude - 1.0f), x);
}

void DrumSampler::render(const DrumRenderBuses& buses, int numSamples) noexcept
{
    if (numSamples < 1)
        return;
    blocks.beginBlock();
    renderVoices(numSamples, [&](int slot) {
        const auto& info = drumSlotTable[size_t(slot)];
        return info.isKick ? buses.kick : info.group == DrumGroup::Fx ? buses.fx : buses.main;
    });
    blocks.endBlock();
    // The voices add to what the buses already hold, so clipping has to follow the complete sum.
    // All six channel pointers must be valid, as this loop writes through each of them.
    for (const Bus* bus : {&buses.kick, &buses.main, &buses.fx})
        for (float* channel : {bus->left, bus->right})
            for (int i = 0; i < numSamples; ++i)
                channel[i] = clip(channel[i]);
}

void DrumSampler::render(float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples < 1 || numChannels < 1)
        return;
    blocks.beginBlock();
    // With a single output channel the right pointer is null and mixVoice skips it. Channels past
    // the second receive no voice and are only clipped.
    renderVoices(numSamples, [&](int) { return Bus{channels[0], numChannels >= 2 ? channels[1] : nullptr}; });
    blocks.endBlock();
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] = clip(channels[c][i]);
}

// The samples stay loaded and ready, so the next trigger sounds again.
void DrumSampler::killAll() noexcept
{
    for (auto& voice : voices)
        voice.playing.store(false, std::memory_order_relaxed);
}

bool DrumSampler::isSlotReady(int slot) const noexcept
{
    return isDrumPad(slot) && voices[size_t(slot)].ready.load(std::memory_order_acquire);
}

// A delayed hit is counted from its trigger on, before it is heard.
int DrumSampler::activeVoiceCount() const noexcept
{
    int count = 0;
    for (const auto& voice : voices)
        count += voice.playing.load(std::memory_order_relaxed) ? 1 : 0;
    return count;
}
} // namespace quelto
