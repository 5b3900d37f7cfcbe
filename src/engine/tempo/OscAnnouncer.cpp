/*
 * Sends each announcement through a short-lived OSC sender to the loopback address, keeping no
 * connection between calls.
 */
#include "engine/tempo/OscAnnouncer.h"

#include <juce_osc/juce_osc.h>

namespace
{
const char* const loopback = "127.0.0.1";

void sendOne(int port, const juce::OSCMessage& message)
{
    juce::OSCSender sender;
    // OSC goes over UDP here, so connecting succeeds even when no program listens on the port.
    if (sender.connect(loopback, port))
        sender.send(message); // a receiver that is not there is not our concern
    sender.disconnect();
}
} // namespace

void OscAnnouncer::announceTempo(double bpm) const
{
    sendOne(port, juce::OSCMessage("/quelto/tempo", float(bpm)));
}

void OscAnnouncer::requestTransport(bool play) const
{
    sendOne(port, juce::OSCMessage("/quelto/transport", juce::int32(play ? 1 : 0)));
}
