#include "ui/WebViewChild.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
constexpr char childFlag[] = "--juce-gtkwebkitfork-child";

// Plain system calls only: this runs among the static initialisers, before the framework is up.
bool commandLineHasChildFlag() noexcept
{
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[8192];
    ssize_t length = 0;
    for (ssize_t got; length < ssize_t(sizeof(buffer)) - 1 &&
                      (got = ::read(fd, buffer + length, sizeof(buffer) - 1 - size_t(length))) > 0;)
        length += got;
    ::close(fd);
    buffer[length] = '\0';
    // The arguments are separated by NUL characters.
    for (const char* arg = buffer; arg < buffer + length; arg += std::strlen(arg) + 1)
        if (std::strcmp(arg, childFlag) == 0)
            return true;
    return false;
}

bool endWithParent() noexcept
{
    if (!commandLineHasChildFlag())
        return false;
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request was made; the child was then handed to init or a
    // reaper and would never get the signal.
    if (parent == 1 || ::getppid() != parent)
        ::_exit(0);
    // Out of the parent's process group: a terminal's Ctrl-C, or a signal to the group, must reach the
    // parent alone, which then closes its web view in order. A child ended first would leave the parent
    // waiting for it forever while it shuts down.
    ::setpgid(0, 0);
    return true;
}

const bool webViewChild = endWithParent();
} // namespace

bool quelto::ui::isWebViewChild() noexcept
{
    return webViewChild;
}
