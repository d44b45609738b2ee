// SPDX-License-Identifier: GPL-3.0-or-later
// ContentIndexSection: the model of the General page's "本地内容搜索"
// section over a content index (the process's one unless a test gives its
// own). It keeps no index logic: each action is one call on the index and
// each figure is one of its properties. changed() fires when something the
// section shows changed (the index itself signals only on a real change).
// Main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace brindlex {

class ContentIndex;

class ContentIndexSection : public QObject {
    Q_OBJECT
public:
    explicit ContentIndexSection(ContentIndex& index, QObject* parent = nullptr);

    ContentIndex& index() const { return index_; }

    bool enabled() const;
    // Switches the index on or off; it starts or stops itself.
    void setEnabled(bool on);

    struct Folder {
        QByteArray path;
        QString name;  // the last component, or the whole path when it has none
        QString fullPath;
        bool operator==(const Folder&) const = default;
    };
    QList<Folder> folders() const;
    void addFolder(const QByteArray& path);
    void removeFolder(const QByteArray& path);

    bool isIndexing() const;
    double progress() const;
    // The percentage shown while indexing: the fraction dropped toward zero,
    // so only a finished pass reads 100.
    static int percent(double progress);
    // "正在建立索引… 99%" while indexing, else "已索引 N 个文件".
    QString statusText() const;
    // Empty when the index has no failure to show.
    QString lastError() const;

    // Rebuilding and clearing wait while a pass runs.
    bool canRebuild() const { return enabled() && !isIndexing(); }
    bool canClear() const { return !isIndexing(); }
    // A fresh full pass over every folder (nothing while the index is off).
    void rebuild();
    // Empties the index; it is not restarted and keeps its switch.
    void clear();

signals:
    void changed();

private:
    ContentIndex& index_;
};

}  // namespace brindlex
