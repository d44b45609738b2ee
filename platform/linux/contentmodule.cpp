// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the content module (platform/contentmodule.h): the
// module is opened once, on the first call that needs it, and each facility
// forwards through its table (contentfunctions.h).
#include "platform/contentmodule.h"

#include "contentfunctions.h"

namespace platform {

namespace {

// Sends each content call through a function table taken from a module that is loaded at run time.
// The module object is a function-local static, so it is made on first use and shared from then
// on, even when threads race for it. Each forwarder asks for the table and, when it is null,
// returns its own kind of failure, so callers can go on without the module.
ProgramModule& module() {
    static ProgramModule m("content module", kContentModuleName, kContentEntryName, kContentAbi,
                           "PDFs, scans, image details, media details and downloads are unavailable");
    return m;
}

// The table, or nullptr when the module cannot be opened (tried once).
const ContentFunctions* content() { return static_cast<const ContentFunctions*>(module().table()); }

// Used by the results that carry a message; forwarders that return an optional or a list have no
// place for it.
std::string unavailable() { return "the content module could not be loaded: " + module().error(); }

}  // namespace

// For sha256.cpp.
const ContentFunctions* contentFunctions() { return content(); }

bool contentModuleLoaded() { return module().loaded(); }

std::string contentModuleError() { return module().error(); }

std::unique_ptr<PdfDocument> PdfDocument::open(const std::filesystem::path& path, PdfOpenError* error) {
    if (const ContentFunctions* f = content()) return f->openPdf(path, error);
    // The error slot is optional, so it is checked before the failure is stored.
    if (error) *error = PdfOpenError::unreadable;
    return nullptr;
}

std::vector<std::string> installedOcrLanguages(const std::vector<std::string>& wanted) {
    const ContentFunctions* f = content();
    // Without the module the caller sees no installed languages rather than an error.
    return f ? f->installedOcrLanguages(wanted) : std::vector<std::string>();
}

OcrResult recognizeLines(const GrayImage& image, const std::vector<std::string>& languages,
                         std::chrono::milliseconds deadline, std::stop_token stop) {
    if (const ContentFunctions* f = content()) return f->recognizeLines(image, languages, deadline, std::move(stop));
    return OcrResult{OcrStatus::initFailed, {}, unavailable()};
}

std::optional<std::pair<int, int>> imagePixelSize(int fd) {
    const ContentFunctions* f = content();
    // An empty optional covers the missing module here and in the image and media calls below;
    // contentModuleError gives the cause.
    return f ? f->imagePixelSize(fd) : std::nullopt;
}

std::optional<GrayImage> decodeGrayImage(int fd, int maxPixel) {
    const ContentFunctions* f = content();
    return f ? f->decodeGrayImage(fd, maxPixel) : std::nullopt;
}

std::optional<CameraExif> readCameraExif(int fd) {
    const ContentFunctions* f = content();
    return f ? f->readCameraExif(fd) : std::nullopt;
}

std::optional<ImageDetails> readImageDetails(int fd) {
    const ContentFunctions* f = content();
    return f ? f->readImageDetails(fd) : std::nullopt;
}

std::optional<MediaDetails> probeMedia(const std::filesystem::path& path) {
    const ContentFunctions* f = content();
    return f ? f->probeMedia(path) : std::nullopt;
}

namespace http {

Outcome get(const Request& request, const Callbacks& callbacks) {
    if (const ContentFunctions* f = content()) return f->httpGet(request, callbacks);
    return Outcome{Result::failed, unavailable()};
}

bool isHttpUrl(const std::string& url) {
    const ContentFunctions* f = content();
    // Without the module no address counts as HTTP, and get would fail for it as well.
    return f && f->isHttpUrl(url);
}

}  // namespace http

}  // namespace platform
