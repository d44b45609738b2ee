// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/fileinfo.h"

#include <cmath>
#include <mutex>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QUrl>
#include <QXmlStreamReader>

#include "browser/filelister.h"
#include "common/loctext.h"
#include "platform/imagemeta.h"
#include "platform/media.h"
#include "platform/mime.h"
#include "platform/pdf.h"
#include "platform/xattr.h"
#include "platform/xdgpaths.h"

namespace brindlex {

// Collects what can be shown about one path and turns parts of it into display text.
// loadBasicInfo() fills a snapshot step by step: statx gives the item's type, that decides how its
// MIME type is found, and the MIME type decides whether image or PDF details are read. Audio and
// video details come from a separate call, loadMediaInfo(), and isAudioVisual() tells from a
// snapshot whether its type is of that sort. Last-opened dates come from the desktop's
// recent-files list, whose parsed form is kept in a cache shared by all callers under a mutex.
QString PermissionInfo::symbolicText() const {
    static const char rwx[] = "rwxrwxrwx";
    QString out(9, QLatin1Char('-'));
    // Bit 8 is the owner's read bit and bit 0 the others' execute bit. Mode 0640 has bits 8, 7 and
    // 5 set, which gives "rw-r-----".
    for (int i = 0; i < 9; ++i)
        if (mode & (1u << (8 - i))) out[i] = QLatin1Char(rwx[i]);
    return out;
}

// Rests on the access checks made for this process, not on the mode bits, so it can differ from
// what symbolicText() suggests, for example on a read-only mount.
QString PermissionInfo::accessText() const {
    if (canRead && canWrite) return Lq("你可以读取与写入");
    if (canRead) return Lq("你只能读取");
    if (canWrite) return Lq("你只能写入");
    return Lq("你没有访问权限");
}

bool FileInfoSnapshot::isAudioVisual() const {
    return contentType && (contentType->startsWith(QLatin1String("audio/")) || contentType->startsWith(QLatin1String("video/")));
}

// An empty file or an unknown size is never online. A size of 5000 with 0 allocated is, with 8192
// allocated is not, and with the allocation unknown the size alone decides, so it is.
bool looksOnline(std::optional<qint64> size, std::optional<qint64> allocated) {
    const bool some = size && *size > 0;
    return allocated ? some && *allocated == 0 : some;
}

namespace {

// The nanoseconds always count forward, also before 1970: -1 s and 500000000 ns is half a second
// before the epoch.
Date dateOf(const struct statx_timestamp& t) {
    return Date(std::chrono::seconds(t.tv_sec)) +
           std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(t.tv_nsec));
}

QString userName(uid_t uid) {
    char buf[4096];
    struct passwd pw {};
    struct passwd* out = nullptr;
    // A missing entry is reported as success with a null result, so both are tested; the number
    // then stands in for the name. The name lies in buf and is copied before returning.
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &out) == 0 && out) return QString::fromUtf8(out->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid) {
    char buf[4096];
    struct group gr {};
    struct group* out = nullptr;
    if (getgrgid_r(gid, &gr, buf, sizeof buf, &out) == 0 && out) return QString::fromUtf8(out->gr_name);
    return QString::number(gid);
}

// The first bytes of a regular file, for the MIME database's magic: opened
// without blocking and checked to be regular after opening.
QByteArray headOf(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    QByteArray head;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.resize(4096);
        const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
        // A short read keeps only the bytes that arrived, and a failed one (-1) leaves the head
        // empty.
        head.resize(n > 0 ? n : 0);
    }
    ::close(fd);
    return head;
}

