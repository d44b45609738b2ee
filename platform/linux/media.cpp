// SPDX-License-Identifier: GPL-3.0-or-later
// Media details over libavformat (see platform/media.h).
#include "platform/media.h"

#include <chrono>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Opens a media file with libavformat and collects its duration and its audio and video streams.
// Two limits bound the work: libavformat polls pastDeadline as its interrupt callback and gives up
// when it returns 1, and the open options cap how much is probed. Stream details are copied out
// before the context is closed, with knownCodec supplying a display name where it has one.
int pastDeadline(void* opaque) { return Clock::now() > *static_cast<Clock::time_point*>(opaque) ? 1 : 0; }

std::string knownCodec(AVCodecID id) {
    switch (id) {
        case AV_CODEC_ID_H264: return "H.264";
        case AV_CODEC_ID_HEVC: return "HEVC";
        case AV_CODEC_ID_PRORES: return "Apple ProRes";
        case AV_CODEC_ID_MJPEG: return "JPEG";
        case AV_CODEC_ID_AAC: return "AAC";
        case AV_CODEC_ID_MP3: return "MP3";
        case AV_CODEC_ID_ALAC: return "Apple Lossless";
        case AV_CODEC_ID_FLAC: return "FLAC";
        case AV_CODEC_ID_OPUS: return "Opus";
        default: break;
    }
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    // rfind with position 0 is a prefix test, so the many PCM variants, pcm_s16le among them,
    // share one name. Other codecs give an empty string.
    if (d && d->name && std::string(d->name).rfind("pcm_", 0) == 0) return "PCM";
    return {};
}

}  // namespace

std::optional<MediaDetails> probeMedia(const std::filesystem::path& path) {
    // The log level is global to the process; the static initialiser sets it on the first call
    // alone.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return std::nullopt;
    // The callback keeps a pointer to this local, so it must outlive the context, which is closed
    // before the return. It is set before opening because opening can block as well.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    ctx->interrupt_callback.callback = pastDeadline;
    ctx->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "probesize", "5000000", 0);
    av_dict_set(&options, "analyzeduration", "5000000", 0);
    const int opened = avformat_open_input(&ctx, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return std::nullopt;  // the context is freed on failure
    MediaDetails out;
    // Streams already seen are still reported when the deeper analysis fails. If there are none,
    // the result is empty details, not nullopt.
    if (avformat_find_stream_info(ctx, nullptr) >= 0 || ctx->nb_streams > 0) {
        // The duration counts in units of 1/AV_TIME_BASE second: 2500000 becomes 2.5.
        if (ctx->duration != AV_NOPTS_VALUE && ctx->duration >= 0) {
            const double seconds = double(ctx->duration) / AV_TIME_BASE;
            if (std::isfinite(seconds)) out.duration = seconds;
        }
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVCodecParameters* p = ctx->streams[i]->codecpar;
            if (p->codec_type != AVMEDIA_TYPE_VIDEO && p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            if (ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover art
            MediaStream s;
            s.video = p->codec_type == AVMEDIA_TYPE_VIDEO;
            s.knownName = knownCodec(p->codec_id);
            const std::uint32_t t = p->codec_tag;  // little-endian in libav: first character lowest
            // Reverses the bytes so that the first character ends up highest: "avc1" arrives as
            // 0x31637661 and is stored as 0x61766331.
            s.tag = ((t & 0xFF) << 24) | ((t & 0xFF00) << 8) | ((t >> 8) & 0xFF00) | (t >> 24);
            const char* name = avcodec_get_name(p->codec_id);
            s.libName = name ? name : "";
            s.width = p->width;
            s.height = p->height;
            out.streams.push_back(std::move(s));
        }
    }
    avformat_close_input(&ctx);
    return out;
}

}  // namespace platform
