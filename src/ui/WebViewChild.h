#pragma once

namespace quelto::ui
{
// The web view draws in a child process that the framework forks and re-executes from this binary (or
// from a helper that loads the plug-in). Left alone, that child outlives a parent that was killed. When
// this module is loaded into such a child, it asks the kernel to end the child with its parent, and takes
// the child out of the parent's process group, so that only the parent decides when it ends.
//
// Returns whether the running process is a web view child; calling it also keeps the guard linked in.
bool isWebViewChild() noexcept;
} // namespace quelto::ui
