// SPDX-License-Identifier: GPL-3.0-or-later
// Text recognition of a bitmap for extraction: the recognition languages in
// the order the interface language gives, a deadline, the stop token, and
// the spacing clean-up for Chinese and Japanese text. Failures and time-outs
// give "" and one line in the system log; they never reach the user.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/grayimage.h"

namespace brindlex {

// What the PDF reader and the image path call to recognise a bitmap.
using TextRecognizer = std::function<std::string(const platform::GrayImage&, std::stop_token)>;

// A 300-dpi page takes 5-7 s on one core of a current machine: room for one
// on a machine half as fast.
inline constexpr std::chrono::milliseconds kOcrDeadline{20000};

// The tesseract languages for the interface language ("en" or another), in
// priority order, before the installed-data filter.
std::vector<std::string> ocrLanguages(std::string_view interfaceLanguage);

// Recognises the image with the installed ones of ocrLanguages(current
// interface language); lines joined with "\n". A stop already requested
// gives "" without recognising.
std::string recognizeText(const platform::GrayImage& image, std::stop_token stop,
                          std::chrono::milliseconds deadline = kOcrDeadline);

// Removes every space whose neighbours are both CJK (Han, kana, Hangul or
// CJK punctuation), so "发 票" reads "发票"; other spaces stay.
std::string withoutCjkSpaces(std::string_view utf8);

}  // namespace brindlex
