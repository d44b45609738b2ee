// SPDX-License-Identifier: GPL-3.0-or-later
// What the preview asks of poppler-qt6 and Qt Multimedia, which live in the
// preview module (brindlex-preview.so, previewbackends.cpp) and not in the
// program: the program opens the module the first time a PDF or a media
// file is previewed (platform::openProgramModule), so a window that shows a
// folder never loads them. The module is built with hidden symbols; its
// one exported symbol is kPreviewEntryName, and a table of another build is
// refused by its abi tag.
#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

class QWidget;

namespace brindlex {

// One PDF document: one thread at a time (the preview holds one lock for
// every document).
class PreviewPdf {
public:
    virtual ~PreviewPdf() = default;
    virtual int pageCount() const = 0;
    // The page rendered antialiased to fit `box` (device pixels) at 18 to
    // 600 dots per inch; null for a missing page.
    virtual QImage renderPage(int index, QSize box) const = 0;
};

// A player with its picture, made as children of one widget and going with
// it. The callbacks run on the main thread; clear them before the widget
// goes.
class PreviewPlayer {
public:
    virtual ~PreviewPlayer() = default;
    virtual QWidget* picture() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool stopped() const = 0;
    virtual void setSource(const QUrl& url) = 0;
    std::function<void()> loaded;  // the media is loaded
    std::function<void()> ended;   // it played to its end
    std::function<void()> failed;  // it cannot be played
};

struct PreviewFunctions {
    const char* abi;  // first: kPreviewAbi of the build that made the module
    // The document, or nullptr when it cannot be read or is locked
    // (`locked` says which); a locked document is never asked for pages.
    std::unique_ptr<PreviewPdf> (*openPdf)(const QString& path, bool* locked);
    PreviewPlayer* (*makePlayer)(QWidget* parent);
};

inline constexpr const char* kPreviewModuleName = "brindlex-preview.so";
// extern "C" const void* <kPreviewEntryName>(): the module's PreviewFunctions.
inline constexpr const char* kPreviewEntryName = "brindlex_preview_functions";
inline constexpr const char* kPreviewAbi = BRINDLEX_PREVIEW_ABI;

}  // namespace brindlex
