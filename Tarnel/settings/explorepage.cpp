// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/explorepage.h"

#include <QFile>
#include <QFileInfo>

#include "common/loctext.h"
#include "settings/companionprograms.h"

namespace brindlex {

// Lists the two companion programs with the paths that apply to this run, and locates the README.
// Each call builds the list and checks the files anew, so nothing here can go stale.
QList<ExploreTool> ExplorePage::tools() {
    QList<ExploreTool> out{
        {QStringLiteral("bx"), Lq("命令行工具：列出工作区、读取目录和文件信息、按名称查找、提交计划，再执行或回退。"), {}},
        {QStringLiteral("brindlex-mcp"), Lq("MCP 服务器：支持 MCP 的 AI 软件通过本机 stdio 接入，只在授权的工作区内工作。"), {}},
    };
    for (ExploreTool& t : out) {
        t.path = companionProgram(t.name.toUtf8());
        // A program that is missing or not executable keeps its row and its path; only this flag
        // tells the difference.
        t.present = QFileInfo(QFile::decodeName(t.path)).isExecutable();
    }
    return out;
}

QByteArray ExplorePage::readme() { return readmePath(); }

bool ExplorePage::hasReadme() { return QFileInfo(QFile::decodeName(readme())).isFile(); }

}  // namespace brindlex
