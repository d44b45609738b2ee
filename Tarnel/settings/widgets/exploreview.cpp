// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/exploreview.h"

#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "settings/explorepage.h"
#include "settings/widgets/settingsform.h"

namespace brindlex {

// Lists the installed terminal tools with their paths and offers to open the readme. The
// constructor asks ExplorePage once and builds everything from the answers, so a tool installed
// later appears only when the page is built again. Opening goes through a replaceable static
// function, which turns the path's bytes into a local file URL for the desktop.
ExploreSettings::Opener& ExploreSettings::opener() {
    static Opener open = [](const QByteArray& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path)));
    };
    return open;
}

ExploreSettings::ExploreSettings(QWidget* parent) : QScrollArea(parent) {
    SettingsPage form = makeSettingsPage(this, QStringLiteral("explorePage"));
    QVBoxLayout* s = addSettingsSection(form, Lq("随 Brindlex 安装的终端工具"));
    for (const ExploreTool& t : ExplorePage::tools()) {
        auto* name = new QLabel(t.name);
        QFont bold = name->font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        s->addWidget(name);
        addCaption(s, t.description);
        // A missing tool keeps its entry and shows the path where it was expected, so the user can
        // see where to look.
        auto* path = new QLabel(t.present ? QFile::decodeName(t.path) : Lq("没有找到：%@", QFile::decodeName(t.path)));
        path->setObjectName(QStringLiteral("toolPath"));
        path->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setWordWrap(true);
        s->addWidget(path);
    }
    auto* row = new QHBoxLayout;
    auto* open = new QPushButton(Lq("打开使用说明"));
    open->setObjectName(QStringLiteral("openReadme"));
    row->addWidget(open);
    row->addStretch(1);
    s->addLayout(row);
    if (ExplorePage::hasReadme()) {
        addCaption(s, Lq("命令、选项和 MCP 的接入方法都在使用说明（README）里。"));
    } else {
        // With no file to open, the button stays visible but disabled, and the caption names the
        // missing path.
        open->setEnabled(false);
        addCaption(s, Lq("没有找到使用说明：%@。重新安装 Brindlex 会把它装回来。", QFile::decodeName(ExplorePage::readme())),
                   CaptionTone::warning);
    }
    // opener() is looked up at the click, so a replacement set after the page was built is used.
    connect(open, &QPushButton::clicked, this, [] { opener()(ExplorePage::readme()); });
    finishSettingsPage(form);
}

}  // namespace brindlex
