#include "platform/SoundLibraries.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <initializer_list>

namespace quelto::platform
{
namespace
{
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

using JackMessageSetter = void (*)(void (*)(const char*));

// JACK is loaded at run time, as the audio device code does, so that a machine without it still runs;
// the library stays loaded for the process's life.
void silenceJack()
{
    void* jack = dlopen("libjack.so.0", RTLD_LAZY);
    if (jack == nullptr)
        return;
    for (const char* setter : {"jack_set_error_function", "jack_set_info_function"})
        if (auto* set = reinterpret_cast<JackMessageSetter>(dlsym(jack, setter)))
            set(ignoreJackMessage);
}
} // namespace

void silenceSoundLibraryMessages()
{
    snd_lib_error_set_handler(ignoreAlsaMessage);
    silenceJack();
}
} // namespace quelto::platform
