// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/widgets/quicklook.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "inspector/widgets/filepreview.h"

namespace brindlex {

// Shows the first of a list of files in a window of its own and stays tied to the table that asked
// for it. toggle, present and refresh lead to showFirst, which sets the title and the preview from
// urls_. Arrow keys travel the other way: they are sent to the table, and its refresh brings the
// new files back.
QLCoordinator::QLCoordinator() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("quickLook"));
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(720, 540);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    preview_ = new FilePreview(this);
    // The window handles the keys itself, so the focus belongs to it and not to the preview.
    preview_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(preview_);
    setFocusPolicy(Qt::StrongFocus);
}

QLCoordinator::~QLCoordinator() = default;

void QLCoordinator::showFirst() {
    if (urls_.isEmpty()) return;
    const QByteArray& first = urls_.first();
    // "/a/b.txt" gives "b.txt"; without a slash lastIndexOf is -1 and mid(0) keeps the whole name.
    setWindowTitle(QFile::decodeName(first.mid(first.lastIndexOf('/') + 1)));
    preview_->setPath(first);
}

void QLCoordinator::toggle(const QList<QByteArray>& urls, QObject* table) {
    if (isVisible()) {
        closePreview();
        return;
    }
    present(urls, table);
}

void QLCoordinator::present(const QList<QByteArray>& urls, QObject* table) {
    if (urls.isEmpty()) return;
    urls_ = urls;
    table_ = table;
    showFirst();
    show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void QLCoordinator::refresh(QObject* table, const QList<QByteArray>& urls) {
    // Another table's selection, or an empty one, leaves the last preview standing.
    if (!isVisible() || !table_ || table_.data() != table || urls.isEmpty()) return;
    urls_ = urls;
    showFirst();
}

void QLCoordinator::closePreview() {
    if (!isVisible()) return;
    hide();
    emit closed();
}

void QLCoordinator::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (auto* table = qobject_cast<QWidget*>(table_.data())) {
                // The table gets a fresh event, delivered before sendEvent returns; with no table
                // left, the key takes the default path.
                QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
                QCoreApplication::sendEvent(table, &copy);
                return;
            }
            break;
        case Qt::Key_Space:
        case Qt::Key_Escape: closePreview(); return;
        default: break;
    }
    QWidget::keyPressEvent(event);
}

void QLCoordinator::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // hide() sends no close event, so closePreview and this handler each announce their own way of
    // closing.
    emit closed();
}

}  // namespace brindlex
