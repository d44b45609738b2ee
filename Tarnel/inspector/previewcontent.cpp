// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/previewcontent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStringDecoder>

namespace brindlex {

// Classifies one file and reads only what its preview needs. loadPreviewContent() opens and checks
// the file, sniffs its start together with its name, then tries image, PDF, media and text in that
// order; the kind is set only after a branch has succeeded, so a failure returns `other`.
// decodePreviewText() writes its output only on success, and the Fd guard closes the descriptor on
// every return.
bool decodePreviewText(const QByteArray& bytes, QString* out) {
    // UTF-8 goes first because GB18030 also accepts many UTF-8 sequences and would turn them into
    // wrong characters.
    for (const char* name : {"UTF-8", "GB18030"}) {
        QStringDecoder decoder(name);
        if (!decoder.isValid()) continue;
        QString text = decoder.decode(bytes);
        if (decoder.hasError()) continue;
        // A control character other than white space: not a text.
        bool plain = true;
        for (QChar c : std::as_const(text))
            if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char('\t') &&
                c != QLatin1Char('\f')) {
                plain = false;
                break;
            }
        if (!plain) continue;
        *out = std::move(text);
        return true;
    }
    return false;
}

namespace {

struct Fd {
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

}  // namespace

PreviewContent loadPreviewContent(const QByteArray& path, QSize box) {
    PreviewContent out;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The check below uses the
    // descriptor, so it judges the very file that was opened.
    Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.fd < 0) return out;
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return out;
    QByteArray head(4096, Qt::Uninitialized);
    const ssize_t n = ::pread(fd.fd, head.data(), head.size(), 0);
    head.resize(n > 0 ? n : 0);
    static const QMimeDatabase db;
    const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    const QMimeType type = db.mimeTypeForFileNameAndData(name, head);
    const QString mime = type.name();
    if (mime.startsWith(QLatin1String("image/"))) {
        QFile file;
        // DontCloseHandle leaves the closing to the Fd guard; otherwise the descriptor would be
        // closed twice.
        if (::lseek(fd.fd, 0, SEEK_SET) < 0 || !file.open(fd.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return out;
        QImageReader reader(&file);
        reader.setAutoTransform(true);
        const QSize declared = reader.size();
        // In an 800 × 800 box, 4000 × 3000 becomes 800 × 600. A 10000 × 2 strip would come to 800
        // × 0, so each side is kept at 1 or more.
        if (declared.isValid() && box.isValid() && (declared.width() > box.width() || declared.height() > box.height()))
            reader.setScaledSize(declared.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        QImage image = reader.read();
        if (image.isNull()) return out;
        // The automatic rotation can swap the sides after scaling: in an 800 × 400 box a 533 × 400
        // result turned upright is 400 × 533 and must shrink again. This also covers an image that
        // declared no size.
        if (box.isValid() && (image.width() > box.width() || image.height() > box.height()))
            image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        out.kind = PreviewContent::Kind::image;
        out.image = std::move(image);
        return out;
    }
    if (type.inherits(QStringLiteral("application/pdf"))) {
        out.kind = PreviewContent::Kind::pdf;
        return out;
    }
    if (mime.startsWith(QLatin1String("audio/")) || mime.startsWith(QLatin1String("video/"))) {
        out.kind = PreviewContent::Kind::media;
        return out;
    }
    if (type.inherits(QStringLiteral("text/plain"))) {
        QByteArray bytes(qsizetype(std::min<qint64>(st.st_size, kPreviewTextBytes)), Qt::Uninitialized);
        qsizetype got = 0;
        // pread may return less than asked, so it repeats until the buffer is full; an end of file
        // or an error keeps what was read so far.
        while (got < bytes.size()) {
            const ssize_t r = ::pread(fd.fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
            if (r <= 0) break;
            got += r;
        }
        bytes.resize(got);
        // A character cut at the end stays in the decoder's state: no error.
        if (!decodePreviewText(bytes, &out.text)) return out;
        out.kind = PreviewContent::Kind::text;
        out.textCut = st.st_size > kPreviewTextBytes;
        return out;
    }
    return out;
}

}  // namespace brindlex
