/*
 * Gives the array fields their starting values, guards the text fields and converts input ids to
 * and from the stored codes. The text accessors share one spin lock and return copies, so no
 * reference to guarded text leaves it. The id conversions touch no state: leadingNumber bounds
 * what fromInputId accepts, and toInputId refuses codes that firstChannel places outside the
 * range.
 */
#include "core/QueltoAudioState.h"

namespace
{
template <typename Array, typename Value>
void fill(Array& atomics, Value value)
{
    // Reaches one level of array only, so two-dimensional fields are filled a row at a time.
    for (auto& atomic : atomics)
        atomic.store(value);
}
} // namespace

QueltoAudioState::QueltoAudioState()
{
    fill(masterLevels, 0.0f);
    for (int p = 0; p < numPlayers; ++p)
    {
        fill(inputGains[p], 1.0f);
        fill(inputLevels[p], 0.0f);
        fill(inputBassLevels[p], 0.0f);
        fill(playerInputCodes[p], quelto::InputCode::none);
        fill(playerInputEnabled[p], true);
    }
    // Overrides the fill above: the first slot of the first player starts on "mono_1", the other
    // slots on none.
    playerInputCodes[0][0] = 0;
    fill(monitorOn, true);
    fill(levelRiderEnabled, false);
    fill(playerSoftClipperEnabled, true);
    fill(playerSlotActive, false);
    fill(drumsSounding, false);
    fill(drumSlotLastTriggerMs, 0u);
    fill(drumFlashStamps, 0u);
    fill(levelRiderTarget, -12.0f);
    fill(levelRiderSpeed, 0.1f);
    fill(playerSelectedLayers, uint8_t{0xFF});
    fill(fxOwner, -1);
    fill(activeTab, 0);
    fill(lastTouchedType, 0);
    fill(drumSlotAssignments, 0);
    fill(multiLoaded, false);
    fill(multiPatchId, -1);
    fill(multiSampleCount, 0);
    fill(multiFilterCutoffHz, 12000.0f);
    fill(multiFilterResonance, 0.2f);
    // The two targets start with different values, so this field is set by index.
    multiFilterPoles[0] = 4;
    multiFilterPoles[1] = 2;
    fill(multiFilterEnvDepth, 0.0f);
    fill(multiAmpAttackMs, 2.0f);
    fill(multiAmpReleaseMs, 2220.0f);
    fill(multiFiltAttackMs, 2.0f);
    fill(multiFiltDecayMs, 300.0f);
    fill(multiFiltSustain, 0.4f);
    fill(multiActiveVoices, 0);
    for (auto& stamps : multiNoteStamps)
        fill(stamps, 0u);
    fill(layerPulseMs, 0u);
    fill(heldNotes, -1);
    fill(heldVelocities, 0);
    fill(heldTargets, 0);
    fill(layerColors, 0u);
}

juce::String QueltoAudioState::getMultiPatchName(int target) const
{
    const juce::SpinLock::ScopedLockType hold(textLock);
    // An index outside 0..1 reads as an empty name; the setter ignores it.
    return juce::isPositiveAndBelow(target, numMultiTargets) ? multiPatchName[target] : juce::String();
}

void QueltoAudioState::setMultiPatchName(int target, const juce::String& name)
{
    const juce::SpinLock::ScopedLockType hold(textLock);
    if (juce::isPositiveAndBelow(target, numMultiTargets))
        multiPatchName[target] = name;
}

juce::String QueltoAudioState::getSoundPackError() const
{
    const juce::SpinLock::ScopedLockType hold(textLock);
    return soundPackError;
}

void QueltoAudioState::setSoundPackError(const juce::String& error)
{
    const juce::SpinLock::ScopedLockType hold(textLock);
    soundPackError = error;
}

juce::String QueltoAudioState::getLastTouchedName() const
{
    const juce::SpinLock::ScopedLockType hold(textLock);
    return juce::String::fromUTF8(lastTouchedName);
}

void QueltoAudioState::setLastTouchedName(const juce::String& name)
{
    // Cut on a character boundary so that the stored text stays valid UTF-8.
    auto text = name;
    // One byte is kept for the terminator. A name of 40 two-byte characters takes 80 bytes and is
    // cut to 31 characters, 62 bytes.
    while (text.getNumBytesAsUTF8() > lastTouchedNameCapacity - 1)
        text = text.dropLastCharacters(1);
    // Taken after the trimming, so the spin lock is held for the copy alone.
    const juce::SpinLock::ScopedLockType hold(textLock);
    text.copyToUTF8(lastTouchedName, lastTouchedNameCapacity);
}

namespace quelto
{
int InputCode::leadingNumber(const juce::String& text)
{
    int n = 0;
    // Testing the limit at each digit keeps `n` from overflowing however long the text: it is at
    // most 100 before a step, so at most 1009 after it.
    for (auto p = text.getCharPointer(); *p >= '0' && *p <= '9'; ++p)
        if ((n = n * 10 + int(*p - '0')) > maxNumber)
            return 0;
    return n;
}

int InputCode::fromInputId(const juce::String& inputId)
{
    auto numberAfter = [&](const char* prefix) {
        const auto digits = inputId.fromFirstOccurrenceOf(prefix, false, false);
        // "mono_3x" gives 0 here, and so does a bare "mono_", whose empty rest has no digits to
        // read.
        return digits.containsOnly("0123456789") ? leadingNumber(digits) : 0;
    };
    if (inputId.startsWith("mono_"))
        if (const int n = numberAfter("mono_"); n >= 1)
            return n - 1;
    // Without the check for 1, "stereo_0" would become 99, the code of "mono_100".
    if (inputId.startsWith("stereo_"))
        if (const int n = numberAfter("stereo_"); n >= 1)
            return n + stereoBase - 1;
    return none;
}

juce::String InputCode::toInputId(int code)
{
    // Covers none and codes above maxCode alike: 200 gives an empty id, while 101 gives
    // "stereo_2".
    if (firstChannel(code) < 0)
        return {};
    return isStereo(code) ? "stereo_" + juce::String(code - stereoBase + 1)
                          : "mono_" + juce::String(code + 1);
}
} // namespace quelto
