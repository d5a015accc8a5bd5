#pragma once

#include <cstddef>
#include <string>

// Each channel holds a socket and its worker's stop descriptor; the rest of the
// process (standard streams, the metrics server and its connections, the
// application's own) needs a margin besides.
inline constexpr size_t DescriptorsPerChannel = 2;
inline constexpr size_t DescriptorMargin = 320;

// Raises the open-file limit to its hard limit, so a lineup of channels is not
// refused for a soft limit of 1,024. The problem in one line when even the hard
// limit cannot hold the channels.
std::string RaiseOpenFileLimit(size_t channels);
