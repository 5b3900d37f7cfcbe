#pragma once

// The outside programs that read what the instrument exports: unzip for archives, sox and soxi for sound
// files, python's XML parser for sets. Each is found where Debian puts it or in PATH.
#include "platform/Spawn.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <vector>

namespace quelto::test::outside
{
constexpr auto toolTimeout = std::chrono::seconds(120);

// The programs, and in `missing` the names of those that are not installed.
struct Tools
{
    juce::File unzip, sox, soxi, python;
    juce::String missing;

    static const Tools& get()
    {
        static const Tools tools = [] {
            Tools found;
            const auto find = [&found](const char* name) {
                const auto file =
                    quelto::platform::findExecutable(name, {juce::File("/usr/bin").getChildFile(name)});
                if (file == juce::File())
                    found.missing << name << " ";
                return file;
            };
            found.unzip = find("unzip");
            found.sox = find("sox");
            found.soxi = find("soxi");
            found.python = find("python3");
            if (found.sox != juce::File())
                if (const auto help =
                        quelto::platform::runProgram({found.sox.getFullPathName(), "-h"}, toolTimeout);
                    !help || !help->output.toString().contains(" mp3 "))
                    found.missing << "sox's MP3 format ";
            return found;
        }();
        return tools;
    }
};

// What an outside program printed; a failure when it did not run or did not succeed.
inline juce::MemoryBlock run(const juce::StringArray& arguments)
{
    const auto result = quelto::platform::runProgram(arguments, toolTimeout);
    if (!result || result->exitCode != 0)
    {
        ADD_FAILURE() << arguments.joinIntoString(" ") << " failed";
        return {};
    }
    return result->output;
}

inline juce::String text(const juce::StringArray& arguments)
{
    const auto output = run(arguments);
    return juce::String::fromUTF8(static_cast<const char*>(output.getData()), int(output.getSize()));
}

// A sound file as sox reads it.
struct Sound
{
    double rate = 0.0;
    int bits = 0;
    std::vector<std::vector<float>> channels;

    int frames() const { return channels.empty() ? 0 : int(channels[0].size()); }
    float peak() const
    {
        float most = 0.0f;
        for (const auto& channel : channels)
            for (const float x : channel)
                most = std::max(most, std::abs(x));
        return most;
    }
};

inline Sound readSound(const juce::File& file)
{
    const auto& tools = Tools::get();
    const auto path = file.getFullPathName();
    const auto info = [&](const char* what) {
        return text({tools.soxi.getFullPathName(), what, path}).trim().getDoubleValue();
    };
    Sound sound;
    sound.rate = info("-r");
    sound.bits = int(info("-b"));
    const int count = int(info("-c"));
    const auto raw = run({tools.sox.getFullPathName(), path, "-t", "f32", "-"});
    const auto* samples = static_cast<const float*>(raw.getData());
    const size_t frames = count > 0 ? raw.getSize() / sizeof(float) / size_t(count) : 0;
    sound.channels.assign(size_t(count), std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < size_t(count); ++c)
            sound.channels[c][i] = samples[i * size_t(count) + c];
    return sound;
}

// Unpacks the archive with unzip into a fresh folder and gives that folder.
inline juce::File unpack(const juce::File& archive)
{
    const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                            .getChildFile("unpacked")
                            .getChildFile(archive.getFileNameWithoutExtension());
    folder.deleteRecursively();
    folder.createDirectory();
    run({Tools::get().unzip.getFullPathName(), "-q", archive.getFullPathName(), "-d",
         folder.getFullPathName()});
    return folder;
}

// The set's document as python's parser reads it.
inline juce::var setSummary(const juce::File& set)
{
    return juce::JSON::parse(
        text({Tools::get().python.getFullPathName(), QUELTO_SET_SUMMARY_SCRIPT, set.getFullPathName()}));
}

} // namespace quelto::test::outside
