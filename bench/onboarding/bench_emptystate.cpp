// SPDX-License-Identifier: GPL-3.0-or-later
// bench_emptystate [--runs N]: two rows of the pane's empty state.
//  - first paint: an EmptyStateView made, laid out and drawn into an image,
//    against a floor widget holding the same kinds of widgets and the same
//    texts (goal <= 1.5x);
//  - the sample demo: from the try-sample button to the rows, against
//    writing the documents and awaiting the same four analyses directly
//    through the analysis pipeline, on the same tiny model (goal <= 1.1x).
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

#include "ai/cache/scenariocache.h"
#include "ai/localllm.h"
#include "ai/naming/analyzefile.h"
#include "ai/naming/namingservice.h"
#include "benchsupport.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "onboarding/emptystate/widgets/emptystateview.h"
#include "onboarding/samples/sampledocuments.h"
#include "onboarding/samples/samplefolder.h"
#include "platform/defaults.h"
#include "testmodels.h"

using namespace brindlex;
using namespace benchtools;
namespace fs = std::filesystem;

namespace {

// Tests done() before it looks at the clock, so a condition that already holds returns true
// without running any event. The limit is checked only between passes, so a slow event handler can
// overrun it.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        // Without a flag to wait for more events, this returns as soon as the queue is empty, so
        // the loop polls instead of sleeping, and a change is noticed soon after it happens.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double paint(QWidget& w) {
    const auto start = Clock::now();
    w.resize(600, 500);
    // The first-paint loop never shows its widgets, so the style and the layout are asked for
    // here, inside the measured time.
    w.ensurePolished();
    if (w.layout()) w.layout()->activate();
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    w.render(&image);
    return ms(Clock::now() - start);
}

