/*
 * Turns section lengths in bars into sample offsets back from the newest sample, and has the
 * buffer reduce each stretch between neighbouring lengths to peaks.
 */
#include "engine/retro/SectionStrips.h"

#include <algorithm>
#include <cstdint>

std::vector<std::vector<float>> sectionStrips(const RetrospectiveBuffer& buffer,
                                              const std::vector<float>& lengths, double samplesPerBar,
                                              int bins)
{
    const uint64_t written = buffer.getTotalWritten();
    const uint64_t validFrom = buffer.getValidFrom();
    const auto capacity = uint64_t(buffer.getCapacity());
    // The subtraction is unsigned, so it is made only when something valid has been written;
    // otherwise it would wrap to a huge count.
    const uint64_t available = written > validFrom ? std::min(written - validFrom, capacity) : 0;
    std::vector<std::vector<float>> strips(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
    {
        const double next = i + 1 < lengths.size() ? double(lengths[i + 1]) : 0.0;
        const double newerEdge = samplesPerBar * next;
        // With lengths 8 and 4 at 1000 samples per bar, strip 0 spans 4000 samples ending 4000
        // back, and strip 1 the newest 4000. Lengths out of order give a span of 0 and so an empty
        // strip.
        const double span =
            std::min(samplesPerBar * std::max(double(lengths[i]) - next, 0.0), double(capacity));
        if (newerEdge >= 0.0 && newerEdge < double(available) && span >= 1.0)
            strips[i] = buffer.getWaveformData(int(span), bins, int(newerEdge));
    }
    return strips;
}
