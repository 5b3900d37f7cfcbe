#pragma once

#include <cstdint>
#include <memory>

// Shared tempo and beat phase with other peers on the local network.
//
// A thin face over the network session, so that only one file of ours compiles its headers. Enabling and
// disabling joins or leaves the network and is never real-time safe: message thread (or prepare). The
// `audio*` operations are the session's real-time side: audio thread only, one block at a time.
class LinkSession
{
public:
    static constexpr double quantum = 4.0; // beats per bar: phase is shared bar by bar

    explicit LinkSession(double bpm);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Not the audio thread.
    void enable(bool on);
    // Any thread, real-time safe.
    bool isEnabled() const noexcept;
    int numPeers() const noexcept;
    int64_t clockMicros() const noexcept;

    // What one block asks of the session, applied in one capture and commit.
    struct BlockRequest
    {
        int64_t atMicros = 0;
        bool pushTempo = false; // announce `tempo` to the peers
        double tempo = 120.0;
        bool forceBeatZero = false; // restart the bar at `atMicros`
    };
    // Audio thread. Applies the request and returns the session's tempo afterwards.
    double audioApply(const BlockRequest& request) noexcept;
    // Audio thread. The beat at each of two times, on the bar grid.
    void audioBeats(int64_t startMicros, int64_t endMicros, double& beatStart,
                    double& beatEnd) const noexcept;

    // Not the audio thread: the session's tempo as an application thread sees it, and a tempo change from
    // an application thread. For tests and tools.
    double appTempo() const;
    void appSetTempo(double bpm);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
