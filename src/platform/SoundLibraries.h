#pragma once

// The sound libraries' own messages.
namespace quelto::platform
{
// Silences what ALSA and JACK write to the terminal on their own: without sound hardware or a JACK server
// they print a dozen alarming lines that say only what the caller learns anyway, that no device opened.
// ALSA's handler is the one the audio device code installs while it runs, and JACK's stands until a client
// opens, when that code installs its own. For an application's own process only, never inside a host,
// whose handlers these are. Message thread, before the audio device code first runs.
void silenceSoundLibraryMessages();
} // namespace quelto::platform
