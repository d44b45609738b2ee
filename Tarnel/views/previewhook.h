// SPDX-License-Identifier: GPL-3.0-or-later
// PreviewHook: the one link between the file tables and the quick preview
// window. A table asks to toggle the preview for its selection; while the
// preview is shown, the table that claimed it refreshes it with its new
// selection. Another table's end of control never clears a claim that is
// not its own. Main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace brindlex {

class PreviewHook : public QObject {
    Q_OBJECT
public:
    static PreviewHook& shared();

    // Whether a preview window listens; until one does, Quick Look is
    // disabled with unavailableReason() and a toggle does nothing.
    bool isAvailable() const;
    static QString unavailableReason();

    // Closes a shown preview; otherwise, for a non-empty list, the table
    // claims the preview and asks for it to be shown.
    void toggle(const QList<QByteArray>& urls, QObject* table);
    // Only while shown, for the claiming table and a non-empty list.
    void refresh(QObject* table, const QList<QByteArray>& urls);
    // Whether a refresh from `table` would reach the preview: the table
    // lists its selection only then.
    bool follows(const QObject* table) const { return visible_ && table && table_.data() == table; }
    void beginControl(QObject* table, const QList<QByteArray>& urls);
    void endControl(QObject* table);

    bool isVisible() const { return visible_; }
    // The preview window reports whether it is shown.
    void setVisible(bool visible) { visible_ = visible; }
    QObject* claimant() const { return table_.data(); }
    const QList<QByteArray>& urls() const { return urls_; }

signals:
    void toggleRequested(const QList<QByteArray>& urls, QObject* table);
    void refreshRequested(QObject* table, const QList<QByteArray>& urls);
    void closeRequested();

private:
    bool visible_ = false;
    QPointer<QObject> table_;
    QList<QByteArray> urls_;
};

}  // namespace brindlex
