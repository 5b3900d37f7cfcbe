#pragma once

#include <cstdint>

// A 20 ms linear ramp that fades a layer's beat-synchronous pump in and out when its flag changes.
// Audio thread.
struct PumpRamp
{
    float value = 0.0f;
    float target = 0.0f;
    int countdown = 0;
    float step = 0.0f;
    int length = 882;
    uint8_t lastFlag = 0;

    void reset(int rampLength) noexcept
    {
        length = rampLength;
        value = target = step = 0.0f;
        countdown = 0;
        lastFlag = 0;
    }

    // Once per block, before the samples.
    void follow(bool on) noexcept
    {
        if (uint8_t(on) == lastFlag)
            return;
        lastFlag = uint8_t(on);
        const float wanted = on ? 1.0f : 0.0f;
        if (target == wanted)
            return;
        target = wanted;
        if (length <= 0)
        {
            value = target;
            countdown = 0;
            return;
        }
        countdown = length;
        step = (target - value) / float(length);
    }

    // Once per sample: the pump's share, 0 when it is off and has faded out.
    float next() noexcept
    {
        if (countdown > 0)
            value = --countdown == 0 ? target : value + step;
        return lastFlag == 0 && countdown == 0 ? 0.0f : value;
    }
};
