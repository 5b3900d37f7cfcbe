// Writes the factory sounds: drum samples and multisampled synth and bass patches, and optionally packs
// them into the downloadable sound pack.
//
//   quelto-sounds OUTPUT_FOLDER [--pack ZIP_FILE]
//
// The output is the same on every run: every sound is synthesised from fixed parameters and seeds.

#include "Drums.h"
#include "Patches.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
using namespace quelto::sounds;

// Passed both to each drum's render call and to the WAV writer; if the two differed, the drums
// would play back at the wrong pitch and length.
constexpr double drumSampleRate = 44100.0;
constexpr int bitsPerSample = 16;

// Returns false as soon as the stream or the writer can't be made, or if writing the samples
// fails; the callers pass that up until main stops.
bool writeAudio(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, bool flac)
{
    file.getParentDirectory().createDirectory();
    // A juce::FileOutputStream opens an existing file at its end, so without the delete new audio
    // would be appended to the old.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;
    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
        stream.get(), sampleRate, unsigned(audio.getNumChannels()), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    // createWriterFor takes the stream over only when it succeeds. Releasing it before the null
    // check would leak it on failure, and not releasing it here would delete it twice.
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

bool writeJson(const juce::File& file, const juce::var& value)
{
    return file.replaceWithText(juce::JSON::toString(value, false, 15) + "\n");
}

bool writeDrums(const juce::File& root)
{
    for (const auto& sound : factoryDrums())
    {
        const auto file = root.getChildFile(sound.folder).getChildFile(juce::String(sound.name) + ".wav");
        if (!writeAudio(file, sound.render(drumSampleRate), drumSampleRate, false))
            return false;
    }
    return true;
}

// Loop points are sample positions within the note's own file, with loopEnd one past the last
// looped sample. Key zones come from render, which takes one key either side of the root and
// clamps to the patch range: root 36 covers 36 to 37, root 39 covers 38 to 40, so neighbours meet
// without overlap.
juce::var sampleEntry(const PatchNote& note, const juce::String& fileName)
{
    auto* zone = new juce::DynamicObject();
    zone->setProperty("lokey", note.keyLow);
    zone->setProperty("hikey", note.keyHigh);
    auto* entry = new juce::DynamicObject();
    entry->setProperty("fileName", fileName);
    entry->setProperty("midiNote", note.rootNote);
    entry->setProperty("velocity", note.velocity);
    entry->setProperty("loopStart", note.loopStart);
    entry->setProperty("loopEnd", note.loopEnd);
    entry->setProperty("isOneShot", false);
    // Wrapping the raw pointer in a var hands it to JUCE's reference counting, so nothing here
    // deletes it.
    entry->setProperty("keyZone", juce::var(zone));
    return juce::var(entry);
}

bool writePatch(const juce::File& folder, const Patch& patch)
{
    juce::Array<juce::var> samples;
    for (const auto& note : patch.notes)
    {
        // Root and velocity together make the name unique within a patch: "Velvet Pad" at root 36,
        // velocity 64 gives VelvetPad_36_v64.flac. The manifest stores this bare name, without the
        // Samples folder.
        const auto fileName = patch.name.removeCharacters(" ") + "_" + juce::String(note.rootNote) + "_v" +
                              juce::String(note.velocity) + ".flac";
        if (!writeAudio(folder.getChildFile("Samples").getChildFile(fileName), note.audio, patchSampleRate,
                        true))
            return false;
        samples.add(sampleEntry(note, fileName));
    }
    auto* manifest = new juce::DynamicObject();
    manifest->setProperty("patchName", patch.name);
    manifest->setProperty("sampleRate", patchSampleRate);
    manifest->setProperty("lowNote", patchLowNote);
    manifest->setProperty("highNote", patchHighNote);
    manifest->setProperty("spacingSemitones", patchSpacing);
    manifest->setProperty("loopEnabled", false);
    manifest->setProperty("samples", samples);
    // Written after the samples, so a patch whose audio failed gets no manifest.
    return writeJson(folder.getChildFile("resampler_manifest.json"), juce::var(manifest));
}

bool writeMultisamples(const juce::File& root)
{
    juce::Array<juce::var> entries;
    for (const auto& patch : factoryPatches())
    {
        if (!writePatch(root.getChildFile(patch.name), patch))
            return false;
        auto* entry = new juce::DynamicObject();
        entry->setProperty("patchName", patch.name);
        // Relative to the bank file's folder. The patch name keeps its spaces here, as in the
        // folder made above, unlike in the sample file names.
        entry->setProperty("manifestPath", patch.name + "/resampler_manifest.json");
        entry->setProperty("target", patch.target);
        entry->setProperty("lowNote", patchLowNote);
        entry->setProperty("highNote", patchHighNote);
        entry->setProperty("spacingSemitones", patchSpacing);
        // Must match the number of entries in velocityLayers in Patches.cpp. The sample count
        // below follows by itself: 17 roots from 36 to 84 in steps of 3, times 2 layers, gives 34.
        entry->setProperty("velocityLayers", 2);
        entry->setProperty("sampleCount", int(patch.notes.size()));
        entry->setProperty("isOneShot", false);
        entries.add(juce::var(entry));
    }
    auto* bank = new juce::DynamicObject();
    bank->setProperty("bank", "Quelto Factory");
    bank->setProperty("patches", entries);
    return writeJson(root.getChildFile("quelto_bank.json"), juce::var(bank));
}

// The pack holds the two folders as they lie in the output, with relative names only.
bool writePack(const juce::File& output, const juce::File& zip)
{
    // The builder only notes the files here and reads them in writeToStream, so they must stay on
    // disk until then.
    juce::ZipFile::Builder builder;
    for (const char* top : {"drums", "multisamples"})
        for (const auto& entry :
             juce::RangedDirectoryIterator(output.getChildFile(top), true, "*", juce::File::findFiles))
            builder.addFile(entry.getFile(), 9, entry.getFile().getRelativePathFrom(output));
    zip.deleteFile();
    juce::FileOutputStream stream(zip);
    return stream.openedOk() && builder.writeToStream(stream, nullptr);
}
} // namespace

int main(int argc, char** argv)
{
    // Accepts the folder alone or all three arguments; "--pack" without a zip name gets the usage
    // text. Exit code 2 means bad arguments, 1 a failed write.
    if (argc != 2 && !(argc == 4 && juce::String(argv[2]) == "--pack"))
    {
        std::cerr << "usage: quelto-sounds OUTPUT_FOLDER [--pack ZIP_FILE]" << std::endl;
        return 2;
    }
    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    // Clears everything in the folder, whatever put it there, so that sounds since renamed or
    // dropped don't linger and end up in the pack.
    output.deleteRecursively();
    if (!writeDrums(output.getChildFile("drums")) || !writeMultisamples(output.getChildFile("multisamples")))
    {
        std::cerr << "quelto-sounds: could not write the sounds into " << output.getFullPathName()
                  << std::endl;
        return 1;
    }
    // Runs last because the pack is built from the files just written, not from audio in memory.
    if (argc == 4 && !writePack(output, juce::File::getCurrentWorkingDirectory().getChildFile(argv[3])))
    {
        std::cerr << "quelto-sounds: could not write the sound pack " << argv[3] << std::endl;
        return 1;
    }
    return 0;
}
