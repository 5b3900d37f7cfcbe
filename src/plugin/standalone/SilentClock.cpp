#include "plugin/standalone/SilentClock.h"

#include "platform/ThreadPriority.h"

#include <chrono>
#include <thread>

namespace quelto
{
SilentClock::SilentClock(DeviceCallback& callbackToDrive, double sampleRate, int blockSize)
    : juce::Thread("Silent audio clock"), callback(callbackToDrive), rate(sampleRate), block(blockSize)
{
    callback.prepareWithoutDevice(rate, block, 2, 2);
    startThread();
}

SilentClock::~SilentClock()
{
    signalThreadShouldExit();
    waitForThreadToExit(-1);
    callback.audioDeviceStopped();
}

void SilentClock::run()
{
    platform::promoteCurrentThreadToRealtime();
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* outputs[] = {left.data(), right.data()};
    const auto period = std::chrono::duration<double>(block / rate);
    auto next = std::chrono::steady_clock::now();
    int64_t blocks = 0;
    const auto start = next;
    while (!threadShouldExit())
    {
        callback.render(nullptr, 0, outputs, 2, block);
        ++blocks;
        // Schedule from the start so that rounding never accumulates into drift.
        next =
            start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * double(blocks));
        std::this_thread::sleep_until(next);
    }
}
} // namespace quelto
