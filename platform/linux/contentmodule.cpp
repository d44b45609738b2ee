// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the content module (platform/contentmodule.h): the
// module is opened once, on the first call that needs it, and each facility
// forwards through its table (contentfunctions.h).
#include "platform/contentmodule.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <system_error>
#include <unistd.h>

#include "contentfunctions.h"
#include "platform/syslog.h"

namespace platform {

namespace {

std::atomic<bool> gLoaded{false};

std::string& lastError() {
    static std::string error;
    return error;
}

std::filesystem::path programFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

const ContentFunctions* openModule() {
    std::string tried;
    const void* table = openProgramModule(kContentModuleName, kContentEntryName, kContentAbi, &tried);
    if (table) {
        gLoaded = true;
        return static_cast<const ContentFunctions*>(table);
    }
    lastError() = tried;
    const std::string line = "brindlex: the content module " + std::string(kContentModuleName) +
                             " could not be loaded, so PDFs, scans, image details, media details and downloads are "
                             "unavailable (" + tried + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
    logNotice(line);
    return nullptr;
}

// The table, or nullptr when the module cannot be opened (tried once).
const ContentFunctions* content() {
    static const ContentFunctions* table = openModule();
    return table;
}

std::string unavailable() { return "the content module could not be loaded: " + lastError(); }

}  // namespace

std::vector<std::filesystem::path> moduleCandidates(const std::filesystem::path& programFolder, const char* fileName) {
    return {programFolder / fileName, (programFolder / BRINDLEX_CONTENT_MODULE_DIR / fileName).lexically_normal()};
}

const void* openProgramModule(const char* fileName, const char* entryName, const char* abi, std::string* error) {
    std::string tried;
    for (const std::filesystem::path& candidate : moduleCandidates(programFolder(), fileName)) {
        if (!tried.empty()) tried += "; ";
        tried += candidate.string() + ": ";
        if (::access(candidate.c_str(), F_OK) != 0) {
            tried += "missing";
            continue;
        }
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            tried += why ? why : "cannot be opened";
            continue;
        }
        // Every table starts with the abi tag of its build.
        using Entry = const void* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
        const auto* table = static_cast<const char* const*>(entry ? entry() : nullptr);
        if (!table) {
            tried += std::string("has no ") + entryName;
        } else if (std::string(*table) != abi) {
            tried += std::string("is of another build (") + *table + ", this program is " + abi + ")";
        } else {
            return table;
        }
        ::dlclose(handle);
    }
    if (error) *error = tried;
    return nullptr;
}

bool contentModuleLoaded() { return gLoaded; }

std::string contentModuleError() { return gLoaded ? std::string() : lastError(); }

std::unique_ptr<PdfDocument> PdfDocument::open(const std::filesystem::path& path, PdfOpenError* error) {
    if (const ContentFunctions* f = content()) return f->openPdf(path, error);
    if (error) *error = PdfOpenError::unreadable;
    return nullptr;
}

std::vector<std::string> installedOcrLanguages(const std::vector<std::string>& wanted) {
    const ContentFunctions* f = content();
    return f ? f->installedOcrLanguages(wanted) : std::vector<std::string>();
}

OcrResult recognizeLines(const GrayImage& image, const std::vector<std::string>& languages,
                         std::chrono::milliseconds deadline, std::stop_token stop) {
    if (const ContentFunctions* f = content()) return f->recognizeLines(image, languages, deadline, std::move(stop));
    return OcrResult{OcrStatus::initFailed, {}, unavailable()};
}

std::optional<std::pair<int, int>> imagePixelSize(int fd) {
    const ContentFunctions* f = content();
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
    return f && f->isHttpUrl(url);
}

}  // namespace http

}  // namespace platform
