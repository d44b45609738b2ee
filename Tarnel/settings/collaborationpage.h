// SPDX-License-Identifier: GPL-3.0-or-later
// CollaborationPage: the model of the "AI 协作" settings page. It shows the
// shared CollaborationStore's workspaces and its last failure, adds and
// removes workspaces through the store, and builds the two texts the page
// copies: the MCP client configuration and the instructions for an agent.
// Keeps nothing but the confirmation of the last copy. Main thread only.
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace brindlex {

class CollaborationStore;

class CollaborationPage : public QObject {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QString name;
        QByteArray path;
        bool operator==(const Row&) const = default;
    };

    // `command` is the MCP server the configuration starts.
    CollaborationPage(CollaborationStore& store, QByteArray command, QObject* parent = nullptr);

    QList<Row> rows() const;
    QString countText() const;
    // The hint shown while no workspace is authorised.
    bool showsEmptyHint() const;
    // Why the last add, removal or reload failed; empty after a good reload.
    QString errorText() const;
    // The confirmation beside the copy buttons; empty until a copy.
    const QString& copied() const { return copied_; }

    QString mcpConfig() const { return mcpConfig(command_); }
    // The five lines of the configuration, no line feed after the last.
    static QString mcpConfig(const QByteArray& command);
    // The instructions, in the interface language.
    static QString collaborationBrief();
    // The MCP server that came with this program.
    static QByteArray mcpCommand();

    // The clipboard is the widget's: `put` writes one plain text there.
    using Put = std::function<void(const QString&)>;
    void copyConfig(const Put& put);
    void copyBrief(const Put& put);

    // Showing the page and its Refresh button re-read the core's files.
    void reload();
    bool add(const QByteArray& folder);
    bool remove(const QString& id);

signals:
    // Rows, count, hint or error text changed.
    void changed();
    void copiedChanged();

private:
    void setCopied(const QString& text);

    CollaborationStore& store_;
    QByteArray command_;
    QString copied_;
};

}  // namespace brindlex
