/*
 * Lists each compiled-in resource under its original file name with a pointer to its bytes, which
 * are not copied; an entry without data is left out.
 */
#include "server/ViteStaticHandler.h"

#include <QueltoWebAssets.h>

std::vector<ViteStaticHandler::Resource> webClientResources()
{
    std::vector<ViteStaticHandler::Resource> resources;
    for (int i = 0; i < QueltoWebAssets::namedResourceListSize; ++i)
    {
        int size = 0;
        const char* data = QueltoWebAssets::getNamedResource(QueltoWebAssets::namedResourceList[i], size);
        if (data != nullptr)
            resources.push_back({QueltoWebAssets::originalFilenames[i], data, size});
    }
    return resources;
}
