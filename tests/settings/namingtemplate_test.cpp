// SPDX-License-Identifier: GPL-3.0-or-later
// The General page's naming template section over a naming store on a
// private defaults file: the preview follows every pick, the date format is
// off while no date is added, every pick is stored at once, and the pickers
// start from what is stored.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>

#include "ai/naming/namingstore.h"
#include "brindlex/loc.h"
#include "platform/defaults.h"
#include "settings/namingtemplatesection.h"
#include "settings/widgets/namingtemplateview.h"

using namespace brindlex;

namespace {

// Each test gets a temporary folder and a defaults store in a file inside it, so no choice reaches
// another test or the user's settings. On top of that store the tests stack a naming store, a
// section over it and the view over the section. A pick in a combo box travels down through them
// to the defaults, while the preview and the pickers show what the naming store holds. The
// interface language is set first, because rows are found and compared by their Chinese text.
struct NamingTemplateTest : ::testing::Test {
    void SetUp() override { Loc::shared().installForRendering("zh-Hans"); }
    QTemporaryDir tmp;
    // Members are built in declaration order, so tmp has to stay above this one, which uses its
    // path.
    platform::Defaults defaults{tmp.path().toStdString() + "/defaults.json"};

    // Finds the row by its label. A failed ASSERT leaves only this helper, so the calling test
    // records the failure and goes on.
    static void pick(QComboBox* box, const QString& text) {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        emit box->activated(i);
    }
};

}  // namespace

TEST_F(NamingTemplateTest, ThePreviewFollowsEveryPick) {
    NamingStore store(defaults);
    NamingTemplateSection section(store);
    NamingTemplateSettings view(section);
    auto* position = view.findChild<QComboBox*>("datePosition");
    auto* style = view.findChild<QComboBox*>("dateStyle");
    auto* separator = view.findChild<QComboBox*>("separator");
    auto* preview = view.findChild<QLabel*>("namingPreview");
    ASSERT_TRUE(position && style && separator && preview);
    // With nothing stored, the date comes first as year-month-day, joined by an underscore:
    // 2026-06-26, then _, then the name and its extension.
    EXPECT_EQ(preview->text(), QStringLiteral("预览：2026-06-26_Acme公司发票.pdf"));
    EXPECT_EQ(style->currentText(), QStringLiteral("年-月-日（2026-06-26）"));
    EXPECT_EQ(separator->currentText(), QStringLiteral("下划线 _"));
    struct Row {
        const char* position;
        const char* style;
        const char* separator;
        const char* preview;
    };
    // Each row sets all three pickers, so none depends on the row before. In the first, the name
    // is followed by - and 2026-06, ahead of the extension; the second moves the date back to the
    // front.
    const Row rows[] = {
        {"日期在后", "年-月（2026-06）", "连字符 -", "预览：Acme公司发票-2026-06.pdf"},
        {"日期在前", "年月日（紧凑）（20260626）", "空格", "预览：20260626 Acme公司发票.pdf"},
        {"日期在前", "年-月-日（2026-06-26）", "圆点 .", "预览：2026-06-26.Acme公司发票.pdf"},
    };
    for (const Row& r : rows) {
        pick(position, QString::fromUtf8(r.position));
        pick(style, QString::fromUtf8(r.style));
        pick(separator, QString::fromUtf8(r.separator));
        EXPECT_EQ(preview->text(), QString::fromUtf8(r.preview));
    }
    pick(position, QStringLiteral("不加日期"));
    // The separator goes with the date: the last row left the dot selected, yet the only dot here
    // belongs to the extension.
    EXPECT_EQ(preview->text(), QStringLiteral("预览：Acme公司发票.pdf"));
    EXPECT_FALSE(style->isEnabled());
    EXPECT_EQ(style->currentText(), QStringLiteral("年-月-日（2026-06-26）"));  // kept for when a date comes back
    pick(position, QStringLiteral("日期在后"));
    EXPECT_TRUE(style->isEnabled());
    // A change made elsewhere (the organise menu's date switch) shows too.
    NamingTemplate t = store.namingTemplate();
    // The change is made on a copy and takes effect through setNamingTemplate. The picker is read
    // straight afterwards, with no event loop run between, so the view has to be told within that
    // call.
    t.datePosition = DatePosition::none;
    store.setNamingTemplate(t);
    EXPECT_EQ(position->currentText(), QStringLiteral("不加日期"));
}

TEST_F(NamingTemplateTest, EveryPickIsStoredAtOnce) {
    NamingStore store(defaults);
    NamingTemplateSection section(store);
    NamingTemplateSettings view(section);
    auto* position = view.findChild<QComboBox*>("datePosition");
    pick(position, QStringLiteral("日期在后"));
    // Read from the defaults directly, so the check does not rely on what the naming store holds
    // in memory.
    const auto stored = NamingTemplate::fromJson(defaults.data("namingTemplate.v1").value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->datePosition, DatePosition::suffix);
    // The boolean is kept in step with the position: a date at the end gives true, and no date
    // gives false.
    EXPECT_EQ(defaults.boolean("defaultIncludeDate"), true);
    pick(position, QStringLiteral("不加日期"));
    EXPECT_EQ(defaults.boolean("defaultIncludeDate"), false);
}

TEST_F(NamingTemplateTest, ThePickersStartFromWhatIsStored) {
    {
        // The inner scope ends this store, section and view before the boolean changes, so the
        // second set has to read its state afresh.
        NamingStore store(defaults);
        NamingTemplateSection section(store);
        NamingTemplateSettings view(section);
        EXPECT_EQ(view.findChild<QComboBox*>("datePosition")->currentText(), QStringLiteral("日期在前"));
    }
    // Only the boolean is written here. It alone must turn the date off, while the style and
    // separator keep their defaults.
    defaults.setBool("defaultIncludeDate", false);
    NamingStore store(defaults);
    NamingTemplateSection section(store);
    NamingTemplateSettings view(section);
    EXPECT_EQ(view.findChild<QComboBox*>("datePosition")->currentText(), QStringLiteral("不加日期"));
    EXPECT_EQ(view.findChild<QComboBox*>("dateStyle")->currentText(), QStringLiteral("年-月-日（2026-06-26）"));
    EXPECT_EQ(view.findChild<QComboBox*>("separator")->currentText(), QStringLiteral("下划线 _"));
}
