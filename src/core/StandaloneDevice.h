#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The standalone application's device manager while it runs; null in a plug-in host, where every device
// getter and command takes its hosted branch. Set and cleared by the standalone application on the message
// thread; defined beside the processor.
extern juce::AudioDeviceManager* gStandaloneDeviceManager;
