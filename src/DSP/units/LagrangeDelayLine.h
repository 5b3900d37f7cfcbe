#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quelto::dsp
{
// A multichannel delay line read between samples by third-order Lagrange interpolation, in the interface
// and with the arithmetic of the framework's own (the same samples out for the same calls), but with its
// read and write positions stepped without an integer division and its weights worked out once for each
// delay instead of with every read: a unit reads it for every sample of every channel.
//
// Threads: `setMaximumDelayInSamples` and `prepare` allocate (not real-time); the rest is real-time safe,
// one thread at a time.
class LagrangeDelayLine
{
public:
    LagrangeDelayLine() noexcept { weigh(); }

    void setMaximumDelayInSamples(int maxDelayInSamples)
    {
        totalSize = std::max(4, maxDelayInSamples + 2);
        allocate();
    }
    int getMaximumDelayInSamples() const noexcept { return totalSize - 2; }

    void prepare(const juce::dsp::ProcessSpec& spec)
    {
        channels = std::max(1, int(spec.numChannels));
        allocate();
    }

    void reset() noexcept
    {
        std::fill(writePos.begin(), writePos.end(), 0);
        std::fill(readPos.begin(), readPos.end(), 0);
        std::fill(buffer.begin(), buffer.end(), 0.0f);
    }

    // In samples, limited to 0..getMaximumDelayInSamples().
    void setDelay(float newDelayInSamples) noexcept
    {
        delay = std::clamp(newDelayInSamples, 0.0f, float(getMaximumDelayInSamples()));
        delayInt = int(std::floor(delay));
        delayFrac = delay - float(delayInt);
        // The four points lie around the read position, one of them before it where there is room.
        if (delayFrac < 2.0f && delayInt >= 1)
        {
            delayFrac++;
            delayInt--;
        }
        weigh();
    }
    float getDelay() const noexcept { return delay; }

    void pushSample(int channel, float sample) noexcept
    {
        int& at = writePos[size_t(channel)];
        buffer[size_t(channel * totalSize + at)] = sample;
        at = at == 0 ? totalSize - 1 : at - 1;
    }

    // The sample `delayInSamples` back (a negative delay keeps the one set last); the read position moves
    // on by one sample when `updateReadPointer`.
    float popSample(int channel, float delayInSamples = -1.0f, bool updateReadPointer = true) noexcept
    {
        if (delayInSamples >= 0.0f)
            setDelay(delayInSamples);
        int& at = readPos[size_t(channel)];
        const float result = interpolate(buffer.data() + size_t(channel * totalSize), at);
        if (updateReadPointer)
            at = at == 0 ? totalSize - 1 : at - 1;
        return result;
    }

private:
    void allocate()
    {
        buffer.assign(size_t(channels * totalSize), 0.0f);
        writePos.assign(size_t(channels), 0);
        readPos.assign(size_t(channels), 0);
    }

    void weigh() noexcept
    {
        const float d1 = delayFrac - 1.f, d2 = delayFrac - 2.f, d3 = delayFrac - 3.f;
        c1 = -d1 * d2 * d3 / 6.f;
        c2 = d2 * d3 * 0.5f;
        c3 = -d1 * d3 * 0.5f;
        c4 = d1 * d2 / 6.f;
    }

    float interpolate(const float* samples, int at) const noexcept
    {
        // The read position and the delay each lie below the ring's size, so one wrap suffices.
        auto wrap = [this](int index) { return index >= totalSize ? index - totalSize : index; };
        const int index1 = at + delayInt;
        const float value1 = samples[wrap(index1)];
        const float value2 = samples[wrap(index1 + 1)];
        const float value3 = samples[wrap(index1 + 2)];
        const float value4 = samples[wrap(index1 + 3)];
        return value1 * c1 + delayFrac * (value2 * c2 + value3 * c3 + value4 * c4);
    }

    std::vector<float> buffer; // channel after channel, `totalSize` samples each
    std::vector<int> writePos, readPos;
    int channels = 1;
    int totalSize = 4;
    float delay = 0.0f, delayFrac = 0.0f;
    int delayInt = 0;
    float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f; // the weights of the four points at this delay
};
} // namespace quelto::dsp
