// SPDX-License-Identifier: GPL-3.0-or-later
// recognizeLines over tesseract's TessBaseAPI (see platform/ocr.h): Init with
// OEM_LSTM_ONLY and "a+b" languages, SetImage on the grey buffer, Recognize
// with an ETEXT_DESC that carries the deadline and a cancel callback, then
// the lines at RIL_TEXTLINE. The page stays one block (the API's page
// segmentation, not the command line's PSM_AUTO): the layout pass runs
// before the monitor is first asked, so neither the deadline nor the stop
// token can end it, and the automatic page layout (columns, tables) would
// make that unbounded part longer. For the same reason a page too busy to
// lay out in reasonable time (noise, halftone dots: the layout pass takes
// minutes on them) is refused before tesseract sees it, by the share of
// neighbouring pixels that differ once the page is made black and white.
#include "platform/ocr.h"

#include <cstdlib>
#include <memory>

#include <sys/stat.h>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace platform {

namespace {

std::string tessdataDir() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
    for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                            "/usr/share/tessdata"}) {
        struct stat st {};
        if (::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    }
    return {};
}

struct ThreadEngine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    std::string languages;  // what api was initialised with
};

ThreadEngine& threadEngine() {
    thread_local ThreadEngine engine;
    return engine;
}

bool cancelCallback(void* stop, int) { return static_cast<std::stop_token*>(stop)->stop_requested(); }

std::string trimmedLine(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && s[start] == ' ') ++start;
    return s.substr(start);
}

// The share of horizontally neighbouring pixel pairs, on every other row,
// of which one is dark and one light. Printed text stays well below a
// tenth; noise and halftone dots come near a half.
double edgeDensity(const GrayImage& image) {
    std::size_t pairs = 0, edges = 0;
    for (int y = 0; y < image.height; y += 2) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerLine;
        for (int x = 1; x < image.width; ++x) edges += (row[x] < 128) != (row[x - 1] < 128);
        pairs += static_cast<std::size_t>(image.width - 1);
    }
    return pairs ? static_cast<double>(edges) / static_cast<double>(pairs) : 0.0;
}

constexpr double kMaxEdgeDensity = 0.3;

}  // namespace

std::vector<std::string> installedOcrLanguages(const std::vector<std::string>& wanted) {
    const std::string dir = tessdataDir();
    std::vector<std::string> out;
    if (dir.empty()) return out;
    for (const auto& lang : wanted) {
        struct stat st {};
        const std::string file = dir + "/" + lang + ".traineddata";
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(lang);
    }
    return out;
}

OcrResult recognizeLines(const GrayImage& image, const std::vector<std::string>& languages,
                         std::chrono::milliseconds deadline, std::stop_token stop) {
    OcrResult result;
    if (stop.stop_requested()) {
        result.status = OcrStatus::cancelled;
        return result;
    }
    std::string joined;
    for (const auto& l : languages) joined += (joined.empty() ? "" : "+") + l;
    if (joined.empty()) {
        result.status = OcrStatus::initFailed;
        result.message = "no recognition language installed";
        return result;
    }
    if (image.empty() || image.bytesPerLine < image.width ||
        image.pixels.size() < static_cast<std::size_t>(image.bytesPerLine) * static_cast<std::size_t>(image.height)) {
        result.status = OcrStatus::failed;
        result.message = "empty or malformed image";
        return result;
    }

    if (edgeDensity(image) > kMaxEdgeDensity) {
        result.status = OcrStatus::failed;
        result.message = "the image is too busy to lay out (noise or halftone)";
        return result;
    }

    ThreadEngine& engine = threadEngine();
    if (!engine.api || engine.languages != joined) {
        engine.api.reset();
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        api->SetVariable("debug_file", "/dev/null");
        if (api->Init(nullptr, joined.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
            result.status = OcrStatus::initFailed;
            result.message = "tesseract could not load the language data " + joined;
            return result;
        }
        api->SetVariable("debug_file", "/dev/null");
        api->SetVariable("preserve_interword_spaces", "1");
        engine.api = std::move(api);
        engine.languages = joined;
    }
    tesseract::TessBaseAPI& api = *engine.api;
    api.SetImage(image.pixels.data(), image.width, image.height, 1, image.bytesPerLine);
    if (image.dpi > 0) api.SetSourceResolution(image.dpi);

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = cancelCallback;
    monitor.cancel_this = &stop;
    monitor.set_deadline_msecs(static_cast<int32_t>(std::max<long long>(1, deadline.count())));
    // tesseract's parallel loops would start a thread per core for each
    // line and win little wall time for a lot of CPU: one team of one
    // thread, so that they run on this thread alone. The limit holds for
    // this call only; the model runtime's OpenMP regions keep their threads.
    int rc = 0;
#pragma omp teams num_teams(1) thread_limit(1)
    rc = api.Recognize(&monitor);
    if (stop.stop_requested()) {
        api.Clear();
        result.status = OcrStatus::cancelled;
        return result;
    }
    if (monitor.deadline_exceeded()) {
        api.Clear();
        result.status = OcrStatus::timedOut;
        return result;
    }
    if (rc != 0) {
        api.Clear();
        result.status = OcrStatus::failed;
        result.message = "tesseract recognition failed";
        return result;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            std::string line = trimmedLine(text.get());
            if (!line.empty()) result.lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return result;
}

}  // namespace platform
