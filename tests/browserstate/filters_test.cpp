// Search filters, extension kinds, view preferences and the pane search's
// hand-over to the pane.
#include <gtest/gtest.h>

#include <QDateTime>

#include "inspector/viewprefsmodel.h"
#include "platform/defaults.h"
#include "search/cancelflag.h"
#include "search/searchfilters.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {
Date fromQt(const QDateTime& t) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(t.toMSecsSinceEpoch())));
}
}  // namespace

TEST(SearchFilters, ExtensionKinds) {
    auto& cache = ExtensionKindCache::shared();
    EXPECT_EQ(cache.kinds("PDF"), (std::set<SearchKind>{SearchKind::pdf, SearchKind::document}));
    EXPECT_TRUE(cache.kinds("png").count(SearchKind::image));
    EXPECT_TRUE(cache.kinds("zip").count(SearchKind::archive));
    EXPECT_TRUE(cache.kinds("iso").count(SearchKind::archive));
    EXPECT_TRUE(cache.kinds("txt").count(SearchKind::document));
    EXPECT_TRUE(cache.kinds("docx").count(SearchKind::document));
    EXPECT_FALSE(cache.kinds("docx").count(SearchKind::archive)) << "office files are not archives";
    EXPECT_TRUE(cache.kinds("qqqzzz").empty());
}

TEST(SearchFilters, AgeCutoffCountsTodayAsADay) {
    const QDateTime wednesday(QDate(2026, 3, 11), QTime(15, 0));
    EXPECT_EQ(searchAgeCutoff(SearchAge::today, fromQt(wednesday)), fromQt(QDate(2026, 3, 11).startOfDay()));
    EXPECT_EQ(searchAgeCutoff(SearchAge::week, fromQt(wednesday)), fromQt(QDate(2026, 3, 5).startOfDay()));
    EXPECT_EQ(searchAgeCutoff(SearchAge::month, fromQt(wednesday)), fromQt(QDate(2026, 2, 10).startOfDay()));

    const Date now = fromQt(wednesday);
    SearchFilters today{std::nullopt, SearchAge::today, std::nullopt};
    const Date start = fromQt(QDate(2026, 3, 11).startOfDay());
    EXPECT_TRUE(today.matchesFields(false, false, "txt", start, 1, now));
    EXPECT_FALSE(today.matchesFields(false, false, "txt", start - std::chrono::seconds(1), 1, now));
}

TEST(SearchFilters, SizeBoundFollowsTheUnit) {
    SearchFilters one{std::nullopt, std::nullopt, 1};
    const Date now = std::chrono::system_clock::now();
    struct Case {
        bool binary;
        qint64 size;
        bool passes;
    } cases[] = {{true, 1048576, false}, {true, 1048577, true}, {false, 1000000, false}, {false, 1000001, true}};
    for (const Case& c : cases)
        EXPECT_EQ(one.matchesFields(false, false, "bin", now, c.size, now, c.binary), c.passes) << c.size;
    EXPECT_FALSE(one.matchesFields(true, false, "", now, 1 << 30, now, false)) << "folders fail a size filter";
    SearchFilters huge{std::nullopt, std::nullopt, std::numeric_limits<long long>::max()};
    EXPECT_EQ(*huge.minSizeBytes(true), std::numeric_limits<std::int64_t>::max()) << "saturates";
}

TEST(CancelFlag, GoesFromFalseToTrueOnce) {
    auto f = makeCancelFlag();
    EXPECT_FALSE(f->isCancelled());
    f->cancel();
    f->cancel();
    EXPECT_TRUE(f->isCancelled());
}

TEST(ViewPrefs, ReadsClampsAndWritesThrough) {
    QTemporaryDir dir;
    platform::Defaults d((dir.path() + "/defaults.json").toStdString());
    {
        ViewPrefsModel m(d);
        EXPECT_EQ(m.iconSize(), 84);
        EXPECT_EQ(m.rightPaneMode(), RightPaneMode::actions);
        EXPECT_TRUE(m.rightPaneVisible());
        EXPECT_EQ(m.rightPaneWidth(), 340);
        EXPECT_FALSE(m.showAllSizes());
        m.setIconSize(300);
        EXPECT_EQ(m.iconSize(), 300);
        EXPECT_EQ(*d.number("iconSize"), 192);
    }
    struct Case {
        double stored;
        double expected;
    } cases[] = {{500, 192}, {10, 48}, {0, 84}, {-5, 84}};
    for (const Case& c : cases) {
        d.setNumber("iconSize", c.stored);
        EXPECT_EQ(ViewPrefsModel(d).iconSize(), c.expected);
    }
    d.setText("rightPaneMode", "Info");
    EXPECT_EQ(ViewPrefsModel(d).rightPaneMode(), RightPaneMode::actions);
    d.setNumber("rightPaneWidth", 1000);
    ViewPrefsModel m(d);
    EXPECT_EQ(m.rightPaneWidth(), 1000);
    int signals_ = 0;
    QObject::connect(&m, &ViewPrefsModel::rightPaneModeChanged, [&] { ++signals_; });
    d.remove("rightPaneMode");
    m.setRightPaneMode(RightPaneMode::actions);
    EXPECT_EQ(signals_, 0);
    EXPECT_EQ(*d.text("rightPaneMode"), "actions") << "an unchanged value is still written";
}

TEST(PaneSearch, LeavingAResultsSearchRestoresOrClearsTheSelection) {
    Rig rig;
    const QByteArray A = rig.mkdir("A");
    PaneState* pane = rig.singlePane(A);
    pane->setItems({file(A, "a"), file(A, "b"), file(A, "c")});
    pane->setSelection({A + "/a", A + "/b", A + "/c"});
    pane->search().setScope(SearchScope::thisMac);
    EXPECT_TRUE(pane->selection().isEmpty());
    pane->setItems({file(A, "a"), file(A, "b")});
    pane->search().exit();
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{A + "/a", A + "/b"}));

    pane->search().setScope(SearchScope::subfolders);
    pane->search().selectInResults({"/private/var/x"});
    pane->search().publishResults({file("/var", "x")});
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{"/var/x"}));
}
