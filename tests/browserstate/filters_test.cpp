// SPDX-License-Identifier: GPL-3.0-or-later
// View preferences and the pane search's hand-over to the pane.
#include <gtest/gtest.h>

#include <QDateTime>

#include "browserstate/viewprefsmodel.h"
#include "platform/defaults.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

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
        // 300 is above the upper limit of 192. This model goes on showing 300, but the store gets
        // 192, which is what a model made later would read.
        m.setIconSize(300);
        EXPECT_EQ(m.iconSize(), 300);
        EXPECT_EQ(*d.number("iconSize"), 192);
    }
    struct Case {
        double stored;
        // Outside 48 to 192 the nearest limit is taken, so 500 gives 192 and 10 gives 48. Zero and
        // negative values do not count as sizes and give the default of 84.
        double expected;
    } cases[] = {{500, 192}, {10, 48}, {0, 84}, {-5, 84}};
    for (const Case& c : cases) {
        d.setNumber("iconSize", c.stored);
        // A new model each time, so the value has to come from the store.
        EXPECT_EQ(ViewPrefsModel(d).iconSize(), c.expected);
    }
    // A text the model does not take falls back to the default mode.
    d.setText("rightPaneMode", "Info");
    EXPECT_EQ(ViewPrefsModel(d).rightPaneMode(), RightPaneMode::actions);
    d.setNumber("rightPaneWidth", 1000);
    ViewPrefsModel m(d);
    EXPECT_EQ(m.rightPaneWidth(), 1000);
    // The trailing underscore is needed because Qt defines signals as a macro.
    int signals_ = 0;
    QObject::connect(&m, &ViewPrefsModel::rightPaneModeChanged, [&] { ++signals_; });
    // With the key gone, the last check can pass only if the setter writes it again, though the
    // mode is the same and no signal is sent.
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
    // c disappears while the search is on, so exit can restore only a and b of the three that were
    // selected.
    pane->setItems({file(A, "a"), file(A, "b")});
    pane->search().exit();
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{A + "/a", A + "/b"}));

    pane->search().setScope(SearchScope::subfolders);
    // Asked for before there are results, so the wish has to wait for them. The two spellings
    // /private/var/x and /var/x count as one path, and the selection ends up with the spelling of
    // the result.
    pane->search().selectInResults({"/private/var/x"});
    pane->search().replaceResults({file("/var", "x")}, {}, pane->search().generation());
    pane->search().finishRun();
    EXPECT_EQ(pane->selection(), (QSet<QByteArray>{"/var/x"}));
}
