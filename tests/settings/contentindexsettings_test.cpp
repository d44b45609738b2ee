// SPDX-License-Identifier: GPL-3.0-or-later
// The General page's content index section over a real index on a private
// folder: off it shows the switch and its caption while the clear button
// stays usable; the percentage drops its fraction (0.999 reads 99) and a
// running pass disables "重建" and the clear button but not the folder
// rows; a confirmed clear reads 0 with the switch still on and starts
// nothing; folders added and removed through the index; the index's
// failure in orange; the section's place on the page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "browser/store.h"
#include "index/contentindex.h"
#include "platform/defaults.h"
#include "settings/contentindexsection.h"
#include "settings/widgets/contentindexview.h"
#include "settings/widgets/generalview.h"
#include "waiting.h"

using namespace brindlex;
using testsupport::waitUntil;
namespace fs = std::filesystem;

namespace {

// Holds the extraction of the file numbered `holdAt` (from 1) until opened.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    void close() {
        std::lock_guard lock(m);
        open = false;
    }
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
    void wait(std::stop_token stop) {
        std::unique_lock lock(m);
        while (!open && !stop.stop_requested()) cv.wait_for(lock, std::chrono::milliseconds(10));
    }
};

class ContentIndexSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root);
        index = std::make_unique<ContentIndex>(defaults, dir() / "db" / "content-index.sqlite",
                                               QList<QByteArray>{QByteArray::fromStdString(root.native())});
        PipelineHooks hooks;
        hooks.extract = [this](const std::string& path, std::stop_token stop) {
            if (++extracted == holdAt) gate.wait(stop);
            std::ifstream in(path);
            return ExtractionResult{std::string(std::istreambuf_iterator<char>(in), {}), "text"};
        };
        // Each step a second later: every step is reported.
        hooks.now = [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(++ticks)); };
        index->setPipelineHooksForTesting(hooks);
        section = std::make_unique<ContentIndexSection>(*index);
        view = std::make_unique<ContentIndexSettings>(*section);
        view->show();
        ContentIndexSettings::folderChooser() = [this](QWidget*) { return chosen; };
        GeneralSettings::confirm() = [this](QWidget*, const QString& title, const QString&, const QString& action) {
            asked << title + " / " + action;
            return confirmAnswer;
        };
    }
    void TearDown() override {
        gate.release();
        view.reset();
        section.reset();
        index->stop();
        ASSERT_TRUE(waitUntil([&] { return !index->passRunningForTesting(); }, 5000));
        index.reset();
        // A folder name that is not UTF-8 is beyond QTemporaryDir.
        std::error_code ec;
        fs::remove_all(dir(), ec);
    }
    fs::path dir() const { return fs::path(tmp.path().toStdString()); }
    void files(int n) {
        for (int i = 0; i < n; ++i) std::ofstream(root / ("note" + std::to_string(i) + ".txt")) << "text " << i;
    }
    template <class W>
    W* child(const char* name) const {
        return view->findChild<W*>(QString::fromLatin1(name));
    }
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(view.get()); }
    QString status() const { return child<QLabel>("contentIndexStatus")->text(); }
    // The rows shown (one taken away is hidden at once, deleted later).
    QList<QWidget*> rows() const {
        QList<QWidget*> out;
        for (QWidget* w : view->findChildren<QWidget*>(QStringLiteral("contentIndexFolder")))
            if (w->isVisibleTo(view.get())) out << w;
        return out;
    }
    bool enabledButton(const char* name) const { return child<QPushButton>(name)->isEnabled(); }
    void turnOn() { child<QCheckBox>("contentIndexEnabled")->click(); }

    QTemporaryDir tmp;
    fs::path root = dir() / "Notes";
    platform::Defaults defaults{dir() / "defaults.json"};
    std::unique_ptr<ContentIndex> index;
    std::unique_ptr<ContentIndexSection> section;
    std::unique_ptr<ContentIndexSettings> view;
    Gate gate;
    std::atomic<int> extracted{0};
    std::atomic<int> holdAt{-1};
    std::atomic<long> ticks{0};
    std::optional<QByteArray> chosen;
    bool confirmAnswer = true;
    QStringList asked;
};

