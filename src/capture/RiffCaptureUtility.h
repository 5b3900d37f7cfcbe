#pragma once

#include "core/QueltoAudioState.h"
#include "core/Riff.h"

#include <cstdint>
#include <functional>
#include <memory>

class QueltoAudioEngine;
class SessionManager;

// The native mixer's channel strips as a capture updates them; the editor fills it in. Each call does
// nothing for a strip the panel does not have.
struct CaptureMixerView
{
    std::function<void(int strip)> markHoldingLayer;
    std::function<void(int strip, float level)> setFaderLevel;
    std::weak_ptr<void> alive; // the panel's liveness: posted updates do nothing once it is gone
};

// Captures the last bars a player played as a new layer of the playing riff: the new riff joins the
// history and plays at once; its files are written in the background.
//
// Threads: message thread only, like the two process-wide hooks, which their installer sets and clears
// on the message thread.
class RiffCaptureUtility
{
public:
    RiffCaptureUtility() = delete;

    // A layer the classifier should look at: riff id, layer number, its audio, its sample rate.
    using PostCaptureCallback = std::function<void(const juce::Uuid&, int layerOrder,
                                                   const juce::AudioBuffer<float>&, double sampleRate)>;
    // A layer whose category is known from its source.
    using ExplicitClassifiedCallback =
        std::function<void(const juce::Uuid&, int layerOrder, quelto::InstrumentCategory)>;

    static PostCaptureCallback postCaptureCallback;
    static ExplicitClassifiedCallback explicitClassifiedCallback;

    // endFrame is a position of the buffers' clock; 0 means now. mixerView may be null.
    static void captureLoop(float bars, QueltoAudioState& state, QueltoAudioEngine& engine,
                            RiffHistory& history, SessionManager& sessionManager,
                            const CaptureMixerView* mixerView, int player, uint64_t endFrame);
};
