// SPDX-License-Identifier: GPL-3.0-or-later
#include "index/widgets/contentindexoffview.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/apphooks.h"
#include "common/loctext.h"
#include "index/contentindex.h"
#include "windowparts/icons.h"

namespace brindlex {

namespace {

// Builds a centred column of icon, title, explanation, folder list and, when a settings callback
// is given, a button. The constructor lays out the fixed parts once; the folder list is filled
// during construction and again whenever the index reports changed roots. A rebuild empties the
// list's layout and fills it from the current roots, shortening paths under the home folder.
QLabel* makeLabel(const QString& text, QWidget* parent, qreal pointScale, bool bold, QPalette::ColorRole role,
                  int alpha = 255) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    if (pointScale != 1.0) font.setPointSizeF(font.pointSizeF() * pointScale);
    font.setBold(bold);
    label->setFont(font);
    QPalette pal = label->palette();
    // The colour is read from the given role but stored under WindowText, the role a QLabel paints
    // its text with. Alpha then fades it: 255 is opaque, 170 about two thirds.
    QColor color = pal.color(role);
    color.setAlpha(alpha);
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

}  // namespace

ContentIndexOffView::ContentIndexOffView(ContentIndex& index, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), index_(index) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 0, 24, 0);
    outer->setSpacing(12);
    outer->addStretch(1);

    auto* icon = new QLabel(this);
    // Scales with the font: a height of 13 gives 42 pixels, 20 gives 840 / 13 = 64. Multiplying
    // first matters, as 42 / 13 alone would be cut to 3.
    const int iconPixels = fontMetrics().height() * 42 / 13;
    icon->setPixmap(themedIcon("system-search", QStyle::SP_FileDialogContentsView).pixmap(iconPixels, iconPixels,
                                                                                          QIcon::Disabled));
    outer->addWidget(icon, 0, Qt::AlignHCenter);

    auto* title = makeLabel(Lq("本地内容索引尚未开启"), this, 1.15, true, QPalette::WindowText);
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);  // a narrow pane wraps the title rather than cut it
    outer->addWidget(title);

    auto* explanation = makeLabel(Lq("开启后，Brindlex 会在本机抽取文件内容并建立索引。\n文件内容、文件名和路径都不会上传。"),
                                  this, 0.95, false, QPalette::WindowText, 170);
    explanation->setAlignment(Qt::AlignHCenter);
    explanation->setWordWrap(true);
    outer->addWidget(explanation);  // the full width, so that wrapping keeps both lines

    auto* list = new QWidget(this);
    folders_ = new QVBoxLayout(list);
    folders_->setContentsMargins(0, 4, 0, 4);
    folders_->setSpacing(4);
    outer->addWidget(list);  // the full width, so that its lines wrap inside the pane
    // folders_ must be set by now: the rebuild takes its layout and the parent of its labels from
    // it.
    rebuildFolders();
    connect(&index_, &ContentIndex::rootsChanged, this, &ContentIndexOffView::rebuildFolders);

    // Without a callback button_ stays null, and settingsButton() returns null.
    if (openSettings) {
        button_ = new QPushButton(themedIcon("preferences-system", QStyle::SP_FileDialogDetailedView),
                                  Lq("打开设置并开启"), this);
        button_->setDefault(true);
        button_->setAutoDefault(true);
        connect(button_, &QPushButton::clicked, this, [openSettings] { openSettings(); });
        outer->addWidget(button_, 0, Qt::AlignHCenter);
    }
    outer->addStretch(1);
}

ContentIndexOffView::ContentIndexOffView(QWidget* parent)
    : ContentIndexOffView(ContentIndex::shared(), AppHooks::shared().openSettings, parent) {}

QString ContentIndexOffView::abbreviatedPath(const QByteArray& path, const QByteArray& home) {
    QByteArray h = home;
    while (h.size() > 1 && h.endsWith('/')) h.chop(1);
    // The added slash keeps siblings out: with home /home/ann, /home/ann/docs becomes ~/docs and
    // /home/ann becomes ~, but /home/anna stays as it is. A home of / or an empty one shortens
    // nothing.
    if (h.size() > 1 && (path == h || path.startsWith(h + '/'))) return QStringLiteral("~") + QFile::decodeName(path.mid(h.size()));
    return QFile::decodeName(path);
}

void ContentIndexOffView::rebuildFolders() {
    // takeAt() only unhooks the item and a layout does not own its widgets, so both are deleted
    // here; deleting a row takes its icon and text along.
    while (QLayoutItem* item = folders_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* list = folders_->parentWidget();
    auto* heading = makeLabel(Lq("会建立索引的文件夹"), list, 0.85, false, QPalette::WindowText, 170);
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    folders_->addWidget(heading);
    if (index_.roots().isEmpty()) {
        auto* none = makeLabel(Lq("（还没有选定文件夹，在设置里添加）"), list, 0.85, false, QPalette::WindowText, 110);
        none->setAlignment(Qt::AlignHCenter);
        none->setWordWrap(true);
        folders_->addWidget(none);
        return;
    }
    const QByteArray home = QFile::encodeName(QDir::homePath());
    const QIcon folderIcon = themedIcon("folder", QStyle::SP_DirIcon);
    const int px = fontMetrics().height();
    for (const QByteArray& root : index_.roots()) {
        auto* row = new QWidget(list);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        h->addStretch(1);
        auto* icon = new QLabel(row);
        icon->setPixmap(folderIcon.pixmap(px, px));
        h->addWidget(icon);
        auto* text = makeLabel(abbreviatedPath(root, home), row, 0.85, false, QPalette::WindowText, 170);
        // folderRowTexts() finds the labels by this name; the heading and the empty-list hint have
        // none and stay out of its result.
        text->setObjectName(QStringLiteral("folderRow"));
        h->addWidget(text);
        h->addStretch(1);
        folders_->addWidget(row);
    }
}

QStringList ContentIndexOffView::folderRowTexts() const {
    QStringList out;
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("folderRow"))) out.append(l->text());
    return out;
}

}  // namespace brindlex
