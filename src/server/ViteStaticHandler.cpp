/*
 * Answers GET requests from a list of in-memory resources set at construction. The request path
 * goes through find, which picks the resource and also sets the name from which the content type
 * is chosen. A path that matches nothing and has no dot gets index.html, so addresses the client
 * handles itself still load the page.
 */
#include "server/ViteStaticHandler.h"

#include "server/ClientText.h"

#include <civetweb.h>
#include <cstring>

ViteStaticHandler::ViteStaticHandler(std::vector<Resource> resources_) : resources(std::move(resources_)) {}

const ViteStaticHandler::Resource* ViteStaticHandler::find(const juce::String& path, juce::String& name) const
{
    const auto requested = (path.isEmpty() || path == "/") ? juce::String("/index.html") : path;
    name = requested.startsWithChar('/') ? requested.substring(1) : requested;
    const auto wanted = name.toStdString();
    for (const auto& resource : resources)
    {
        const auto& file = resource.fileName;
        // A file also matches below any folder: "app.js" answers assets/app.js, but not myapp.js,
        // because a slash must come before it. The first match in list order wins.
        const bool endsWithFile = wanted.size() > file.size() &&
                                  wanted.compare(wanted.size() - file.size(), file.size(), file) == 0 &&
                                  wanted[wanted.size() - file.size() - 1] == '/';
        if (wanted == file || endsWithFile)
            return &resource;
    }
    if (name.containsChar('.'))
        return nullptr;
    // The name changes too, or the page would be sent as text/plain.
    name = "index.html";
    for (const auto& resource : resources)
        if (resource.fileName == "index.html")
            return &resource;
    return nullptr;
}

const char* ViteStaticHandler::contentTypeFor(const juce::String& name)
{
    const auto lower = name.toLowerCase();
    if (lower.endsWith(".html"))
        return "text/html";
    if (lower.endsWith(".js"))
        return "application/javascript";
    if (lower.endsWith(".css"))
        return "text/css";
    if (lower.endsWith(".svg"))
        return "image/svg+xml";
    return "text/plain";
}

bool ViteStaticHandler::handleGet(CivetServer*, mg_connection* connection)
{
    const auto path = quelto::websocket::requestPath(connection);
    juce::String name;
    const auto* resource = path.has_value() ? find(*path, name) : nullptr;
    if (resource == nullptr)
    {
        mg_printf(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        // Returning true tells the embedded server that the request has been answered.
        return true;
    }
    mg_printf(
        connection,
        "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %d\r\nCache-Control: no-cache\r\nConnection: "
        "close\r\n\r\n",
        contentTypeFor(name), resource->size);
    // The length is given explicitly, so zero bytes in the data do not cut it short.
    mg_write(connection, resource->data, (size_t)resource->size);
    return true;
}
