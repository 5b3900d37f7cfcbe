/*
 * Turns the knobs of each slot into a JSON array and back, keyed by "fx_" and the slot number.
 * Saving and loading build the key and the file path the same way, so a change to either has to be
 * made on both sides or saved knobs are no longer found.
 */
#include "DSP/pads/FXPresetManager.h"

#include "core/Json.h"
#include "platform/Folders.h"
#include "platform/SafeFile.h"

namespace quelto::dsp
{
juce::File FXPresetManager::getSettingsFile()
{
    const auto folder = platform::queltoDocumentsFolder();
    folder.createDirectory();
    return folder.getChildFile("fx_defaults.json");
}

void FXPresetManager::saveFXDefaults(const SlotParameterSet& slots)
{
    // The `juce::var` made from it below shares ownership by reference count and frees it.
    auto* object = new juce::DynamicObject();
    for (int slot = 0; slot < numMegaSlots; ++slot)
    {
        juce::Array<juce::var> knobs;
        for (const auto& value : slots[size_t(slot)].values)
            knobs.add(value.load(std::memory_order_relaxed));
        object->setProperty("fx_" + juce::String(slot), knobs);
    }
    const auto text = juce::JSON::toString(juce::var(object), false, 15);
    if (const auto written = platform::replaceFileSafely(getSettingsFile(), text); written.failed())
        juce::Logger::writeToLog("[FX] Could not save the pad knobs: " + written.getErrorMessage());
}

void FXPresetManager::loadFXDefaults(SlotParameterSet& slots)
{
    const auto file = getSettingsFile();
    if (!file.existsAsFile())
        return;
    const auto json = util::parseJson(file.loadFileAsString());
    if (!util::isJsonObject(json))
    {
        juce::Logger::writeToLog("[FX] Skipped the unreadable pad knob defaults " + file.getFileName());
        return;
    }
    // A missing key or a value that is not an array gives null and skips the slot. An array of
    // three sets knobs 0 to 2 and leaves the others as they were; entries past the eighth are
    // ignored.
    for (int slot = 0; slot < numMegaSlots; ++slot)
        if (const auto* knobs = json[juce::Identifier("fx_" + juce::String(slot))].getArray())
            for (int k = 0; k < std::min(knobs->size(), 8); ++k)
                slots[size_t(slot)].setKnob(k, util::toFloat(knobs->getReference(k)));
}
} // namespace quelto::dsp
