// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/mimedata.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/pathtext.h"

namespace platform {

namespace {

// Packs file lists and text into clipboard data, reads file lists back and re-encodes images as
// PNG. filesMimeData writes the same paths in several formats because file managers differ in
// which they read; filePaths and isCut accept more than one of them in return. The clipboard
// functions need a running QGuiApplication and otherwise leave the clipboard alone.
const char* const kUriList = "text/uri-list";
const char* const kGnome = "x-special/gnome-copied-files";
const char* const kKdeCut = "application/x-kde-cutselection";

}  // namespace

QByteArray fileUrl(const QByteArray& path) { return QByteArray::fromStdString(fileUriOfPath(path.toStdString())); }

// A URL that gives no path becomes an empty array, which uriListPaths then drops.
QByteArray pathOfFileUrl(const QByteArray& url) {
    return QByteArray::fromStdString(fileUriPath(url.toStdString()).value_or(std::string()));
}

// The text/uri-list format ends its lines with CRLF, the last one included.
QByteArray uriList(const std::vector<QByteArray>& paths) {
    QByteArray list;
    for (const QByteArray& p : paths) list += fileUrl(p) + "\r\n";
    return list;
}

std::vector<QByteArray> uriListPaths(const QByteArray& list) {
    std::vector<QByteArray> out;
    for (QByteArray line : list.split('\n')) {
        // Trimming removes the CR left by the split, so both CRLF and bare LF lists are read.
        // Lines starting with # are comments in this format.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        QByteArray p = pathOfFileUrl(line);
        if (!p.isEmpty()) out.push_back(std::move(p));
    }
    return out;
}

QMimeData* filesMimeData(const std::vector<QByteArray>& paths, bool cut) {
    auto* data = new QMimeData;
    QByteArray gnome = cut ? "cut" : "copy";
    QStringList text;
    for (const QByteArray& p : paths) {
        gnome += "\n" + fileUrl(p);
        text << QString::fromLocal8Bit(p);
    }
    data->setData(kUriList, uriList(paths));
    data->setData(kGnome, gnome);
    data->setData(kKdeCut, cut ? "1" : "0");
    data->setText(text.join(QLatin1Char('\n')));
    return data;
}

QMimeData* textMimeData(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

// The GNOME form is read only when no URI list is offered, even if that list is empty. Its first
// line is the verb and is skipped; with no newline there are no paths.
std::vector<QByteArray> filePaths(const QMimeData* data) {
    if (!data) return {};
    QByteArray source;
    if (data->hasFormat(kUriList)) {
        source = data->data(kUriList);
    } else if (data->hasFormat(kGnome)) {
        QByteArray g = data->data(kGnome);
        int nl = g.indexOf('\n');
        source = nl < 0 ? QByteArray() : g.mid(nl + 1);
    }
    return uriListPaths(source);
}

// Either marker is enough, so a cut made by a program that sets just one of them is recognised.
bool isCut(const QMimeData* data) {
    if (!data) return false;
    if (data->hasFormat(kGnome) && data->data(kGnome).startsWith("cut")) return true;
    return data->hasFormat(kKdeCut) && data->data(kKdeCut).trimmed() == "1";
}

// Takes ownership in both cases: the clipboard keeps the object, or it is deleted here. Callers
// must not use the pointer afterwards.
void setClipboardData(QMimeData* data) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        delete data;
        return;
    }
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// The clipboard owns the result, so callers must not delete it or keep it past a clipboard change.
const QMimeData* clipboardData() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

void clearClipboard() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

// Accepts whatever formats Qt can decode; data that fails to decode or encode gives an empty
// array.
QByteArray pngFromImageData(const QByteArray& encoded) {
    QImage image;
    if (!image.loadFromData(encoded)) return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return png;
}

}  // namespace platform
