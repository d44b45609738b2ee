// SPDX-License-Identifier: GPL-3.0-or-later
// Audio and video details through libavformat: the length, the size of the
// first video stream, and each stream's codec. Probing is bounded (5 MB and
// 5 s of the stream read, 5 s of wall time), so a damaged or endless file
// ends the probe; the caller opens only regular files. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct MediaStream {
    bool video = false;
    std::string knownName;   // the display name of a well-known codec ("H.264", "AAC"); else empty
    std::uint32_t tag = 0;   // the container's four-character code, first character most significant; 0: none
    std::string libName;     // libavcodec's short name ("vp9")
    int width = 0;           // video only
    int height = 0;
};

struct MediaDetails {
    std::optional<double> duration;  // seconds
    std::vector<MediaStream> streams;
};

// Absent when the file does not open as media.
std::optional<MediaDetails> probeMedia(const std::filesystem::path& path);

}  // namespace platform
