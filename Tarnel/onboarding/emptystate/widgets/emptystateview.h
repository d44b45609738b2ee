// SPDX-License-Identifier: GPL-3.0-or-later
// EmptyStateView: what a pane shows for a listed folder with nothing in it.
// Until the user has seen AI naming work (and always in a sample folder) it
// is the AI face: files dropped on its zone are read where they lie and
// offered content-based names, which the user ticks and applies as one
// undoable rename; a button runs the same on the four sample documents.
// Afterwards, ordinary empty folders get the quiet PlainEmptyFolderView.
//
// The sample demo started elsewhere (BrowserState::runSampleDemo) is taken
// over by the empty state of the pane that shows the folder named in
// `sampleDemoDir`. While that reading runs or its rows show, the view keeps
// the pane: its "keepsPaneFolder" property names the folder, and the pane
// column leaves it in place though the folder now lists the documents
// (until apply, reset, an empty answer or leaving the folder).
// Main thread.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "aiactions/sampledemo.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace brindlex {

class BrowserState;
class FileActions;
class PaneState;
class PlainEmptyFolderView;

// The dashed zone of the AI face that takes dropped files.
class DemoDropZone : public QWidget {
    Q_OBJECT
public:
    explicit DemoDropZone(QWidget* parent = nullptr);
    bool hover() const { return hover_; }

signals:
    void dropped(const QList<QByteArray>& paths);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setHover(bool hover);
    bool hover_ = false;
};

class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    enum class Face { ai, plain };

    EmptyStateView(BrowserState& state, PaneState& pane, FileActions* actions, QWidget* parent = nullptr);

    Face face() const { return face_; }
    PaneState* pane() const;
    const QList<DemoItem>& items() const { return items_; }
    bool working() const { return working_ > 0; }
    bool generatedWhileBasic() const { return generatedWhileBasic_; }
    DemoDropZone* dropZone() const { return dropZone_; }
    QPushButton* applyButton() const { return applyButton_; }

    // Reads the files (regular, readable ones only) and shows their
    // proposals; an empty answer leaves the intro and says so.
    void startReading(const QList<QByteArray>& paths);
    // A new sample folder with the documents, read; the pane stays where it is.
    void trySample();
    // Renames the ticked rows and shows their folder in the active pane.
    void applyAccepted();
    void reset();
    void setAccepted(int row, bool accept);
    // Takes over the sample demo named in `sampleDemoDir` when it is this
    // pane's folder.
    void startPendingSampleDemo();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateFace();
    void rebuild();
    void updateHold();
    // The intro's chips stand in a column where a row has no room.
    void fitChips();
    QWidget* makeIntro();
    QWidget* makeResults();

    QPointer<BrowserState> state_;
    QPointer<PaneState> pane_;
    FileActions* actions_ = nullptr;
    QByteArray folder_;
    Face face_ = Face::ai;
    QList<DemoItem> items_;
    int working_ = 0;
    bool generatedWhileBasic_ = false;
    bool tookOverDemo_ = false;
    bool reported_ = false;
    QStackedLayout* faces_ = nullptr;
    QWidget* aiFace_ = nullptr;
    PlainEmptyFolderView* plain_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QWidget* shown_ = nullptr;
    DemoDropZone* dropZone_ = nullptr;
    QBoxLayout* chips_ = nullptr;
    int chipsWidth_ = 0;
    QPushButton* applyButton_ = nullptr;
};

}  // namespace brindlex
