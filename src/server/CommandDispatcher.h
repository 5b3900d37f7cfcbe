#pragma once

#include "server/WebCommand.h"

class WebSocketServer;

namespace quelto::websocket
{
// Runs one client command on the message thread: invokes the slot of its type with the arguments taken
// from the record. A type that has no row, or whose slot is empty, is answered to every client with the
// error 1200. Commands for an instrument ("MULTI_...") are dropped unless they name the synth or the bass.
void dispatchCommand(WebSocketServer& server, const WebCommand& command);

// How many command types the dispatcher knows.
int numDispatchedCommandTypes();
} // namespace quelto::websocket
