#pragma once

#include "DSP/stretch/Stretcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// What one layer needs to play time-stretched: its stretcher, the scratch it reads the source into and
// takes the stretched block from, and the crossfade between varispeed and stretched playback.
//
// Built (and the stretcher configured) off the audio thread with the riff's copy; used only by the audio
// thread afterwards.
struct LayerStretchState
{
    static constexpr int frameSize = 2048;
    static constexpr int interval = 512;
    static constexpr int crossfadeLength = 128;
    static constexpr int minimumScratch = 8192;

    enum State
    {
        varispeed = 0,
        fadingIn = 1,
        stretching = 2,
        fadingOut = 3,
    };

    LayerStretchState(int layerChannels, int maxBlockSize)
        : channels(std::max(1, std::min(2, layerChannels))),
          capacity(std::max(minimumScratch, 4 * maxBlockSize)),
          input(size_t(channels * capacity)),
          output(size_t(channels * capacity))
    {
        stretcher.configure(channels, frameSize, interval, capacity);
    }

    // Audio thread: one block's decision. Returns whether this block blends in the stretched signal.
    bool decide(bool want) noexcept
    {
        if (want && state == varispeed)
        {
            state = fadingIn;
            counter = crossfadeLength;
            needsPriming = true;
        }
        else if (want && state == fadingOut)
        {
            state = fadingIn;
            counter = std::max(0, crossfadeLength - counter);
        }
        else if (!want && state == stretching)
        {
            state = fadingOut;
            counter = crossfadeLength;
        }
        else if (!want && state == fadingIn)
        {
            state = fadingOut;
            counter = std::max(0, crossfadeLength - counter);
        }
        return state != varispeed;
    }

    // Audio thread, once per output sample of a blended block: the two gains (varispeed, stretched).
    void crossfadeGains(float& dry, float& stretched) noexcept
    {
        if (state == stretching)
        {
            dry = 0.0f;
            stretched = 1.0f;
            return;
        }
        const float theta =
            std::clamp(float(crossfadeLength - counter) / float(crossfadeLength), 0.0f, 1.0f) * 0.5f *
            3.14159265f;
        const float rising = std::sin(theta), falling = std::cos(theta);
        dry = state == fadingIn ? falling : rising;
        stretched = state == fadingIn ? rising : falling;
        if (--counter <= 0)
            state = state == fadingIn ? stretching : varispeed;
    }

    float* inputChannel(int c) noexcept { return input.data() + size_t(c) * size_t(capacity); }
    float* outputChannel(int c) noexcept { return output.data() + size_t(c) * size_t(capacity); }

    quelto::dsp::Stretcher stretcher;
    int channels;
    int capacity; // samples per channel of each scratch
    std::vector<float> input, output;
    int state = varispeed;
    int counter = 0;
    bool needsPriming = false;

    // A prime made before the riff was handed over, for the block the installer expected to come first:
    // the source position the stretcher reads on from, for blocks of `primedSamples` at the tempo ratio
    // `primedRatio`. Valid only until the stretcher first runs on the audio thread; NaN: none.
    double primedAhead = std::numeric_limits<double>::quiet_NaN();
    int primedSamples = 0;
    double primedRatio = 0.0;
    bool primedReversed = false;
};
