#pragma once

#include "server/AudioFileHandler.h"
#include "server/ViteStaticHandler.h"
#include "server/WebSocketServer.h"

#include <CivetServer.h>

// Forwards the "/ws" route's four events to the server.
class QueltoWsHandler : public CivetWebSocketHandler
{
public:
    explicit QueltoWsHandler(WebSocketServer& owner) : server(&owner) {}

    bool handleConnection(CivetServer*, const mg_connection* connection) override
    {
        return server->handleWsConnect(connection);
    }
    void handleReadyState(CivetServer*, mg_connection* connection) override
    {
        server->handleWsReady(connection);
    }
    bool handleData(CivetServer*, mg_connection* connection, int bits, char* data, size_t length) override
    {
        return server->handleWsData(connection, bits, data, length);
    }
    void handleClose(CivetServer*, const mg_connection* connection) override
    {
        server->handleWsClose(connection);
    }

private:
    WebSocketServer* server;
};

// Keeps the embedded server's library initialised while any server of the process exists.
struct CivetLibraryUse
{
    CivetLibraryUse();
    ~CivetLibraryUse();
    CivetLibraryUse(const CivetLibraryUse&) = delete;
    CivetLibraryUse& operator=(const CivetLibraryUse&) = delete;
};

// What one start attempt builds. The handlers outlive the embedded server, which calls into them.
struct WebSocketServer::Private
{
    explicit Private(WebSocketServer& owner)
        : wsHandler(owner), staticHandler(webClientResources()), audioHandler(classificationLogFile())
    {
    }

    CivetLibraryUse library;
    QueltoWsHandler wsHandler;
    ViteStaticHandler staticHandler;
    AudioFileHandler audioHandler;
    std::unique_ptr<CivetServer> civet;
};
