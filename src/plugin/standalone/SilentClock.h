#pragma once

#include "plugin/standalone/DeviceCallback.h"

#include <juce_core/juce_core.h>

namespace quelto
{
// Keeps the instrument running in real time when no audio device can be opened: renders silent blocks at
// the pace of the wall clock, so capture, playback and the browser clients behave as with a device.
class SilentClock : private juce::Thread
{
public:
    SilentClock(DeviceCallback& callbackToDrive, double sampleRate, int blockSize);
    ~SilentClock() override;

private:
    void run() override;

    DeviceCallback& callback;
    const double rate;
    const int block;
};
} // namespace quelto
