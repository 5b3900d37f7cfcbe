#include "ChildRole.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <iostream>
#include <map>
#include <string>

namespace quelto::test
{
namespace
{
constexpr const char* roleFlag = "--child-role";

std::map<std::string, ChildRole::Job>& roles()
{
    static std::map<std::string, ChildRole::Job> registered;
    return registered;
}
} // namespace

ChildRole::ChildRole(const char* name, Job job)
{
    roles()[name] = job;
}

juce::StringArray childCommand(const char* name)
{
    jassert(roles().count(name) == 1);
    return {juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(), roleFlag,
            name};
}

std::optional<int> runChildRole(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], roleFlag) != 0)
        return std::nullopt;
    const auto role = roles().find(argv[2]);
    if (role == roles().end())
    {
        std::cerr << "no child role named " << argv[2] << std::endl;
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI framework;
    return role->second();
}
} // namespace quelto::test
