// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/habitsview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "settings/habitspage.h"
#include "settings/widgets/settingsform.h"

namespace brindlex {

// Lays out the habits page from two small builders, one for pop-up choices and one for switches,
// and ties the widgets to a HabitsPage model. The builders register their widgets in hashes keyed
// by the model's enum values, so sync() can refresh them in a loop with no code per setting. A
// user's change goes to setValue() or setOn(), and the model's changed signal leads back to
// sync(). create() gives the view a model of its own, which is deleted with it.
HabitSettings* HabitSettings::create() {
    auto* model = new HabitsPage;
    auto* view = new HabitSettings(*model);
    model->setParent(view);
    return view;
}

HabitSettings::HabitSettings(HabitsPage& page, QWidget* parent) : QScrollArea(parent), page_(page) {
    SettingsPage form = makeSettingsPage(this, QStringLiteral("habitsPage"));
    using Choice = HabitsPage::Choice;
    using Switch = HabitsPage::Switch;

    // A labelled pop-up choice: its texts in the order of the stored values.
    auto addChoice = [this](QVBoxLayout* s, Choice c, const QString& label, const QStringList& texts, const char* name) {
        auto* row = new QFormLayout;
        auto* box = new QComboBox;
        box->setObjectName(QString::fromLatin1(name));
        // Texts and stored values are paired by index, so `texts` needs at least as many entries,
        // in the same order. For returnKey, values[0] gets 「重命名」 and values[1] gets 「打开」; a new
        // value in the model needs a new text here.
        const QStringList values = HabitsPage::values(c);
        for (int i = 0; i < values.size(); ++i) box->addItem(texts[i], values[i]);
        row->addRow(label, box);
        s->addLayout(row);
        // Registering the box is what makes sync() update it. A second box for the same choice
        // would replace the first in the hash, and the first would stop following the model.
        choices_.insert(int(c), box);
        // `c` and `box` are captured by value because the handler outlives this lambda's call.
        // activated comes from the user alone, so sync() does not trigger it.
        connect(box, &QComboBox::activated, this, [this, c, box](int i) { page_.setValue(c, box->itemData(i).toString()); });
    };
    auto addSwitch = [this](QVBoxLayout* s, Switch w, const QString& label, const char* name) {
        auto* box = new QCheckBox(label);
        box->setObjectName(QString::fromLatin1(name));
        s->addWidget(box);
        switches_.insert(int(w), box);
        // toggled fires for setChecked() in code as well as for clicks, which is why sync() blocks
        // the box's signals.
        connect(box, &QCheckBox::toggled, this, [this, w](bool on) { page_.setOn(w, on); });
    };

    {
        QVBoxLayout* s = addSettingsSection(form, Lq("键盘"));
        addChoice(s, Choice::returnKey, Lq("Return 键"), {Lq("重命名"), Lq("打开")}, "returnKey");
        addCaption(s, Lq("选「打开」后，重命名改用 F2。"));
    }
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("拖放与删除"));
        addChoice(s, Choice::dropDefault, Lq("拖放默认操作"),
                  {Lq("自动（同一个磁盘移动，不同磁盘拷贝）"), Lq("总是移动"), Lq("总是拷贝")}, "dropDefault");
        addCaption(s, Lq("按住 Ctrl 拖放永远是拷贝，按住 Shift 永远是移动。"));
        // Kept in a member because sync() shows or hides it as the drop choice and the model's
        // answer change.
        moveWarning_ = addCaption(s, Lq("「总是移动」在不同磁盘之间也会移动：拷到这边之后，原来那个磁盘上的文件会被移除。"),
                                  CaptionTone::warning);
        moveWarning_->setObjectName(QStringLiteral("moveWarning"));
        addChoice(s, Choice::selectAfterDelete, Lq("移到废纸篓后选中"), {Lq("下一项"), Lq("上一项"), Lq("不选")},
                  "selectAfterDelete");
    }
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("显示"));
        addChoice(s, Choice::sizeUnit, Lq("文件大小单位"), {Lq("1000 字节 = 1 KB"), Lq("1024 字节 = 1 KB")}, "sizeUnit");
        addSwitch(s, Switch::hideDSStore, Lq("显示隐藏文件时仍隐藏 .DS_Store"), "hideDSStore");
        addCaption(s, Lq(".DS_Store 是 Mac 留下的视图缓存，常见于和 Mac 共用的盘。"));
    }
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("重命名"));
        addSwitch(s, Switch::clickToRename, Lq("单击已选中项的名称进入重命名"), "clickToRename");
        addCaption(s, Lq("先选中、再单击名称，稍等片刻即进入重命名；双击仍然是打开，拖动不会触发。"));
    }
    {
        QVBoxLayout* s = addSettingsSection(form, Lq("任务"));
        addSwitch(s, Switch::dockProgress, Lq("在任务栏图标上显示文件任务进度"), "dockProgress");
    }
    finishSettingsPage(form);
    connect(&page_, &HabitsPage::changed, this, &HabitSettings::sync);
    sync();
}

// Refreshes the registered widgets from the model; the hash's order does not matter, as the
// entries are independent. The int keys are cast back to the enum they came from.
void HabitSettings::sync() {
    for (auto it = choices_.begin(); it != choices_.end(); ++it) {
        QSignalBlocker block(it.value());
        // A value missing from the list makes findData() return -1, which leaves the box with
        // nothing selected.
        it.value()->setCurrentIndex(it.value()->findData(page_.value(HabitsPage::Choice(it.key()))));
    }
    for (auto it = switches_.begin(); it != switches_.end(); ++it) {
        // Without the blocker, setChecked() would send the value just read straight back into
        // setOn().
        QSignalBlocker block(it.value());
        it.value()->setChecked(page_.isOn(HabitsPage::Switch(it.key())));
    }
    moveWarning_->setVisible(page_.warnsOfMovingBetweenDisks());
}

}  // namespace brindlex