TEST(ContentIndexPercent, DropsTheFraction) {
    const struct {
        double progress;
        int percent;
    } cases[] = {{0, 0}, {0.004, 0}, {0.5, 50}, {0.996, 99}, {0.999, 99}, {1.0, 100}, {-0.2, 0}, {1.5, 100}};
    for (const auto& c : cases) EXPECT_EQ(ContentIndexSection::percent(c.progress), c.percent) << c.progress;
}

TEST_F(ContentIndexSettingsTest, OffShowsTheSwitchOnlyAndTheClearButtonStaysUsable) {
    EXPECT_FALSE(child<QCheckBox>("contentIndexEnabled")->isChecked());
    EXPECT_FALSE(shown("contentIndexDetails"));
    EXPECT_TRUE(shown("contentIndexClear"));
    EXPECT_TRUE(enabledButton("contentIndexClear"));

    files(3);
    turnOn();
    EXPECT_TRUE(index->enabled());
    EXPECT_EQ(defaults.boolean("contentIndexEnabled"), std::optional<bool>(true));
    EXPECT_TRUE(shown("contentIndexDetails"));
    ASSERT_TRUE(waitUntil([&] { return status() == "已索引 3 个文件"; }, 10000)) << status().toStdString();
    ASSERT_EQ(rows().size(), 1);
    QStringList names;
    for (QLabel* l : rows()[0]->findChildren<QLabel*>())
        if (!l->text().isEmpty()) names << l->text() + "|" + l->toolTip();
    EXPECT_EQ(names, QStringList{"Notes|" + QString::fromStdString(root.native())});

    // Off again: the folders are kept and come back unchanged.
    child<QCheckBox>("contentIndexEnabled")->click();
    EXPECT_FALSE(index->enabled());
    EXPECT_FALSE(shown("contentIndexDetails"));
    EXPECT_EQ(index->roots().size(), 1);
    turnOn();
    EXPECT_EQ(rows().size(), 1);
}

TEST_F(ContentIndexSettingsTest, ARunningPassShowsItsPercentAndWaitsForRebuildAndClear) {
    // 999 of 1000 files done: 0.999 reads 99, never 100 before the end.
    files(1000);
    holdAt = 1000;
    gate.close();
    turnOn();
    // The pass stops at the 1000th file; its reports reach the page in turn
    // (0.99 already reads 99), so the wait is for the last of them.
    ASSERT_TRUE(waitUntil([&] { return index->progress() == 0.999; }, 30000)) << index->progress();
    EXPECT_EQ(status(), "正在建立索引… 99%");
    EXPECT_TRUE(shown("contentIndexProgress"));
    EXPECT_EQ(child<QProgressBar>("contentIndexProgress")->value(), 999);
    EXPECT_FALSE(enabledButton("contentIndexRebuild"));
    EXPECT_FALSE(enabledButton("contentIndexClear"));
    EXPECT_TRUE(enabledButton("contentIndexAdd"));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_TRUE(rows()[0]->findChild<QPushButton*>("contentIndexRemove")->isEnabled());

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return status() == "已索引 1000 个文件"; }, 30000)) << status().toStdString();
    EXPECT_FALSE(shown("contentIndexProgress"));
    EXPECT_TRUE(enabledButton("contentIndexRebuild"));
    EXPECT_TRUE(enabledButton("contentIndexClear"));
}

