#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The standalone application's device manager while it runs; null in a plug-in host. Set and cleared by the
// standalone application on the message thread.
extern juce::AudioDeviceManager* gStandaloneDeviceManager;
