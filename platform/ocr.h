// SPDX-License-Identifier: GPL-3.0-or-later
// Text recognition of an 8-bit grey image through tesseract 5 (LSTM engine).
//
// Invariants:
//  - one tesseract object per calling thread, kept and reused while the
//    language list stays the same (initialising costs far more than a page);
//  - recognition is bounded by a deadline and stops when the stop token asks;
//    the layout pass before it cannot be ended, so a page too busy to lay
//    out (noise, halftone) is refused at once;
//  - only languages whose data is installed are used, in the order given;
//  - tesseract's own messages go to /dev/null, never to standard error;
//  - recognition runs tesseract's OpenMP loops on the calling thread alone
//    (one team of one thread); OMP_THREAD_LIMIT is never touched, because
//    the model runtime shares libgomp and keeps its threads.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/grayimage.h"

namespace platform {

enum class OcrStatus { ok, cancelled, timedOut, initFailed, failed };

struct OcrResult {
    OcrStatus status = OcrStatus::ok;
    std::vector<std::string> lines;  // text lines in tesseract's reading order, UTF-8, no line feeds
    std::string message;             // what failed, for the log
};

// The languages of `wanted` (tesseract names: "eng", "chi_sim", ...) whose
// trained data is installed, in the given order.
std::vector<std::string> installedOcrLanguages(const std::vector<std::string>& wanted);

// Recognises the image with `languages` (highest priority first).
OcrResult recognizeLines(const GrayImage& image, const std::vector<std::string>& languages,
                         std::chrono::milliseconds deadline, std::stop_token stop);

}  // namespace platform
