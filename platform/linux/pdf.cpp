// SPDX-License-Identifier: GPL-3.0-or-later
// PdfDocument over poppler-cpp 22.12 (see platform/pdf.h), in the content
// module (contentfunctions.h). unlock() of
// poppler-cpp reports true while the document stays locked, so the lock is
// read again with is_locked() after it. renderGrayBounded forks: the child
// renders and writes a header (width, height, bytes per line, dpi) and the
// pixels to a pipe, then leaves with _exit.
#include "platform/pdf.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <mutex>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "contentfunctions.h"

namespace platform {

namespace {

void quietErrors(const std::string&, void*) {}

// A document of no pages, held for the life of the process: poppler builds
// its global parameters when the first open document appears and drops them
// with the last one, and building them costs far more than reading a small
// document (about 0.75 ms against 30 us). Without a document kept open, a
// walk through a folder of PDFs would build them again for each file.
constexpr char kKeptDocument[] =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

void installQuietErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        poppler::set_debug_error_function(quietErrors, nullptr);
        // Never deleted; it reads from the constant above.
        static poppler::document* const kept =
            poppler::document::load_from_raw_data(kKeptDocument, int(sizeof kKeptDocument - 1));
        (void)kept;
    });
}

std::string utf8(const poppler::ustring& s) {
    if (s.empty()) return {};
    const poppler::byte_array bytes = s.to_utf8();
    return std::string(bytes.data(), bytes.size());
}

}  // namespace

class PopplerDocument final : public PdfDocument {
public:
    explicit PopplerDocument(poppler::document* doc) : doc_(doc) {}
    ~PopplerDocument() override { delete doc_; }

    int pageCount() const override;
    std::string info(const std::string& key) const override;
    std::string pageText(int index) const override;
    std::optional<std::pair<double, double>> pageSize(int index) const override;
    std::optional<GrayImage> renderGray(int index, double scale) const override;
    std::optional<GrayImage> renderGrayBounded(int index, double scale, std::chrono::milliseconds deadline,
                                               std::stop_token stop) const override;

private:
    poppler::document* doc_;
};

std::unique_ptr<PdfDocument> openPopplerDocument(const std::filesystem::path& path, PdfOpenError* error) {
    installQuietErrors();
    if (error) *error = PdfOpenError::none;
    poppler::document* doc = poppler::document::load_from_file(path.string());
    if (!doc) {
        if (error) *error = PdfOpenError::unreadable;
        return nullptr;
    }
    if (doc->is_locked()) {
        doc->unlock("", "");
        if (doc->is_locked()) {
            delete doc;
            if (error) *error = PdfOpenError::locked;
            return nullptr;
        }
    }
    return std::make_unique<PopplerDocument>(doc);
}

int PopplerDocument::pageCount() const { return doc_->pages(); }

std::string PopplerDocument::info(const std::string& key) const { return utf8(doc_->info_key(key)); }

std::string PopplerDocument::pageText(int index) const {
    if (index < 0 || index >= doc_->pages()) return {};
    std::unique_ptr<poppler::page> page(doc_->create_page(index));
    if (!page) return {};
    std::string text = utf8(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
    // poppler ends every page with a form feed; it is no part of the page's text.
    if (!text.empty() && text.back() == '\f') text.pop_back();
    return withIdeographsForRadicals(text);
}

std::optional<std::pair<double, double>> PopplerDocument::pageSize(int index) const {
    if (index < 0 || index >= doc_->pages()) return std::nullopt;
    std::unique_ptr<poppler::page> page(doc_->create_page(index));
    if (!page) return std::nullopt;
    const poppler::rectf box = page->page_rect(poppler::media_box);
    return std::make_pair(box.width(), box.height());
}

std::optional<GrayImage> PopplerDocument::renderGray(int index, double scale) const {
    if (index < 0 || index >= doc_->pages()) return std::nullopt;
    std::unique_ptr<poppler::page> page(doc_->create_page(index));
    if (!page) return std::nullopt;
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_gray8);
    const double dpi = 72.0 * scale;
    poppler::image img = renderer.render_page(page.get(), dpi, dpi);
    if (!img.is_valid() || img.width() <= 0 || img.height() <= 0) return std::nullopt;
    GrayImage out;
    out.width = img.width();
    out.height = img.height();
    out.bytesPerLine = img.bytes_per_row();
    out.dpi = static_cast<int>(dpi + 0.5);
    const char* data = img.const_data();
    out.pixels.assign(reinterpret_cast<const std::uint8_t*>(data),
                      reinterpret_cast<const std::uint8_t*>(data) + static_cast<std::size_t>(out.bytesPerLine) * out.height);
    return out;
}

namespace {

// One end of the pipe, closed when it goes.
class PipeEnd {
public:
    explicit PipeEnd(int fd) : fd_(fd) {}
    ~PipeEnd() { close(); }
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

bool writeAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

std::optional<GrayImage> PopplerDocument::renderGrayBounded(int index, double scale,
                                                            std::chrono::milliseconds deadline,
                                                            std::stop_token stop) const {
    if (index < 0 || index >= doc_->pages() || stop.stop_requested()) return std::nullopt;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    PipeEnd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    // No handler of ours may run in the child.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        readEnd.close();
        // poppler's allocator reports a bogus size on standard error itself.
        if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 2);
        const auto img = renderGray(index, scale);
        if (!img) ::_exit(1);
        const std::int32_t header[4] = {img->width, img->height, img->bytesPerLine, img->dpi};
        const bool sent = writeAll(writeEnd.get(), header, sizeof header) &&
                          writeAll(writeEnd.get(), img->pixels.data(), img->pixels.size());
        ::_exit(sent ? 0 : 1);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (child < 0) return std::nullopt;
    writeEnd.close();

    using Clock = std::chrono::steady_clock;
    const auto ends = Clock::now() + deadline;
    std::string received;
    bool complete = false;  // the child closed the pipe
    while (!complete) {
        if (stop.stop_requested() || Clock::now() >= ends) break;
        pollfd fd{readEnd.get(), POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
        if (n > 0) received.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) complete = true;
    }
    if (!complete) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::int32_t header[4];
    if (received.size() < sizeof header) return std::nullopt;
    std::memcpy(header, received.data(), sizeof header);
    GrayImage out;
    out.width = header[0];
    out.height = header[1];
    out.bytesPerLine = header[2];
    out.dpi = header[3];
    if (out.width <= 0 || out.height <= 0 || out.bytesPerLine < out.width) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(out.bytesPerLine) * static_cast<std::size_t>(out.height);
    if (received.size() != sizeof header + size) return std::nullopt;
    out.pixels.assign(reinterpret_cast<const std::uint8_t*>(received.data()) + sizeof header,
                      reinterpret_cast<const std::uint8_t*>(received.data()) + received.size());
    return out;
}

}  // namespace platform
