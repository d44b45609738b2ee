// SPDX-License-Identifier: GPL-3.0-or-later
// The content module's entry: the table of its facilities (see
// contentfunctions.h). The only symbol the module exports.
#include "contentfunctions.h"

extern "C" __attribute__((visibility("default"))) const void* brindlex_content_functions() {
    static const platform::ContentFunctions table{
        platform::kContentAbi,
        &platform::openPopplerDocument,
        &platform::installedOcrLanguages,
        &platform::recognizeLines,
        &platform::imagePixelSize,
        &platform::decodeGrayImage,
        &platform::readCameraExif,
        &platform::readImageDetails,
        &platform::probeMedia,
        &platform::http::get,
        &platform::http::isHttpUrl,
        &platform::sha256New,
        &platform::sha256Copy,
        &platform::sha256Update,
        &platform::sha256Hex,
        &platform::sha256Free,
    };
    return &table;
}
