// SPDX-License-Identifier: GPL-3.0-or-later
// The table the content module (brindlex-content.so) hands to the program:
// the facilities over the content libraries (poppler, tesseract and
// Leptonica, libheif, exiv2, lcms2, libavformat, libcurl, libcrypto), which the
// program itself never links. contentmodule.cpp opens the module on the
// first call that needs one and calls through this table; contententry.cpp
// fills it in the module. The module is built with hidden symbols, so its
// copies of these functions never meet the program's forwarders of the same
// names; its one exported symbol is kContentEntryName, and a table from
// another build is refused by its abi tag.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "platform/imagemeta.h"
#include "platform/media.h"
#include "platform/ocr.h"
#include "platform/pdf.h"

namespace platform {

struct ContentFunctions {
    const char* abi;  // first: kContentAbi of the build that made the module
    std::unique_ptr<PdfDocument> (*openPdf)(const std::filesystem::path&, PdfOpenError*);
    std::vector<std::string> (*installedOcrLanguages)(const std::vector<std::string>&);
    OcrResult (*recognizeLines)(const GrayImage&, const std::vector<std::string>&, std::chrono::milliseconds,
                                std::stop_token);
    std::optional<std::pair<int, int>> (*imagePixelSize)(int);
    std::optional<GrayImage> (*decodeGrayImage)(int, int);
    std::optional<CameraExif> (*readCameraExif)(int);
    std::optional<ImageDetails> (*readImageDetails)(int);
    std::optional<MediaDetails> (*probeMedia)(const std::filesystem::path&);
    http::Outcome (*httpGet)(const http::Request&, const http::Callbacks&);
    bool (*isHttpUrl)(const std::string&);
    // A running SHA-256 (sha256digest.cpp, over OpenSSL's libcrypto): a
    // new state, a copy of one, bytes fed, the hex digest so far, the end.
    void* (*sha256New)();
    void* (*sha256Copy)(const void*);
    void (*sha256Update)(void*, const char*, std::size_t);
    std::string (*sha256Hex)(const void*);
    void (*sha256Free)(void*);
};

// The module's entry: extern "C" const void* <kContentEntryName>(), the
// address of its ContentFunctions.
inline constexpr const char* kContentEntryName = "brindlex_content_functions";
// Both sides are compiled from this header; a module of another build (a
// stale file beside a new program) is refused instead of called with a
// table of another shape.
inline constexpr const char* kContentAbi = BRINDLEX_CONTENT_ABI;

// The module's SHA-256 (sha256digest.cpp).
void* sha256New();
void* sha256Copy(const void* state);
void sha256Update(void* state, const char* bytes, std::size_t size);
std::string sha256Hex(const void* state);
void sha256Free(void* state);

// The module's own opening of a PDF (pdf.cpp).
std::unique_ptr<PdfDocument> openPopplerDocument(const std::filesystem::path& path, PdfOpenError* error);

}  // namespace platform
