// SPDX-License-Identifier: GPL-3.0-or-later
// A small host for the real-window test: one pane's file table on a folder,
// with file actions that log every call (and rename on disk without ever
// replacing a file). After every change it writes a state dump: the sort, the
// rows in order, the selection, whether a name is being edited, and where
// the size column's header lies on screen, and whether the window is shown.
//
//   views_table_host FOLDER LOG DUMP
#include <fstream>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "platform/fs.h"
#include "support.h"
#include "views/widgets/filetableview.h"

using namespace brindlex;

namespace {

class LoggingActions : public vxtest::RecordingActions {
public:
    explicit LoggingActions(QString log) : log_(std::move(log)) {}
    void rename(BrowserState& state, const FileItem& item, const QString& newName) override {
        vxtest::RecordingActions::rename(state, item, newName);
        const QByteArray to = childPath(parentPath(item.url), QFile::encodeName(newName));
        platform::renameExclusive(item.url.toStdString(), to.toStdString());
        write();
        if (PaneState* pane = state.activePane()) pane->load(true);
    }
    void write() {
        QFile f(log_);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(calls.join('\n').toUtf8() + '\n');
    }

private:
    QString log_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) return 2;
    const QByteArray folder = QFile::encodeName(QString::fromLocal8Bit(argv[1]));
    const QString dumpPath = QString::fromLocal8Bit(argv[3]);
    LoggingActions actions(QString::fromLocal8Bit(argv[2]));

    BrowserState state;
    PaneSlot slot;
    slot.tabs.append(state.makePane(folder));
    state.setPaneSlots({slot});
    PaneState* pane = state.paneSlots()[0].tabs[0].get();
    pane->load(false);

    QMainWindow window;
    auto* table = new FileTableView(pane, &state, &actions);
    window.setCentralWidget(table);
    window.setGeometry(0, 0, 900, 500);
    window.show();
    window.activateWindow();
    table->setFocus();

    auto dump = [&] {
        QJsonObject o;
        o["sortKey"] = rawValue(pane->sortKey());
        o["sortAsc"] = pane->sortAsc();
        QJsonArray rows;
        for (const FileItem& i : table->coordinator().items()) rows.append(i.name);
        o["rows"] = rows;
        QJsonArray selected;
        for (const QByteArray& u : table->coordinator().selectedURLs()) selected.append(QFile::decodeName(lastComponent(u)));
        o["selected"] = selected;
        o["editing"] = table->isEditingName();
        QHeaderView* h = table->horizontalHeader();
        const int size = int(FileColumn::size);
        const QPoint at = h->mapToGlobal(QPoint(h->sectionViewportPosition(size) + h->sectionSize(size) / 2, h->height() / 2));
        o["sizeHeader"] = QJsonArray{at.x(), at.y()};
        const QPoint body = table->viewport()->mapToGlobal(QPoint(200, 200));
        o["body"] = QJsonArray{body.x(), body.y()};
        o["exposed"] = window.windowHandle() && window.windowHandle()->isExposed();
        QFile f(dumpPath + ".tmp");
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write(QJsonDocument(o).toJson());
            f.close();
            QFile::remove(dumpPath);
            f.rename(dumpPath);
        }
    };
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, dump);
    timer.start(100);
    return app.exec();
}
