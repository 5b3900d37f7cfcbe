#include "platform/Folders.h"

namespace quelto::platform
{
juce::File homeFolder()
{
    if (auto home = juce::SystemStats::getEnvironmentVariable("HOME", {}); home.isNotEmpty())
        return juce::File(home);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::File queltoDocumentsFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getChildFile("Quelto");
}

juce::File queltoLogsFolder()
{
    return homeFolder().getChildFile("Library").getChildFile("Logs").getChildFile("Quelto");
}
} // namespace quelto::platform
