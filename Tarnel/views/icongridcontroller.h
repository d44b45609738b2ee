// SPDX-License-Identifier: GPL-3.0-or-later
// IconGridController: what clicks, rubber bands and keys do in a pane's
// icon grid, without widgets. The selection is the pane's own (a set of
// paths shared with the list view and the menus); the grid adds an anchor
// and a lead, kept as path keys so that they survive re-sorting and
// re-listing and simply go unfound once their item is no longer shown.
// Ctrl toggles, Shift ranges (Ctrl+Shift adds the range), Shift or Ctrl
// makes a band additive; Alt and Meta play no part. Keys pressed with Ctrl,
// Alt or Meta are passed on, and so is every key while an inline rename is
// open. Scrolling and focus are asked for by signal. Main thread.
#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>

#include "browser/records.h"
#include "views/icongridlayout.h"

namespace brindlex {

class BrowserState;
class PaneState;
class FileActions;

class IconGridController : public QObject {
    Q_OBJECT
public:
    IconGridController(PaneState* pane, BrowserState* state, FileActions* actions, QObject* parent = nullptr);

    PaneState* pane() const { return pane_; }
    BrowserState* state() const { return state_; }
    void setLayout(const IconGridLayout& layout) { layout_ = layout; }
    const IconGridLayout& layout() const { return layout_; }

    // Key -> index over the shown items; the first of equal keys wins.
    static QHash<QByteArray, long long> indexByKey(const QList<FileItem>& items);
    // indexByKey of the pane's shown items, made again only when they change.
    const QHash<QByteArray, long long>& shownIndexByKey(const QList<FileItem>& items) const;
    // Makes that index now (the grid asks once its list has stood still),
    // so that the first key after a listing does not wait for it.
    void prepare() const;
    // Whether that index is the one of the items shown now.
    bool isPrepared() const;
    QSet<long long> selectedIndices(const QList<FileItem>& items) const;
    // Sets the pane's selection to the items at the indices (outside ones
    // skipped) and the anchor and lead keys from theirs.
    void applySelection(const QSet<long long>& indices, std::optional<long long> anchor,
                        std::optional<long long> lead);
    void activatePane();
    bool isActivePane() const;

    void click(const FileItem& item, Qt::KeyboardModifiers modifiers);
    void clickBackground();
    // A drag over the grid from `start` to `current` (content coordinates).
    void rubberBandChanged(const QPointF& start, const QPointF& current, Qt::KeyboardModifiers modifiers);
    void rubberBandEnded();

    // Who Space claims the preview window for (the grid's widget): the window's
    // arrow keys go to it and its selection brings the window along.
    void setPreviewClaimant(QObject* claimant) { previewClaimant_ = claimant; }

    // True when the key was taken; false passes it on.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    // Whether handleKey takes the key as an arrow that moves the selection.
    bool takesArrow(int key, Qt::KeyboardModifiers modifiers) const;

    const std::optional<QByteArray>& anchorKey() const { return anchorKey_; }
    const std::optional<QByteArray>& leadKey() const { return leadKey_; }
    const std::optional<QRectF>& rubber() const { return rubber_; }
    const QSet<long long>& rubberBase() const { return rubberBase_; }
    bool rubberAdditive() const { return rubberAdditive_; }

signals:
    // Bring the item at the index into view by the least movement.
    void scrollToIndex(long long index);
    // The grid should take the keyboard focus.
    void focusRequested();
    void rubberChanged();

private:
    const QList<FileItem>& shown() const;
    std::optional<long long> find(const QHash<QByteArray, long long>& keys, const std::optional<QByteArray>& key) const;

    QPointer<PaneState> pane_;
    QPointer<BrowserState> state_;
    FileActions* actions_;
    QPointer<QObject> previewClaimant_;
    IconGridLayout layout_;
    std::optional<QByteArray> anchorKey_, leadKey_;
    std::optional<QRectF> rubber_;
    QSet<long long> rubberBase_;
    bool rubberAdditive_ = false;
    struct KeyMemo {
        const PaneState* pane = nullptr;
        long long stamp = -1;
        const FileItem* data = nullptr;
        qsizetype size = -1;
        QHash<QByteArray, long long> keys;
        bool isFor(const PaneState* pane, const QList<FileItem>& items) const;
    };
    mutable KeyMemo keyMemo_;
};

}  // namespace brindlex
