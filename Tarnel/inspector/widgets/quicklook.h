// SPDX-License-Identifier: GPL-3.0-or-later
// QLCoordinator: the one preview window of the program, around a
// FilePreview of the first of its files. `toggle` closes a shown window,
// else shows the files (an empty list does nothing) and records the table
// that asked; `refresh` follows that table's new selection while the
// window is shown. In the window the arrow keys go to the recorded table
// (its selection moves, and its refresh brings the window along); Space
// and Esc close it. Main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace brindlex {

class FilePreview;

class QLCoordinator : public QWidget {
    Q_OBJECT
public:
    QLCoordinator();
    ~QLCoordinator() override;

    void toggle(const QList<QByteArray>& urls, QObject* table);
    // Shows the files (the preview hook has decided to show).
    void present(const QList<QByteArray>& urls, QObject* table);
    void refresh(QObject* table, const QList<QByteArray>& urls);
    void closePreview();

    const QList<QByteArray>& urls() const { return urls_; }
    QObject* table() const { return table_.data(); }
    FilePreview* preview() const { return preview_; }

signals:
    // The window went away (a key, its close button or a toggle).
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showFirst();

    QList<QByteArray> urls_;
    QPointer<QObject> table_;
    FilePreview* preview_;
};

}  // namespace brindlex
