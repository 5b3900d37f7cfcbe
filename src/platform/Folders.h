#pragma once

#include <juce_core/juce_core.h>

// Where the instrument keeps its files. Every folder follows the home folder, so a test that sets HOME
// never reaches the user's real work.
namespace quelto::platform
{
// The user's documents folder / "Quelto": jams, scenes, exports and sample libraries live below it.
juce::File queltoDocumentsFolder();

// The home folder / "Library/Logs/Quelto": the engine log.
juce::File queltoLogsFolder();

// Where the running plug-in or application keeps its bundled resources (factory sounds): a plug-in
// bundle's Contents/Resources, or the folder that holds the standalone application.
juce::File bundledResourcesFolder();

// The installed application's resources, where a plug-in finds the factory sounds when its own bundle
// carries none.
juce::File installedApplicationResourcesFolder();

// The home folder itself, read from HOME so that it can be redirected.
juce::File homeFolder();
} // namespace quelto::platform
