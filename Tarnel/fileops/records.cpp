// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/records.h"

#include <cerrno>

#include "common/loctext.h"

namespace brindlex {

// Turns error values into localised texts and shapes lists of file actions for the undo journal.
// Both errorMessage() overloads pick a text by the kind of error: they hand on a message that is
// already localised, or fall back on the wording of posixMessage(), so the same cause reads the
// same everywhere. compactActions() is separate from them and reduces a list to bare path pairs
// when these lose nothing, adding ordered steps when they would.
std::optional<FileIdentity> fileIdentityOf(const QByteArray& path) {
    return platform::identity(std::filesystem::path(path.toStdString()), false);
}

// These strings are what gets stored, so changing one would part new entries from those already
// written.
QString undoKindName(UndoKind kind) {
    switch (kind) {
        case UndoKind::move: return QStringLiteral("move");
        case UndoKind::rename: return QStringLiteral("rename");
        case UndoKind::trash: return QStringLiteral("trash");
        case UndoKind::copy: return QStringLiteral("copy");
        case UndoKind::create: return QStringLiteral("create");
        case UndoKind::tags: return QStringLiteral("tags");
    }
    return {};
}

QString posixMessage(int e) {
    switch (e) {
        case EPERM: return Lq("不允许执行此操作");
        case ENOENT: return Lq("文件或文件夹不存在");
        case EIO: return Lq("读写磁盘时出错");
        case ENXIO:
        case ENODEV: return Lq("设备不可用");
        case E2BIG:
        case EINVAL: return Lq("参数无效");
        case EBADF: return Lq("文件已关闭");
        case EAGAIN: return Lq("资源暂时不可用，请稍后再试");
        case ENOMEM: return Lq("内存不足");
        case EACCES: return Lq("没有权限");
        case EBUSY: return Lq("项目正被使用");
        case EEXIST: return Lq("已有同名的项目");
        case EXDEV: return Lq("不能在不同的卷之间直接移动");
        case ENOTDIR: return Lq("路径中有一项不是文件夹");
        case EISDIR: return Lq("这是一个文件夹");
        case ENFILE:
        case EMFILE: return Lq("打开的文件太多");
        case ETXTBSY: return Lq("文件正在运行，不能修改");
        case EFBIG: return Lq("文件太大");
        case ENOSPC: return Lq("磁盘空间不足");
        case EROFS: return Lq("卷是只读的");
        case EMLINK: return Lq("链接太多");
        case EPIPE: return Lq("连接已中断");
        case ENAMETOOLONG: return Lq("名称太长");
        case ENOTEMPTY: return Lq("文件夹不是空的");
        case ELOOP: return Lq("符号链接的层级太多");
        case ENODATA: return Lq("没有数据");
        // On Linux EOPNOTSUPP has the same value as ENOTSUP, so a case of its own would be a
        // duplicate label and not compile.
        case ENOTSUP: return Lq("这个卷不支持此操作");
        case ECANCELED: return Lq("已取消");
        case EDQUOT: return Lq("超出了磁盘配额");
        case ESTALE: return Lq("网络文件已失效，请重新连接");
        case ETIMEDOUT: return Lq("操作超时");
        case ENOTCONN:
        case ECONNRESET:
        case EHOSTDOWN: return Lq("与服务器的连接已断开");
        case ENOSYS: return Lq("系统不支持此操作");
        // The number stays in the text so that an unlisted error can still be identified.
        default: return Lq("未知错误（%lld）", static_cast<long long>(e));
    }
}

QString errorMessage(const FileOpError& error) {
    switch (error.kind) {
        case FileOpError::Kind::posix: return posixMessage(error.code);
        case FileOpError::Kind::failed: return error.message;
        case FileOpError::Kind::cancelled: return Lq("已取消");
    }
    return {};
}

QString errorMessage(const RenameFailure& failure) {
    switch (failure.kind) {
        case RenameFailure::Kind::failed: return failure.message;
        case RenameFailure::Kind::missing: return posixMessage(ENOENT);
        case RenameFailure::Kind::exists: return posixMessage(EEXIST);
    }
    return {};
}

std::optional<CompactedActions> compactActions(const std::vector<FileAction>& actions, UndoKind preferred) {
    if (actions.empty()) return std::nullopt;
    CompactedActions out;
    bool hasPreferred = false;
    for (const auto& a : actions) hasPreferred = hasPreferred || a.kind == preferred;
    // The preferred kind wins if it occurs at all, wherever it stands; otherwise the first action
    // decides. For copy, move with move preferred, the kind is move and pairs holds just the
    // second action.
    out.kind = hasPreferred ? preferred : actions.front().kind;
    bool plain = true;
    for (const auto& a : actions) {
        if (a.kind == out.kind) out.pairs.emplace_back(a.from, a.to);
        // A pair has room for two paths, so one action of another kind, or one with an identity,
        // size, time or tags, makes the steps necessary.
        if (a.kind != out.kind || a.identity || a.size || a.mtime || a.tagsBefore || a.tagsAfter) plain = false;
    }
    if (plain) return out;
    for (const auto& a : actions) {
        // A new step begins whenever the kind changes, which keeps the original order: copy, copy,
        // move, copy gives three steps with 2, 1 and 1 pairs. Merging all copies would lose the
        // place of the move between them.
        if (out.steps.empty() || out.steps.back().kind != a.kind) out.steps.push_back(UndoStep{a.kind, {}});
        out.steps.back().pairs.push_back(UndoPair{a.from, a.to, a.identity, a.size, a.mtime, a.tagsBefore, a.tagsAfter});
    }
    return out;
}

}  // namespace brindlex
