// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/links.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/placement.h"
#include "platform/fs.h"

namespace brindlex {

namespace {

// Creates symbolic links under free names and resolves links back to their items. makeLinks goes
// through the items and turns each result into an action or a failure. createSymbolicLink picks a
// name with uniqueLinkURL, tries it and picks again if another writer took it first, at most this
// many times. The link text is absolute, so it does not depend on the folder the link lies in.
constexpr int kMaxLinkAttempts = 50;

OpResult<QByteArray> missingOriginal() {
    return OpResult<QByteArray>::failure(FileOpError::failed(Lq("原文件已不在（可能已移动或删除）")));
}

std::optional<QByteArray> readLinkText(const QByteArray& link) {
    QByteArray buffer(4096, '\0');
    for (;;) {
        const long n = platform::fsSyscalls().readlinkat(AT_FDCWD, link.constData(), buffer.data(),
                                                         static_cast<unsigned long>(buffer.size()));
        if (n < 0) return std::nullopt;
        // readlinkat truncates silently, so a completely filled buffer proves nothing: 4096 bytes
        // returned into 4096 means another read with 8192.
        if (n < buffer.size()) return buffer.left(n);
        buffer.resize(buffer.size() * 2);  // maybe cut short: read again with room
    }
}

}  // namespace

QByteArray uniqueLinkURL(const QByteArray& folder, const QByteArray& name) {
    QByteArray candidate = childPath(folder, name);
    // Numbering starts at 2: with "a" and "a 2" taken, the result is "a 3". Nothing is reserved,
    // so the name can be taken before it is used.
    for (long long n = 2; itemExists(candidate); ++n) candidate = childPath(folder, name + ' ' + QByteArray::number(n));
    return candidate;
}

OpResult<QByteArray> createSymbolicLink(const QByteArray& item, const std::optional<QByteArray>& folder,
                                        const BeforeCreateHook& beforeCreate) {
    if (!itemExists(item)) return missingOriginal();
    const QByteArray target = standardizedPath(item);
    const QByteArray where = folder.value_or(parentPath(target));
    const QByteArray name = QFile::encodeName(Lq("%@ 符号链接", QFile::decodeName(lastComponent(target))));
    for (int attempt = 0; attempt < kMaxLinkAttempts; ++attempt) {
        const QByteArray candidate = uniqueLinkURL(where, name);
        // Runs before each attempt, so one call may invoke it several times, with different names.
        if (beforeCreate) beforeCreate(candidate);
        if (platform::fsSyscalls().symlinkat(target.constData(), AT_FDCWD, candidate.constData()) == 0)
            return OpResult<QByteArray>::success(candidate);
        // Only a taken name is worth another round; another error, such as a read-only file
        // system, is reported at once.
        if (errno != EEXIST) return OpResult<QByteArray>::failure(FileOpError::posix(errno));
    }
    return OpResult<QByteArray>::failure(FileOpError::failed(Lq("找不到可用的文件名")));
}

QString aliasUnavailableReason() { return Lq("Linux 没有替身，请改用符号链接"); }

OpResult<QByteArray> createAlias(const QByteArray& item, const std::optional<QByteArray>&) {
    if (!itemExists(item)) return missingOriginal();
    return OpResult<QByteArray>::failure(FileOpError::failed(aliasUnavailableReason()));
}

std::optional<QByteArray> linkTarget(const QByteArray& link) {
    struct ::stat st;
    // The link itself is examined, not its target; if it were followed, a link to a regular file
    // would be rejected as no link.
    if (platform::fsSyscalls().fstatat(AT_FDCWD, link.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode))
        return std::nullopt;
    const std::optional<QByteArray> text = readLinkText(link);
    if (!text || text->isEmpty()) return std::nullopt;
    // A relative text counts from the link's folder: ../c in /a/b/l becomes /a/b/../c and then
    // /a/c.
    const QByteArray resolved =
        standardizedPath(text->startsWith('/') ? *text : childPath(parentPath(standardizedPath(link)), *text));
    if (!itemExists(resolved)) return std::nullopt;
    return resolved;
}

QString linkSummary(long long count, bool symbolic) {
    return symbolic ? Lq("已创建 %lld 个符号链接", count) : Lq("已制作 %lld 个替身", count);
}

FileTaskOutcome makeLinks(const std::vector<QByteArray>& items, bool symbolic, FileTaskControl& control) {
    FileTaskOutcome outcome;
    control.setItemsTotal(static_cast<std::int64_t>(items.size()));
    for (const QByteArray& item : items) {
        if (control.isCancelled()) {
            outcome.cancelled = true;
            break;
        }
        control.setCurrentName(item);
        const OpResult<QByteArray> made = symbolic ? createSymbolicLink(item) : createAlias(item);
        if (made.ok()) {
            outcome.actions.push_back(FileAction::make(UndoKind::create, item, made.value, fileIdentityOf(made.value)));
            outcome.completed.push_back(made.value);
            outcome.completedSources.push_back(item);
        } else {
            outcome.failures.push_back(FileFailure{item, errorMessage(*made.error), std::nullopt, true});
        }
        // Failed items count as finished too, so the count reaches the total unless the task is
        // cancelled.
        control.itemFinished(control.finishItem());
    }
    return outcome;
}

}  // namespace brindlex
