#pragma once

#include "bindings/WebSocketController.h"
#include "capture/SessionRig.h"
#include "server/WebSocketServer.h"
#include "support/MessageLoop.h"

#include <memory>

// An instance without its processor, with a server whose slots the bindings controller has filled. The
// server is not started unless a test asks, so commands are given to the slots directly.
struct BindingsRig : SessionRig
{
    explicit BindingsRig(const juce::String& jam = "Test Jam") : SessionRig(jam)
    {
        InstrumentParts parts{state, history, *engine};
        parts.sessionManager = [this] { return sessions.get(); };
        parts.sessionController = [this] { return controller.get(); };
        parts.hostSampleRate = [] { return rate; };
        parts.hostBlockSize = [] { return block; };
        bindings = std::make_unique<WebSocketController>(std::move(parts), server);
        bindings->attachCallbacks();
    }
    ~BindingsRig()
    {
        server.stop();
        bindings.reset();
    }

    // Lets the steps that bindings post run.
    void settle() { quelto::test::pumpMessages(30); }

    WebSocketServer server{state};
    std::unique_ptr<WebSocketController> bindings;
};
