/*
 * Works out folder paths without creating the folders or checking that they exist.
 */
#include "platform/Folders.h"

#include <dlfcn.h>

namespace quelto::platform
{
juce::File homeFolder()
{
    // An empty HOME counts as unset and leaves the choice to JUCE.
    if (auto home = juce::SystemStats::getEnvironmentVariable("HOME", {}); home.isNotEmpty())
        return juce::File(home);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::File queltoDocumentsFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Quelto");
}

juce::File bundledResourcesFolder()
{
    // The module that holds this function: the plug-in's shared object or the application itself.
    Dl_info info{};
    // Looking up an address inside this module yields the file it was loaded from, where asking
    // for the running executable would give a plug-in's host. A failed lookup returns an empty
    // File.
    if (dladdr(reinterpret_cast<const void*>(&bundledResourcesFolder), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    const juce::File module(juce::String::fromUTF8(info.dli_fname));
    // For Name.vst3/Contents/x86_64-linux/Name.so, two levels up is Contents, which leads to
    // Name.vst3/Contents/Resources. With any other folder name there, the module's own folder is
    // the answer.
    const auto contents = module.getParentDirectory().getParentDirectory();
    if (contents.getFileName() == "Contents")
        return contents.getChildFile("Resources");
    return module.getParentDirectory();
}

juce::File installedApplicationResourcesFolder()
{
    return juce::File("/Applications/Quelto.app/Contents/Resources");
}

juce::File queltoLogsFolder()
{
    return homeFolder().getChildFile("Library").getChildFile("Logs").getChildFile("Quelto");
}
} // namespace quelto::platform
