// SPDX-License-Identifier: GPL-3.0-or-later
// AICollaborationSettings: the "AI 协作" page of the settings window over
// its CollaborationPage model: the authorised workspaces with add, remove
// and refresh, why the last change failed, what agents may call, and the
// MCP configuration and agent instructions to copy.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace brindlex {

class CollaborationPage;

class AICollaborationSettings : public QScrollArea {
    Q_OBJECT
public:
    explicit AICollaborationSettings(CollaborationPage& page, QWidget* parent = nullptr);
    // The page over a model of its own on the shared store, naming the MCP
    // server that belongs to this program.
    static AICollaborationSettings* create();

    // The folder chooser of "添加工作区…" (tests replace it): the chosen
    // folder's path, or none when the user cancelled.
    using FolderChooser = std::function<std::optional<QByteArray>(QWidget* parent)>;
    static FolderChooser& folderChooser();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refill();

    CollaborationPage& page_;
    QLabel* count_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QLabel* copied_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

}  // namespace brindlex
