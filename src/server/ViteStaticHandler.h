#pragma once

#include <CivetServer.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The browser client, served from resources compiled into the instrument: every path that no other route
// takes. A path names a file by its file name or by any path ending in "/" + that name; a path without a "."
// is a route of the single-page application and gets the page itself.
//
// Threads: any worker thread; the handler and the resources are read-only.
class ViteStaticHandler : public CivetHandler
{
public:
    struct Resource
    {
        std::string fileName;
        const char* data = nullptr;
        int size = 0;
    };

    explicit ViteStaticHandler(std::vector<Resource> resources);

    bool handleGet(CivetServer* server, mg_connection* connection) override;

    // The resource chosen for a decoded request path, or null for a 404. `name` becomes the name whose
    // ending sets the content type.
    const Resource* find(const juce::String& path, juce::String& name) const;
    static const char* contentTypeFor(const juce::String& name);

private:
    const std::vector<Resource> resources;
};

// The browser client's resources, in the resource module's list order; empty when the instrument was built
// without the client.
std::vector<ViteStaticHandler::Resource> webClientResources();
