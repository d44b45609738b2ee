// SPDX-License-Identifier: GPL-3.0-or-later
// A TaskHost for the engine's tests: it answers at once, records every call
// in order ("status …", "report …", "reload", "select …", "ask …",
// "moved …"), answers a conflict question with the resolution it is given
// (none: it stops the question), and can be made absent as a closed window
// is. Its journal is the one handed in. Main thread.
#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "fileops/conflictrequest.h"
#include "fileops/taskhost.h"
#include "fileops/undojournal.h"

namespace testsupport {

class FakeTaskHost : public brindlex::TaskHost {
public:
    explicit FakeTaskHost(brindlex::UndoJournal& journal) : journal_(journal) {}

    bool present() const override { return present_; }
    bool isActive() const override { return active; }
    void setStatus(const QString& text) override {
        if (!present_) return;
        status = text;
        calls << QStringLiteral("status ") + text;
    }
    void showReport(std::shared_ptr<const brindlex::FileTaskReport> r) override {
        if (!present_) return;
        report = std::move(r);
        calls << QStringLiteral("report ") + report->title;
    }
    void reloadPanes() override {
        if (present_) calls << QStringLiteral("reload");
    }
    QByteArray activeFolder() const override { return present_ ? folder : QByteArray(); }
    void select(const QByteArray& in, const QList<QByteArray>& items, bool rename) override {
        if (!present_ || in != folder) return;
        selected = items;
        calls << QStringLiteral("select ") + QString::fromUtf8(items.join(' ')) + (rename ? " rename" : "");
    }
    void ask(std::shared_ptr<brindlex::ConflictRequest> request) override {
        calls << QStringLiteral("ask ") + request->id().toString();
        ++questions;
        if (!present_ || !answer) return request->stop();
        request->finish(*answer);
    }
    brindlex::UndoJournal& journal() override { return journal_; }
    void itemsMoved(const std::vector<std::pair<QByteArray, QByteArray>>& pairs) override {
        for (const auto& [from, to] : pairs) calls << QStringLiteral("moved ") + QString::fromUtf8(from + " " + to);
    }

    // Closes the window: from now on nothing shows.
    void close() { present_ = false; }

    QByteArray folder;  // the active pane's folder
    bool active = false;
    std::optional<brindlex::ConflictResolution> answer;
    QStringList calls;
    QString status;
    std::shared_ptr<const brindlex::FileTaskReport> report;
    QList<QByteArray> selected;
    int questions = 0;

private:
    brindlex::UndoJournal& journal_;
    bool present_ = true;
};

}  // namespace testsupport