// The same kinds of widgets and texts as the intro, without its behaviour.
QWidget* floorWidget() {
    // Made without a parent, so the caller owns it; everything below hangs from it and is deleted
    // with it.
    auto* w = new QWidget;
    auto* outer = new QVBoxLayout(w);
    auto* scroll = new QScrollArea(w);
    // Lets the inner widget follow the viewport's width, which is what the word-wrapped labels
    // break against.
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(28, 28, 28, 28);
    col->setSpacing(14);
    const auto icon = [](const char* name, QWidget* parent, int size) {
        auto* l = new QLabel(parent);
        l->setPixmap(QIcon::fromTheme(QString::fromLatin1(name)).pixmap(size, size));
        return l;
    };
    col->addWidget(icon("tools-wizard", inner, 38));
    bool first = true;
    for (const char* key : {"把杂乱的文件拖进来", "Brindlex 读文件内容，起个一眼看懂的名字"}) {
        auto* l = new QLabel(Lq(key), inner);
        l->setWordWrap(true);
        QFont f = l->font();
        f.setBold(first);
        // Only the first text is a heading: at a base of 10 points it becomes 13 and bold, while
        // the second stays at 10.
        f.setPointSizeF(f.pointSizeF() * (first ? 1.3 : 1.0));
        l->setFont(f);
        first = false;
        col->addWidget(l);
    }
    auto* chips = new QHBoxLayout;
    const std::pair<const char*, const char*> chipTexts[] = {
        {"changes-prevent", "纯本地不上云"}, {"edit-delete", "永不删除"}, {"edit-undo", "每步可撤销"}};
    for (const auto& [name, key] : chipTexts) {
        auto* f = new QFrame(inner);
        auto* r = new QHBoxLayout(f);
        r->addWidget(icon(name, f, 11));
        r->addWidget(new QLabel(Lq(key), f));
        chips->addWidget(f);
    }
    col->addLayout(chips);
    auto* zone = new QFrame(inner);
    zone->setFixedHeight(120);
    zone->setFrameShape(QFrame::Box);
    col->addWidget(zone);
    col->addWidget(new QPushButton(QIcon::fromTheme(QStringLiteral("starred")), Lq("没有顺手的文件？试试示例"), inner));
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    Scratch scratch(argc, argv);
    QApplication app(argc, argv);
    const int runs = static_cast<int>(argValue(argc, argv, "--runs", 15));
    fs::create_directories(scratch.root() / "run");
    // The XDG runtime directory must be accessible to its owner alone, so the mode is narrowed
    // before the variable points to it.
    fs::permissions(scratch.root() / "run", fs::perms::owner_all);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((scratch.root() / "run").string()));
    fs::create_directories(scratch.root() / "empty");
    const QByteArray empty = QByteArray::fromStdString((scratch.root() / "empty").string());

    BrowserState window;
    PaneState* pane = window.activePane();
    pane->navigate(empty);
    // Events have to run for the phase to be seen changing, so this pumps them for up to five
    // seconds before any view is built on the pane.
    waitFor([&] { return pane->phase().kind == LoadPhase::Kind::loaded; }, 5000);

    // First paint.
    std::vector<double> ours, floor;
    // Round 0 runs both sides but is not kept, so first-use costs such as loading fonts and icons
    // stay out of the medians: 15 runs make 16 rounds and 15 samples.
    for (int i = 0; i <= runs; ++i) {
        {
            // Starts before the constructor and is read before the scope closes, so building the
            // view counts and destroying it does not.
            const auto start = Clock::now();
            EmptyStateView v(window, *pane, nullptr);
            paint(v);
            const double drawn = ms(Clock::now() - start);
            if (i) ours.push_back(drawn);
        }
        {
            const auto start = Clock::now();
            std::unique_ptr<QWidget> f(floorWidget());
            paint(*f);
            const double drawn = ms(Clock::now() - start);
            if (i) floor.push_back(drawn);
        }
    }
    reportRatio("empty state, first paint", median(ours), median(floor), "floor widget", 1.5);

    // The sample demo on the tiny model (the shared runtime, loaded once first).
    fs::create_directories(LocalLLM::modelsFolder());
    // Has to be in place under the default name before the warm-up; the same path is removed at
    // the end.
    fs::copy_file(testmodels::abThenEnd(), LocalLLM::modelsFolder() / LocalLLM::defaultModelFileName,
                  fs::copy_options::overwrite_existing);
    platform::Defaults::standard().setText("ollamaEndpoint", "http://127.0.0.1:9");
    LocalLLM::shared().warmUp();
    // Both sides of the demo row call this one function, so their ratio shows what the view and
    // the store add around equal analyses.
    const auto compute = [](const std::string& path, const std::string& model, bool allowDownload,
                            std::stop_token stop) {
        const NamingService service;
        // Holds the service by reference, so it is valid only during this call.
        const AskModel ask = [&](const std::string& q, const std::string& c, const std::string& m, std::stop_token st) {
            return service.askModel(q, c, m, st);
        };
        return analyzeFile(path, model, allowDownload, stop, ask);
    };
    std::vector<double> demo, direct;
    // A third of the runs but at least three: 15 gives 5, and 6 gives 3 rather than 2. One more
    // round is run and dropped, as above.
    const int demoRuns = std::max(3, runs / 3);
    for (int i = 0; i <= demoRuns; ++i) {
        ScenarioCache::Options o;
        o.compute = compute;
        // Replaced before the view is made, so results held by the previous round's store object
        // cannot answer for this one.
        window.scenarioStore = std::make_shared<ScenarioCache>(o);
        EmptyStateView v(window, *pane, nullptr);
        v.show();
        // Unlike the first-paint row, the clock starts after the view is built and shown.
        const auto start = Clock::now();
        v.trySample();
        // The view must already report working when trySample() returns, or this wait would end at
        // its first check.
        if (!waitFor([&] { return !v.working(); }, 120000)) {
            std::puts("the sample demo did not end");
            return 1;
        }
        const double took = ms(Clock::now() - start);
        const auto begin = Clock::now();
        const SampleFolder made = makeSampleFolder();
        // The analyses run one after another on this thread, with no download allowed and an empty
        // stop token, which can never request a stop.
        for (const QByteArray& p : writeSampleDocuments(made.folder))
            (void)compute(p.toStdString(), "qwen2.5:7b", false, {});
        const double floorTook = ms(Clock::now() - begin);
        if (i) {
            demo.push_back(took);
            direct.push_back(floorTook);
        }
    }
    reportRatio("sample demo, button to rows", median(demo), median(direct), "four analyses awaited directly", 1.1);
    fs::remove(LocalLLM::modelsFolder() / LocalLLM::defaultModelFileName);
    return 0;
}
