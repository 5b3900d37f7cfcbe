/*
 * Writes each waiting entry to the log as one line, and gives a note-on the time since the
 * previous one of the same note, so that doubled hits stand out.
 */
#include "engine/instruments/MidiInTrace.h"

#include <juce_core/juce_core.h>

namespace quelto
{
namespace
{
constexpr double duplicateMs = 50.0;
}

void MidiInTrace::drainToLog(double sampleRate)
{
    Entry entry;
    while (entries.pop(entry))
    {
        auto line = "[DRUM-MIDI] frame=" + juce::String(entry.frame) +
                    " blk=" + juce::String(entry.blockSize) + " ch=" + juce::String(entry.channel) +
                    " note=" + juce::String(entry.note);
        if (entry.velocity < 1)
            line << " OFF";
        else
        {
            line << " ON vel=" << entry.velocity;
            if (entry.note >= 0 && entry.note <= 127)
            {
                auto& last = lastOnFrame[size_t(entry.note)];
                const auto frame = uint64_t(std::max<int64_t>(entry.frame, 0));
                // Zero means no earlier note-on. A frame count that has started again from a lower
                // value gives no time, as the unsigned difference would wrap.
                if (last != 0 && last <= frame)
                {
                    // At 48 kHz, 1920 frames give 40.0 ms, which is marked DUP; 2400 give 50.0 ms
                    // and are not.
                    const double ms =
                        double(frame - last) * 1000.0 / (sampleRate > 0.0 ? sampleRate : 44100.0);
                    line << " since_last_on=" << juce::String(ms, 1) << "ms"
                         << (ms < duplicateMs ? " DUP" : "");
                }
                last = frame;
            }
        }
        juce::Logger::writeToLog(line);
    }
}
} // namespace quelto
