#pragma once

#include <juce_core/juce_core.h>

// Tells a companion program on this machine of the user's tempo and transport requests, one OSC datagram
// each, to a fixed local port. Nothing comes back and a lost message is not retried.
// Not the audio thread: each message opens a socket of its own.
class OscAnnouncer
{
public:
    static constexpr int defaultPort = 8088;

    explicit OscAnnouncer(int port = defaultPort) : port(port) {}

    void announceTempo(double bpm) const;   // "/quelto/tempo", float32
    void requestTransport(bool play) const; // "/quelto/transport", int32 1 or 0

private:
    int port;
};