TEST_F(ContentIndexSettingsTest, AConfirmedClearReadsZeroWithTheSwitchOnAndStartsNothing) {
    files(3);
    turnOn();
    ASSERT_TRUE(waitUntil([&] { return status() == "已索引 3 个文件"; }, 10000)) << status().toStdString();
    const int passes = index->fullPassesStartedForTesting();

    confirmAnswer = false;
    child<QPushButton>("contentIndexClear")->click();
    EXPECT_EQ(asked, QStringList{"清除本地索引数据？ / 清除已抽取文本与搜索记录"});
    QTest::qWait(100);
    EXPECT_EQ(index->indexedCount(), 3) << "cancel keeps the index";

    confirmAnswer = true;
    child<QPushButton>("contentIndexClear")->click();
    ASSERT_TRUE(waitUntil([&] { return status() == "已索引 0 个文件"; }, 10000)) << status().toStdString();
    QTest::qWait(200);
    EXPECT_TRUE(child<QCheckBox>("contentIndexEnabled")->isChecked());
    EXPECT_TRUE(index->enabled());
    EXPECT_FALSE(index->isIndexing());
    EXPECT_EQ(index->fullPassesStartedForTesting(), passes) << "a clear starts no pass";
    EXPECT_EQ(status(), "已索引 0 个文件");

    // "重建" brings it back.
    child<QPushButton>("contentIndexRebuild")->click();
    ASSERT_TRUE(waitUntil([&] { return status() == "已索引 3 个文件"; }, 10000)) << status().toStdString();
}

TEST_F(ContentIndexSettingsTest, FoldersComeAndGoThroughTheIndexAndItsFailureShowsInOrange) {
    turnOn();
    ASSERT_TRUE(waitUntil([&] { return !index->isIndexing(); }, 10000));
    EXPECT_FALSE(shown("contentIndexError"));

    // Removing the last folder leaves the status row and the add button.
    rows()[0]->findChild<QPushButton*>("contentIndexRemove")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(index->roots().isEmpty());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(shown("contentIndexStatus"));
    EXPECT_TRUE(shown("contentIndexAdd"));

    // A cancelled chooser changes nothing; a chosen folder is listed.
    chosen = std::nullopt;
    child<QPushButton>("contentIndexAdd")->click();
    EXPECT_TRUE(index->roots().isEmpty());
    const fs::path other = dir() / "Other";
    fs::create_directories(other);
    chosen = QByteArray::fromStdString(other.native());
    child<QPushButton>("contentIndexAdd")->click();
    EXPECT_EQ(index->roots(), QList<QByteArray>{*chosen});
    ASSERT_EQ(rows().size(), 1);

    // A folder the index refuses (its name is not UTF-8): the index's own
    // text, in orange, and nothing added.
    const fs::path bad = dir() / "caf\xe9";
    fs::create_directories(bad);
    ASSERT_TRUE(waitUntil([&] { return !index->isIndexing(); }, 10000));
    chosen = QByteArray::fromStdString(bad.native());
    child<QPushButton>("contentIndexAdd")->click();
    EXPECT_EQ(rows().size(), 1);
    ASSERT_TRUE(shown("contentIndexError"));
    EXPECT_EQ(child<QLabel>("contentIndexError")->text(), index->lastError());
    EXPECT_FALSE(index->lastError().isEmpty());
    EXPECT_EQ(child<QLabel>("contentIndexError")->palette().color(QPalette::WindowText), QColor(0xd9, 0x6c, 0x00));
}

TEST_F(ContentIndexSettingsTest, TheSectionStandsAfterTheWatcherOnTheGeneralPage) {
    QTemporaryDir storeDir;
    Store store(std::filesystem::path(storeDir.path().toStdString()), QStringList{});
    std::unique_ptr<GeneralSettings> page(GeneralSettings::create(&store, QString(), index.get()));
    QStringList titles;
    for (QGroupBox* box : page->findChildren<QGroupBox*>()) titles << box->title();
    const qsizetype at = titles.indexOf("本地内容搜索");
    ASSERT_GT(at, 0) << titles.join(", ").toStdString();
    EXPECT_EQ(titles[at - 1], "后台盯梢");
    EXPECT_EQ(titles[at + 1], "预读");
}

}  // namespace
