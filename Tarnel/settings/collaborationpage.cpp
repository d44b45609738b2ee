// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/collaborationpage.h"

#include <nlohmann/json.hpp>


#include "collabstore/collaborationstore.h"
#include "common/loctext.h"
#include "common/observed.h"
#include "settings/companionprograms.h"

namespace brindlex {

// Presents the shared store's workspaces and last error without copying them: the getters read the
// store at the time of the call, and two of its signals are passed on as changed(). Adding,
// removing and reloading go straight to the store. The copy actions hand a text to the caller's
// `put` and then set a confirmation, which has its own signal. The store is held by reference and
// must outlive the page.
CollaborationPage::CollaborationPage(CollaborationStore& store, QByteArray command, QObject* parent)
    : QObject(parent), store_(store), command_(std::move(command)) {
    connect(&store_, &CollaborationStore::workspacesChanged, this, &CollaborationPage::changed);
    connect(&store_, &CollaborationStore::lastErrorChanged, this, &CollaborationPage::changed);
}

QList<CollaborationPage::Row> CollaborationPage::rows() const {
    QList<Row> out;
    for (const Workspace& w : store_.workspaces())
        out.append({QString::fromStdString(w.id), QString::fromStdString(w.name), QByteArray::fromStdString(w.path)});
    return out;
}

QString CollaborationPage::countText() const {
    return Lq("已授权 %lld 个工作区", static_cast<long long>(store_.workspaces().size()));
}

bool CollaborationPage::showsEmptyHint() const { return store_.workspaces().empty(); }

QString CollaborationPage::errorText() const { return store_.lastError(); }

// The JSON library writes the quotes around the path itself, which is why %1 stands bare in the
// template: a path /opt/a"b goes in as "/opt/a\"b". The replace handler puts U+FFFD for bytes that
// are not valid UTF-8, where the default handler would throw.
QString CollaborationPage::mcpConfig(const QByteArray& command) {
    // A JSON string, so that a quote or a backslash in the path stays the path.
    const std::string quoted = nlohmann::json(command.toStdString())
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QStringLiteral("{\n  \"mcpServers\": {\n    \"brindlex\": { \"command\": %1 }\n  }\n}")
        .arg(QString::fromStdString(quoted));
}

QString CollaborationPage::collaborationBrief() {
    // clang-format off
    return Lq("你正在通过 Brindlex 与用户协作管理本地文件。先调用 brindlex_list_workspaces，只在用户授权的工作区内工作。用 directory_context、find_files 和 file_info 读取元数据；不要默认读取正文或扫描工作区外路径。对移动、改名、建目录只能调用 brindlex_create_plan：向用户解释计划与影响，并等待明确确认。不要用 shell 的 mv、rm 或直接修改 Brindlex 数据。Brindlex 原则：范围受限、计划先行、用户可见、可回退。");
    // clang-format on
}

QByteArray CollaborationPage::mcpCommand() { return companionProgram("brindlex-mcp"); }

void CollaborationPage::setCopied(const QString& text) {
    assignAndNotify(this, copied_, text, &CollaborationPage::copiedChanged);
}

// The text is handed over first, so a `put` that throws leaves the old confirmation standing.
void CollaborationPage::copyConfig(const Put& put) {
    put(mcpConfig());
    setCopied(Lq("已复制 MCP 配置"));
}

void CollaborationPage::copyBrief(const Put& put) {
    put(collaborationBrief());
    setCopied(Lq("已复制协作说明"));
}

void CollaborationPage::reload() { store_.reload(); }

// Passes on the store's answer; after a false, errorText() has the reason.
bool CollaborationPage::add(const QByteArray& folder) { return store_.grant(folder); }

bool CollaborationPage::remove(const QString& id) { return store_.remove(id); }

}  // namespace brindlex