// A regular file opened for reading, or -1.
int openRegular(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    // Checked on the descriptor, since the path may have come to name something else since it was
    // last examined. The caller closes the descriptor it gets.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<QString> textOrNone(const std::string& s) {
    if (s.empty()) return std::nullopt;
    const QString text = QString::fromUtf8(s.data(), qsizetype(s.size()));
    // Trimming serves only the test: text of nothing but white space counts as none, while other
    // text keeps its outer spaces.
    if (text.trimmed().isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

// The descriptor stays the caller's to close.
std::optional<ImageInfo> loadImageInfo(int fd) {
    const auto details = platform::readImageDetails(fd);
    if (!details) return std::nullopt;
    ImageInfo info;
    info.pixelWidth = details->width;
    info.pixelHeight = details->height;
    if (details->colorSpace) info.colorSpace = QString::fromStdString(*details->colorSpace);
    info.dpi = details->dpi;
    return info;
}

FileInfoSnapshot loadBasicInfo(const QByteArray& path, const OnlinePredicate& online) {
    FileInfoSnapshot s;
    s.url = path;
    s.name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    struct statx st {};
    bool haveStat = ::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT,
                            STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
    if (!haveStat)  // a link whose target is gone: the link itself
        haveStat = ::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                           STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
    const bool isDir = haveStat && S_ISDIR(st.stx_mode);
    const bool isRegular = haveStat && S_ISREG(st.stx_mode);
    s.isDirectory = isDir;
    if (haveStat) {
        // The mask drops the file type and the set-id and sticky bits: 0104755 becomes 0755.
        // AT_EACCESS checks with the effective user and group, as a real open would.
        s.permission = PermissionInfo{std::uint16_t(st.stx_mode & 0777),
                                      ::faccessat(AT_FDCWD, path.constData(), R_OK, AT_EACCESS) == 0,
                                      ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) == 0};
        s.owner = userName(st.stx_uid);
        s.group = groupName(st.stx_gid);
        // Not every file system records a creation time; without the mask test the zeroed field
        // would show as 1970.
        if (st.stx_mask & STATX_BTIME) s.created = dateOf(st.stx_btime);
        if (st.stx_mask & STATX_MTIME) s.modified = dateOf(st.stx_mtime);
    }
    if (!isDir) {
        s.size = haveStat ? qint64(st.stx_size) : 0;
        // stx_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are
        // 4096 bytes.
        s.allocated = haveStat ? qint64(st.stx_blocks) * 512 : 0;
    }

    // The type: by content for regular files, by name for the rest (a FIFO
    // or a device is never opened).
    static const QMimeDatabase db;
    QMimeType type;
    if (isRegular) type = db.mimeTypeForFileNameAndData(s.name, headOf(path));
    else if (haveStat && !isDir) type = db.mimeTypeForFile(QFile::decodeName(path), QMimeDatabase::MatchExtension);
    if (type.isValid() && type.name() != QLatin1String(platform::kDefaultMimeName) && isRegular)
        s.contentType = type.name();
    // A type found from the content wins over the name's description only when the two types
    // differ; the generic word is the last resort.
    const QString byName = isDir ? QString() : FileLister::kindDescription(path);
    if (isDir) s.kind = Lq("文件夹");
    else if (s.contentType && platform::mimeNameForFileName(s.name) != *s.contentType && type.isValid() &&
             !type.comment().isEmpty())
        s.kind = type.comment();
    else if (!byName.isEmpty()) s.kind = byName;
    else s.kind = Lq("文件");

    s.lastOpened = lastOpenedDate(path);
    if (const auto comment = platform::readComment(std::filesystem::path(path.toStdString())); comment.ok())
        s.comment = textOrNone(comment.text);
    if (const auto tags = platform::readTags(path.constData()); tags.ok())
        for (const std::string& t : tags.tags) s.tags << QString::fromUtf8(t.data(), qsizetype(t.size()));
    s.isOnline = !isDir && (online ? online(s.size, s.allocated) : false);

    // An online file leaves image and pdfPages unset, as neither branch opens it.
    if (s.contentType && !isDir && !s.isOnline) {
        if (s.contentType->startsWith(QLatin1String("image/"))) {
            if (const int fd = openRegular(path); fd >= 0) {
                s.image = loadImageInfo(fd);
                ::close(fd);
            }
        } else if (platform::mimeInherits(*s.contentType, QStringLiteral("application/pdf"))) {
            platform::PdfOpenError error = platform::PdfOpenError::none;
            // Page calls on a locked document crash poppler: open() hands none back.
            if (auto doc = platform::PdfDocument::open(std::filesystem::path(path.toStdString()), &error))
                s.pdfPages = doc->pageCount();
        }
    }
    return s;
}

std::optional<Date> lastOpenedDate(const QByteArray& path, const QByteArray& xbelFile) {
    const QByteArray file = !xbelFile.isEmpty()
                                ? xbelFile
                                : QByteArray::fromStdString((platform::xdgDataHome() / "recently-used.xbel").string());
    struct stat st {};
    if (::stat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    struct Cached {
        QByteArray file;
        struct timespec mtime {};
        off_t size = -1;
        QHash<QByteArray, Date> visited;
    };
    static std::mutex lock;
    static Cached cache;
    // Held through the parse, so a second caller waits and then uses the finished map.
    std::lock_guard guard(lock);
    // The date and size were taken before reading, so a later write makes the next call parse
    // again. The initial size of -1 matches no file, which forces the first parse.
    if (cache.file != file || cache.size != st.st_size || cache.mtime.tv_sec != st.st_mtim.tv_sec ||
        cache.mtime.tv_nsec != st.st_mtim.tv_nsec) {
        cache = Cached{file, st.st_mtim, st.st_size, {}};
        QFile in(QFile::decodeName(file));
        if (in.open(QIODevice::ReadOnly)) {
            QXmlStreamReader xml(&in);
            while (!xml.atEnd() && !xml.hasError()) {
                xml.readNext();
                if (!xml.isStartElement() || xml.name() != QLatin1String("bookmark")) continue;
                const QUrl url(xml.attributes().value(QLatin1String("href")).toString(), QUrl::StrictMode);
                const QDateTime when =
                    QDateTime::fromString(xml.attributes().value(QLatin1String("visited")).toString(), Qt::ISODateWithMs);
                if (url.isLocalFile() && when.isValid())
                    cache.visited.insert(QFile::encodeName(url.toLocalFile()),
                                         Date(std::chrono::milliseconds(when.toMSecsSinceEpoch())));
            }
        }
    }
    const auto it = cache.visited.constFind(path);
    if (it == cache.visited.constEnd()) return std::nullopt;
    return *it;
}

std::optional<MediaInfo> loadMediaInfo(const QByteArray& path) {
    const auto details = platform::probeMedia(std::filesystem::path(path.toStdString()));
    if (!details) return std::nullopt;
    MediaInfo info;
    info.duration = details->duration;
    for (const platform::MediaStream& s : details->streams) {
        // A known name comes first, then the name for a nonzero tag, then the library's own. Empty
        // and repeated names are dropped, and the first video stream with a width sets the size.
        const QString name = !s.knownName.empty() ? QString::fromStdString(s.knownName)
                             : s.tag != 0        ? codecName(s.tag)
                                                 : QString::fromStdString(s.libName);
        if (!name.isEmpty() && !info.codecs.contains(name)) info.codecs << name;
        if (s.video && !info.videoSize && s.width > 0) info.videoSize = QSizeF(s.width, s.height);
    }
    return info;
}

QString durationText(double seconds) {
    // Rounding comes before splitting, so 59.6 gives 1:00 and not 0:60. 3725 gives 1:02:05.
    const long long s = std::llround(seconds);
    const long long m = (s % 3600) / 60;
    const long long r = s % 60;
    if (s < 3600) return QString::asprintf("%lld:%02lld", m, r);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, m, r);
}

QString codecName(std::uint32_t code) {
    // The highest byte is the first character: 0x61766331 reads "avc1" and gives H.264.
    const char c[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    const QByteArray four(c, 4);
    static const QHash<QByteArray, QString> names{
        {"avc1", "H.264"}, {"hvc1", "HEVC"}, {"ap4h", "Apple ProRes"}, {"apcn", "Apple ProRes"},
        {"jpeg", "JPEG"},  {"aac ", "AAC"},  {".mp3", "MP3"},          {"alac", "Apple Lossless"},
        {"flac", "FLAC"},  {"lpcm", "PCM"},  {"opus", "Opus"}};
    // Looked up before trimming, because a trailing space belongs to a key such as "aac ". An
    // unlisted code shows its trimmed characters, or its decimal number when a byte is not ASCII
    // or only spaces remain.
    if (auto it = names.constFind(four); it != names.constEnd()) return *it;
    bool ascii = true;
    for (char ch : c) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    const QString text = ascii ? QString::fromLatin1(four).trimmed() : QString();
    if (text.isEmpty()) return QString::number(code);
    return text;
}

}  // namespace brindlex
