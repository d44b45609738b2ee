// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture of the window tests (support.h).
#include "support.h"

#include <fstream>
#include <sstream>

#include <QTest>

#include "fileops/filetaskcenter.h"

namespace fwtest {

// Tests run on the main thread, so waitUntil keeps the event loop turning in 10 ms steps and tests
// the predicate once more at the end. SetUp builds the folder, the journal and the window that the
// other helpers use, and wraps the lister to count calls. A test then puts files, shows their
// folder, starts an action and waits for it; TearDown lets the tasks end before the window goes.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs && !pred(); waited += 10) QTest::qWait(10);
    return pred();
}

void WindowTest::SetUp() {
    ASSERT_TRUE(tmp.isValid());
    // Links in the temporary path are resolved, so at() yields canonical paths.
    dir = std::filesystem::canonical(tmp.path().toStdString());
    // A copy, so the counting lister does not replace the one in the standard services.
    auto services = std::make_shared<ListingServices>(*ListingServices::standard());
    auto inner = services->lister;
    auto counts = listed;
    auto lock = listedLock;
    // The counter and its lock are captured as shared pointers, which keeps them alive for a
    // listing that outlasts the fixture.
    services->lister = [inner, counts, lock](const QByteArray& folder, bool hidden, const std::function<bool()>& cancelled) {
        {
            // Held for the count alone; the listing itself runs unlocked.
            std::lock_guard<std::mutex> g(*lock);
            ++(*counts)[folder];
        }
        return inner(folder, hidden, cancelled);
    };
    journal = std::make_unique<UndoJournal>(dir / "base" / "undo-journal.jsonl");
    window = std::make_unique<BrowserState>(services);
    window->undoJournal = journal.get();
}

void WindowTest::TearDown() {
    waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); });
    window.reset();
    QTest::qWait(5);
}

void WindowTest::put(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel) << text;
}

std::string WindowTest::read(const std::string& rel) const {
    std::ifstream in(dir / rel);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

PaneState* WindowTest::show(const std::string& rel) {
    std::filesystem::create_directories(dir / rel);
    PaneSlot slot;
    slot.tabs.append(window->makePane(at(rel)));
    // The window is left with a single slot holding this one tab.
    window->setPaneSlots({slot});
    PaneState* pane = window->activePane();
    pane->load(false);
    EXPECT_TRUE(waitUntil([pane] { return !pane->running; }));
    return pane;
}

void WindowTest::select(PaneState* pane, const std::vector<std::string>& rels) {
    QSet<QByteArray> urls;
    for (const auto& r : rels) urls.insert(at(r));
    pane->select(urls);
}

int WindowTest::listings(const QByteArray& folder) const {
    std::lock_guard<std::mutex> g(*listedLock);
    auto it = listed->find(folder);
    // A folder never listed gives 0 and adds no entry.
    return it == listed->end() ? 0 : it->second;
}

bool WindowTest::waitForTasks() {
    QTest::qWait(30);  // the transfer starts on the next turn of the loop
    return waitUntil([this] { return FileTaskCenter::shared().tasks().isEmpty() && !window->status().isEmpty(); });
}

bool WindowTest::waitForIdle() {
    QTest::qWait(20);
    return waitUntil([] { return FileTaskCenter::shared().tasks().isEmpty(); });
}

}  // namespace fwtest
