// SPDX-License-Identifier: GPL-3.0-or-later
// The window's AI actions beside command-line peers, in one run:
//  - organising 120 text PDFs with the rules alone (no Ollama and no model
//    file: the tier "regex"), from the call to the last row written, against
//    `pdftotext -l 3` on each file one after another (goal: ≤ 1.0×) and
//    three at a time (goal: ≤ 1.2×); a fresh analysis cache each round;
//  - applying 10,000 accepted renames (one file task, one undo entry, the
//    folder listed anew) against Debian's `rename` doing the same renames in
//    one process (goal: ≤ 1.0×).
// Median of three rounds a side, in turns.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>

#include "aiactions/organizer.h"
#include "aiactions/renamesuggestions.h"
#include "ai/naming/analyzefile.h"
#include "ai/naming/proposal.h"
#include "benchsupport.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "fileops/filetaskcenter.h"
#include "fileops/undojournal.h"

using namespace brindlex;
namespace fs = std::filesystem;
using benchtools::Clock;

namespace {

QByteArray b(const fs::path& p) { return QByteArray::fromStdString(p.string()); }

// Waits without blocking the thread: a local event loop keeps delivering signals, timers and
// queued calls while the condition is tested on each 1 ms tick. The test first happens on a tick,
// so even a condition that already holds costs about a millisecond, and timings taken around this
// call are only that fine. There is no time limit, so callers must pass something that eventually
// becomes true.
void spin(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(1);
    loop.exec();
}

// A text PDF of five pages: a receipt-like first page, then prose.
void writePdf(const fs::path& p, int n) {
    QPdfWriter writer(QString::fromStdString(p.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(11);
    painter.setFont(font);
    const QRect area = painter.viewport().adjusted(48, 48, -48, -48);
    // The day is 10 + n % 18, so it stays between 10 and 27: two digits and a real date in May for
    // every n. For n = 119, 119 % 18 is 11 and the day is 21.
    const QString first = QStringLiteral("季度经营报告 %1\n编制日期：2024年05月%2日\n北方仓库的发货量在十月和十一月上升，"
                                         "退货降到三年来的最低水平。\n")
                              .arg(n)
                              .arg(10 + n % 18);
    const QString prose = QStringLiteral("Deliveries rose in October and November, while returns fell to their lowest "
                                         "level in three years; the night shift now handles most freight. ");
    for (int page = 0; page < 5; ++page) {
        if (page) writer.newPage();
        painter.drawText(area, Qt::TextWordWrap, (page ? QString() : first) + prose.repeated(12));
    }
}

// Gives the window one slot with one tab, starts the load and returns once the pane stops running,
// so callers can read items() straight away.
PaneState* listFolder(BrowserState& window, const fs::path& folder) {
    PaneSlot slot;
    slot.tabs.append(window.makePane(b(folder)));
    window.setPaneSlots({slot});
    PaneState* pane = window.activePane();
    pane->load(false);
    spin([pane] { return !pane->running; });
    return pane;
}

// Times one organising pass in a window built for this call. The store and the organizer's options
// are set up and the folder listed before the clock starts, so only the span from organize() to
// its end callback is counted.
double organizeOnce(const std::vector<QByteArray>& files, const fs::path& folder) {
    BrowserState window;
    ScenarioCache::Options o;
    // The default-constructed AskModel here, with the default ProposalServices and the false
    // hasModelFile below, is what keeps a model out of the measurement.
    o.compute = [](const std::string& path, const std::string& model, bool allowDownload, std::stop_token stop) {
        return analyzeFile(path, model, allowDownload, stop, AskModel{});
    };
    window.scenarioStore = std::make_shared<ScenarioCache>(o);
    OrganizeOptions options;
    options.propose = [](const QByteArray& path, const std::string& model, bool allowDownload,
                         const std::optional<ScenarioAnalysis>& analysis, std::stop_token stop) {
        return proposeName(path.toStdString(), model, allowDownload, analysis, ProposalServices{}, stop);
    };
    options.hasModelFile = [] { return false; };
    std::string tier;
    // Each event overwrites the last, so after the run this holds the extra field of the latest
    // one, which is compared with "regex" below.
    options.report = [&tier](const Telemetry::Event& e) { tier = e.payload().extra; };
    installOrganizer(window, std::move(options));
    PaneState* pane = listFolder(window, folder);
    bool ended = false;
    const auto t = Clock::now();
    window.organize(window, QList<QByteArray>(files.begin(), files.end()), false, [&] { ended = true; });
    spin([&] { return ended; });
    const double took = benchtools::ms(Clock::now() - t);
    long long proposals = 0;
    // A row counts as read when it has a non-empty reason; the comparison adds 1 or 0.
    for (const FileItem& item : pane->items()) proposals += !item.reason().isEmpty();
    // A mismatch is only printed and the time is still returned, so a message on stderr means the
    // figure measured different work from the one intended.
    if (tier != "regex" || proposals != static_cast<long long>(files.size()))
        std::fprintf(stderr, "organise: tier %s, %lld of %zu rows read\n", tier.c_str(), proposals, files.size());
    return took;
}

// The peer on every file, `width` processes at a time.
std::optional<double> pdftotextAll(const fs::path& peer, const std::vector<QByteArray>& files, int width) {
    const auto t = Clock::now();
    size_t next = 0;
    int running = 0;
    bool ok = true;
    // Runs until no file is left to start and no child is left to collect. With a width of 3 it
    // starts three, waits for whichever ends first and starts the next in its place; with a width
    // of 1 it is strictly sequential.
    while (next < files.size() || running > 0) {
        while (running < width && next < files.size()) {
            const std::string file = files[next++].toStdString();
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Only the child's streams are redirected; the extracted text is still produced
                // and written, but to /dev/null. If the exec fails, the child exits with 127,
                // which the parent counts as a failure.
                std::freopen("/dev/null", "w", stdout);
                std::freopen("/dev/null", "w", stderr);
                ::execl(peer.c_str(), "pdftotext", "-l", "3", file.c_str(), "-", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid < 0) return std::nullopt;
            ++running;
        }
        int status = 0;
        if (::wait(&status) > 0) {
            --running;
            // One failed or killed child turns this false for good. The other files still run, but
            // the round then gives no figure.
            ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    if (!ok) return std::nullopt;
    return benchtools::ms(Clock::now() - t);
}

// Clears the folder first, because the previous round left its files under their new names. Each
// file holds just its index, so the cost lies in the renames and not in the data.
void makeFiles(const fs::path& folder, int n) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 0; i < n; ++i) std::ofstream(folder / ("f-" + std::to_string(i) + ".txt")) << i;
}

double applyOnce(const fs::path& folder, const fs::path& journalFile, int n) {
    BrowserState window;
    UndoJournal journal(journalFile);
    window.undoJournal = &journal;
    PaneState* pane = listFolder(window, folder);
    // The rows are edited in a copy and handed back with setItems() before the clock starts, so
    // preparing the suggestions is not timed. For example, "f-12.txt" gets the suggestion
    // "g-f-12.txt".
    QList<FileItem> items = pane->items();
    for (FileItem& item : items) {
        item.setSuggestion(QStringLiteral("g-") + item.name);
        item.accept = true;
    }
    pane->setItems(std::move(items));
    RenameSuggestions actions;
    const auto t = Clock::now();
    actions.applyAcceptedRenames(window);
    // Done once the task ended and the folder was listed anew with the new names.
    spin([&] {
        // An idle window is not enough: the pane may still show the old rows before the new
        // listing arrives, so the row count and the new prefix are tested too. The size comparison
        // comes first and n must be above zero, as front() needs a non-empty list.
        if (window.applying() || !FileTaskCenter::shared().tasks().isEmpty() || pane->running) return false;
        const QList<FileItem>& now = pane->items();
        return now.size() == n && now.front().name.startsWith(QLatin1String("g-"));
    });
    const double took = benchtools::ms(Clock::now() - t);
    // The whole batch should be one undo entry, so the top entry must hold all n pairs.
    const auto top = journal.peekUndoable();
    if (!top || top->pairs.size() != static_cast<size_t>(n))
        std::fprintf(stderr, "apply: the undo entry holds %zu pairs\n", top ? top->pairs.size() : size_t(0));
    return took;
}

std::optional<double> renameAll(const fs::path& peer, const fs::path& folder, int n) {
    // The pattern is tied to the last slash and the end of the path, so folder names stay as they
    // are: "/x/renames/f-12.txt" becomes "/x/renames/g-f-12.txt", the same name our side gives.
    std::vector<std::string> argv{peer.string(), "s/\\/f-([0-9]+\\.txt)$/\\/g-f-$1/"};
    for (int i = 0; i < n; ++i) argv.push_back((folder / ("f-" + std::to_string(i) + ".txt")).string());
    return benchtools::timeRun(argv);
}

}  // namespace

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    // Must be set before the application object is built, since Qt picks its platform plugin
    // there; this one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path root = scratch.root();

    // 1. Organising 120 PDFs.
    const fs::path pdfs = root / "pdfs";
    fs::create_directories(pdfs);
    std::vector<QByteArray> files;
    for (int i = 0; i < 120; ++i) {
        const fs::path p = pdfs / ("scan-" + std::to_string(i) + ".pdf");
        writePdf(p, i);
        files.push_back(b(p));
    }
    if (auto peer = benchtools::onPath("pdftotext")) {
        std::vector<double> ours, one, three;
        organizeOnce(files, pdfs);  // warm-up: the page cache, fonts, pools
        for (int round = 0; round < 3; ++round) {
            ours.push_back(organizeOnce(files, pdfs));
            // A failed round adds no sample. If every round fails, the list stays empty and the
            // report gets no peer value.
            if (auto t = pdftotextAll(*peer, files, 1)) one.push_back(*t);
            if (auto t = pdftotextAll(*peer, files, 3)) three.push_back(*t);
        }
        const double us = benchtools::median(ours);
        std::printf("organise 120 PDFs: %s ms\n", benchtools::fixed(us).c_str());
        benchtools::reportRatio("organise 120 PDFs, pdftotext -l 3 one after another", us,
                                one.empty() ? std::nullopt : std::optional(benchtools::median(one)), "pdftotext", 1.0);
        benchtools::reportRatio("organise 120 PDFs, pdftotext -l 3 three at once", us,
                                three.empty() ? std::nullopt : std::optional(benchtools::median(three)), "pdftotext",
                                1.2);
    } else {
        std::printf("organise 120 PDFs: pdftotext is not installed\n");
    }

    // 2. Applying 10,000 accepted renames.
    constexpr int kRenames = 10000;
    const fs::path folder = root / "renames";
    auto peer = benchtools::onPath("rename");
    // Some systems install the same tool under this name.
    if (!peer) peer = benchtools::onPath("file-rename");
    std::vector<double> ours, theirs;
    for (int round = 0; round < 3; ++round) {
        // Rebuilt before each side's turn, since either side leaves no "f-" names behind. The sync
        // then writes out the new files first, so that this work does not fall into the timed
        // part.
        makeFiles(folder, kRenames);
        ::sync();
        // A journal file for each round keeps the entries of earlier rounds out of this one.
        ours.push_back(applyOnce(folder, root / ("journal-" + std::to_string(round) + ".jsonl"), kRenames));
        if (peer) {
            makeFiles(folder, kRenames);
            ::sync();
            if (auto t = renameAll(*peer, folder, kRenames)) theirs.push_back(*t);
            // Other programs called rename take different arguments, so the first file's new name
            // is looked up to see that the expression was applied.
            if (!fs::exists(folder / "g-f-0.txt")) std::fprintf(stderr, "rename: the peer renamed nothing\n");
        }
    }
    std::printf("apply 10,000 renames: %s ms\n", benchtools::fixed(benchtools::median(ours)).c_str());
    benchtools::reportRatio("apply 10,000 renames, rename in one process", benchtools::median(ours),
                            theirs.empty() ? std::nullopt : std::optional(benchtools::median(theirs)), "rename", 1.0);
    return 0;
}
