// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileops/archives.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browser/pathutil.h"
#include "common/loctext.h"
#include "fileops/placement.h"
#include "fileops/primitives.h"
#include "fileops/runtool.h"
#include "fileops/templedger.h"
#include "platform/fs.h"
#include "platform/spawn.h"

namespace brindlex::FileOps {

namespace {

// Packs items of one folder into a zip and unpacks zip, tar and gzip files by running command-line
// tools. Both directions check the request, find the tool, let it write to a staging path, and
// then move the finished result to a free name with placeResult. The final name therefore appears
// only after the tool has succeeded, and a failed run or move removes the staging path. The suffix
// table decides which tool unpacks an archive and what the result is called.
struct Suffix {
    const char* text;  // with its dot
    ArchiveKind kind;
};
// The first match wins, so the double suffixes must stand before ".gz": "a.tar.gz" is a tar with
// the base name "a", not a gzip file with the base name "a.tar".
constexpr Suffix kSuffixes[] = {
    {".tar.gz", ArchiveKind::tar}, {".tar.bz2", ArchiveKind::tar}, {".tar.xz", ArchiveKind::tar},
    {".tgz", ArchiveKind::tar},    {".tbz2", ArchiveKind::tar},    {".tbz", ArchiveKind::tar},
    {".txz", ArchiveKind::tar},    {".tar", ArchiveKind::tar},     {".zip", ArchiveKind::zip},
    {".gz", ArchiveKind::gzipFile},
};

// A tool and the Debian package that carries it.
struct Tool {
    const char* program;
    const char* package;
};
constexpr Tool kZip{"zip", "zip"};
constexpr Tool kBsdtar{"bsdtar", "libarchive-tools"};
constexpr Tool kGzip{"gzip", "gzip"};

QString missingToolText(const Tool& tool) {
    return Lq("找不到程序 %@，请安装软件包 %@", QString::fromUtf8(tool.program), QString::fromUtf8(tool.package));
}

// The tool's path, or the failure that names the missing program; a failed
// start reads like the runner's ("…（退出码 -1）").
OpResult<std::filesystem::path> locate(const Tool& tool) {
    if (auto p = platform::findExecutable(tool.program)) return OpResult<std::filesystem::path>::success(*p);
    return OpResult<std::filesystem::path>::failure(toolError(-1, missingToolText(tool), false));
}

std::string str(const QByteArray& b) { return b.toStdString(); }

QString nameText(const QByteArray& path) { return QString::fromUtf8(lastComponent(path)); }

// Moves the finished item to the first free form of `name` in `folder`,
// never replacing: a name taken meanwhile moves on to the next one.
OpResult<QByteArray> placeResult(const QByteArray& item, const QByteArray& folder, const QByteArray& name) {
    OpStatus placed;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray target = uniqueURL(folder, name);
        placed = renameExclusive(item, target);
        if (placed) return OpResult<QByteArray>::success(target);
        // Only a taken name is worth another try; any other error ends the loop, and the last
        // error is the one returned.
        if (!placed.error->isPosix(EEXIST)) break;
    }
    return OpResult<QByteArray>::failure(*placed.error);
}

bool sameFolder(const QByteArray& a, const QByteArray& b) {
    if (a == b) return true;
    // One folder can be reached by different paths, for example through a symlink. Flags of 0
    // follow links, and device and inode together identify the folder. If either lookup fails, the
    // folders count as different.
    struct stat sa {}, sb {};
    const auto& sys = platform::fsSyscalls();
    return sys.fstatat(AT_FDCWD, a.constData(), &sa, 0) == 0 && sys.fstatat(AT_FDCWD, b.constData(), &sb, 0) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// An unpacking that failed, in our words where the tool's lines tell why (the
// tools run in the C locale): a member that would leave the folder, a full
// disk; else the tool's own last line.
FileOpError unpackError(const ToolResult& run) {
    if (run.cancelled) return toolError(run);
    // An exhausted quota is reported as a full disk too. strerrordesc_np gives the untranslated
    // text, which matches the tools' C locale.
    for (const int err : {ENOSPC, EDQUOT})
        if (const char* text = ::strerrordesc_np(err))
            for (const QString& line : run.lines)
                if (line.contains(QLatin1String(text))) return FileOpError::posix(ENOSPC);
    for (const char* refusal : {": Path contains '..'", ": Cannot extract through symlink"})
        for (const QString& line : run.lines)
            if (const qsizetype at = line.indexOf(QLatin1String(refusal)); at > 0)
                return FileOpError::failed(Lq("压缩包里的“%@”指向解压文件夹以外的位置，为安全起见没有解压", line.left(at)));
    return toolError(run);
}

}  // namespace

std::optional<ArchiveName> archiveKind(const QByteArray& path) {
    const QByteArray name = lastComponent(path);
    const QByteArray lower = name.toLower();
    for (const Suffix& s : kSuffixes) {
        const qsizetype n = qsizetype(std::char_traits<char>::length(s.text));
        // A name that is only a suffix, such as ".zip", would leave an empty base name and does
        // not match. The test uses the lower-case copy, but the base name is cut from the
        // original: "Photos.ZIP" gives "Photos" and "zip".
        if (lower.size() > n && lower.endsWith(s.text))
            return ArchiveName{s.kind, name.left(name.size() - n), QByteArray(s.text + 1)};
    }
    return std::nullopt;
}

std::optional<QString> archiveToolProblem(bool extracting) {
    // No archive is given here, so extracting asks for both tools; the first one missing is
    // reported.
    for (const Tool& t : extracting ? std::vector<Tool>{kBsdtar, kGzip} : std::vector<Tool>{kZip})
        if (!platform::findExecutable(t.program)) return missingToolText(t);
    return std::nullopt;
}

OpResult<QByteArray> compressItems(const std::vector<QByteArray>& requested, FileTaskControl* control) {
    using R = OpResult<QByteArray>;
    if (requested.empty()) return R::failure(FileOpError::failed(Lq("没有要压缩的项目")));
    std::vector<QByteArray> unique;
    // The linear search keeps the order of the request, whose first item sets the folder.
    for (const QByteArray& item : requested)
        if (std::find(unique.begin(), unique.end(), item) == unique.end()) unique.push_back(item);
    QStringList missing;
    for (const QByteArray& item : unique)
        if (!itemExists(item)) missing << nameText(item);
    if (!missing.isEmpty()) return R::failure(FileOpError::failed(Lq("找不到：%@", missing.join(QStringLiteral("、")))));

    const QByteArray folder = parentPath(unique.front());
    for (const QByteArray& item : unique)
        if (!sameFolder(parentPath(item), folder))
            return R::failure(FileOpError::failed(Lq("所选项目不在同一个文件夹里")));
    // One folder: one name is one item, given once (zip refuses a name twice).
    std::vector<QByteArray> items;
    // Paths that spell the folder differently pass the first filter: "/a/x" and "/link/x", with
    // link leading to /a, are one item and are packed once.
    std::set<QByteArray> names;
    for (const QByteArray& item : unique)
        if (names.insert(lastComponent(item)).second) items.push_back(item);

    const QByteArray archiveName = items.size() == 1 ? fittedName(splitName(lastComponent(items.front())).first, {}, "zip")
                                                     : Lq("归档.zip").toUtf8();
    auto zip = locate(kZip);
    if (!zip.ok()) return R::failure(*zip.error);

    // zip writes a temporary file of its own beside its output: both stay in
    // the hidden folder, which goes as a whole.
    const Staging stage(folder, "zip");
    const QByteArray& staging = stage.path;
    if (platform::fsSyscalls().mkdirat(AT_FDCWD, staging.constData(), 0700) != 0)
        return R::failure(FileOpError::posix(errno));
    const QByteArray output = childPath(staging, "archive.zip");
    // -y stores symlinks as links, and -nw turns off wildcards, so a name like "a[1].txt" is taken
    // literally. The "./" before each name keeps one that starts with "-" from being read as an
    // option.
    std::vector<std::string> args{"-r", "-y", "-q", "-nw", str(output)};
    for (const QByteArray& item : items) args.push_back("./" + str(lastComponent(item)));
    const ToolResult run = runTool(zip.value, args, str(folder), -1, control);
    // Success also needs the output to exist, since it is moved next.
    if (!run.succeeded() || !itemExists(output)) {
        removeQuietly(staging);
        return R::failure(toolError(run));
    }
    R placed = placeResult(output, folder, archiveName);
    removeQuietly(staging);
    return placed;
}

OpResult<QByteArray> extractArchive(const QByteArray& archive, FileTaskControl* control) {
    using R = OpResult<QByteArray>;
    struct stat st {};
    // Flags of 0 follow a symlink, so the file type tested below is that of the link's target.
    if (platform::fsSyscalls().fstatat(AT_FDCWD, archive.constData(), &st, 0) != 0)
        return R::failure(FileOpError::failed(Lq("原文件已不在（可能已移动或删除）")));
    const auto kind = archiveKind(archive);
    if (!kind) return R::failure(FileOpError::failed(Lq("不支持的压缩格式")));
    // A FIFO or a device would keep the tool reading for ever.
    if (!S_ISREG(st.st_mode)) return R::failure(FileOpError::failed(Lq("只能解压普通文件")));
    auto tool = locate(kind->kind == ArchiveKind::gzipFile ? kGzip : kBsdtar);
    if (!tool.ok()) return R::failure(*tool.error);

    const QByteArray folder = parentPath(archive);
    const Staging stage(folder, "extract");
    const QByteArray& staging = stage.path;
    ToolResult run;
    if (kind->kind == ArchiveKind::gzipFile) {
        // O_EXCL refuses a path that already exists, so nothing is overwritten. This file itself
        // becomes the result, hence the ordinary mode 0666, less the umask.
        platform::Fd out(platform::fsSyscalls().openat(AT_FDCWD, staging.constData(),
                                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out.valid()) return R::failure(FileOpError::failed(Lq("无法在这个文件夹里写入")));
        run = runTool(tool.value, {"-d", "-c", "--", str(archive)}, {}, out.get(), control);
        // A write-back error shows only at close.
        if (run.succeeded() && ::close(out.release()) != 0) {
            // Saved first, because the removal can change errno.
            const int err = errno;
            removeQuietly(staging);
            return R::failure(FileOpError::posix(err));
        }
    } else {
        if (platform::fsSyscalls().mkdirat(AT_FDCWD, staging.constData(), 0777) != 0)
            return R::failure(FileOpError::posix(errno));
        // --no-same-owner leaves the unpacked files to the user running the tool. Without -P,
        // bsdtar refuses members with ".." and paths through symlinks; unpackError looks for those
        // messages.
        run = runTool(tool.value, {"-x", "-f", str(archive), "-C", str(staging), "--no-same-owner"}, {}, -1,
                      control);
    }
    if (!run.succeeded()) {
        removeQuietly(staging);
        return R::failure(unpackError(run));
    }
    // The staging item itself is renamed, so a tar or zip gives one folder whatever it holds.
    // After a successful move nothing is left to remove, unlike in compressItems, where the
    // staging folder remains.
    R placed = placeResult(staging, folder, kind->baseName);
    if (!placed.ok()) removeQuietly(staging);
    return placed;
}

}  // namespace brindlex::FileOps
