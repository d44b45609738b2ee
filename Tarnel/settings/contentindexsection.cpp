// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/contentindexsection.h"

#include <cmath>

#include <QFile>

#include "common/loctext.h"
#include "index/contentindex.h"

namespace brindlex {

// Passes the index's state through to the page: getters read it at each call, actions are
// forwarded, and six of its signals become the one changed(). Only display forms are worked out
// here, namely the folder names, the percentage and the status line. The index is held by
// reference and must outlive the section.
ContentIndexSection::ContentIndexSection(ContentIndex& index, QObject* parent) : QObject(parent), index_(index) {
    // The last-indexed date is not shown here.
    for (auto signal : {&ContentIndex::enabledChanged, &ContentIndex::rootsChanged, &ContentIndex::isIndexingChanged,
                        &ContentIndex::progressChanged, &ContentIndex::indexedCountChanged,
                        &ContentIndex::lastErrorChanged})
        connect(&index_, signal, this, &ContentIndexSection::changed);
}

bool ContentIndexSection::enabled() const { return index_.enabled(); }

void ContentIndexSection::setEnabled(bool on) { index_.setEnabled(on); }

QList<ContentIndexSection::Folder> ContentIndexSection::folders() const {
    QList<Folder> out;
    for (const QByteArray& root : index_.roots()) {
        Folder f;
        // The raw bytes are kept beside the decoded text because decoding can lose bytes that are
        // not valid in the file name encoding.
        f.path = root;
        f.fullPath = QFile::decodeName(root);
        const qsizetype slash = root.lastIndexOf('/');
        // In "/srv/data/docs" the last slash is at 9, so the name is "docs". For "/" nothing
        // follows the slash, and the full path is shown instead.
        const QByteArray last = slash < 0 ? root : root.mid(slash + 1);
        f.name = last.isEmpty() ? f.fullPath : QFile::decodeName(last);
        out.append(f);
    }
    return out;
}

void ContentIndexSection::addFolder(const QByteArray& path) { index_.addRoot(path); }

void ContentIndexSection::removeFolder(const QByteArray& path) { index_.removeRoot(path); }

bool ContentIndexSection::isIndexing() const { return index_.isIndexing(); }

double ContentIndexSection::progress() const { return index_.progress(); }

int ContentIndexSection::percent(double progress) {
    // Written as a negation so that NaN, which fails each comparison, also gives 0; converting NaN
    // to int is undefined.
    if (!(progress > 0)) return 0;
    if (progress >= 1) return 100;
    // 0.999 becomes 99.9 and shows as 99.
    return static_cast<int>(std::trunc(progress * 100));
}

QString ContentIndexSection::statusText() const {
    if (index_.isIndexing()) return Lq("正在建立索引… %lld%%", static_cast<long long>(percent(index_.progress())));
    return Lq("已索引 %lld 个文件", static_cast<long long>(index_.indexedCount()));
}

QString ContentIndexSection::lastError() const { return index_.lastError(); }

void ContentIndexSection::rebuild() {
    // Starts the index when it is not running, then a full pass that
    // replaces one already running.
    index_.requestRescan();
}

void ContentIndexSection::clear() { index_.clear(); }

}  // namespace brindlex
