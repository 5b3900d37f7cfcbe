#include "server/ViteStaticHandler.h"

#if QUELTO_WITH_WEB_ASSETS
#include <QueltoWebAssets.h>
#endif

std::vector<ViteStaticHandler::Resource> webClientResources()
{
    std::vector<ViteStaticHandler::Resource> resources;
#if QUELTO_WITH_WEB_ASSETS
    for (int i = 0; i < QueltoWebAssets::namedResourceListSize; ++i)
    {
        int size = 0;
        const char* data = QueltoWebAssets::getNamedResource(QueltoWebAssets::namedResourceList[i], size);
        if (data != nullptr)
            resources.push_back({QueltoWebAssets::originalFilenames[i], data, size});
    }
#endif
    return resources;
}
