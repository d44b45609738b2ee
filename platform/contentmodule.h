// SPDX-License-Identifier: GPL-3.0-or-later
// The content module: the PDF, recognition, image-detail, media and HTTP
// facilities (platform/pdf.h, ocr.h, imagemeta.h, media.h, http.h) live in
// brindlex-content.so with the libraries they need, and the program opens
// it on the first call of one of them, so that a window showing a folder
// never loads and relocates poppler, tesseract, libavformat or libcurl.
//
// The module is looked for beside the program (the build tree) and then in
// the program's library folder (the installed tree). When it cannot be
// opened, each facility answers as for a file it cannot read (a PDF is
// unreadable, recognition fails to start, an image has no details, a
// download fails), and the reason goes once to standard error and the
// system log.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/programmodule.h"

namespace platform {

// The file name of the module.
inline constexpr const char* kContentModuleName = "brindlex-content.so";

// Where a program in `programFolder` looks for the content module.
inline std::vector<std::filesystem::path> contentModuleCandidates(const std::filesystem::path& programFolder) {
    return moduleCandidates(programFolder, kContentModuleName);
}

// Whether this process has opened the module (only a facility's first call
// opens it).
bool contentModuleLoaded();

// Why the module could not be opened: the places tried and what each said;
// "" when it opened or was never needed.
std::string contentModuleError();

}  // namespace platform
