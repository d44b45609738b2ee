// SPDX-License-Identifier: GPL-3.0-or-later
// FilePreview: one file's content, read on the inspector's pool and shown
// when it arrives (a newer path drops an older read): an image scaled to
// the view and its device pixel ratio, a text, a PDF page by page (each
// page rendered by poppler when it is shown; a locked or damaged document
// gets a placeholder), audio or video in a player that waits for its play
// button, or the file's icon, kind and size. Used by the preview pane and
// the preview window. Main thread.
#pragma once

#include <memory>

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include "inspector/previewcontent.h"
#include "inspector/widgets/previewbackends.h"

class QLabel;
class QStackedWidget;
class QPlainTextEdit;
class QToolButton;
class QMediaPlayer;

namespace Poppler {
class Document;
}

namespace brindlex {

class FilePreview : public QWidget {
    Q_OBJECT
public:
    explicit FilePreview(QWidget* parent = nullptr);
    ~FilePreview() override;

    void setPath(const QByteArray& path);
    const QByteArray& path() const { return path_; }

    enum class Shown { loading, image, text, pdf, media, other, placeholder };
    Shown shown() const { return shown_; }
    // The shown image's size in device pixels (tests).
    QSize imageSize() const { return imageSize_; }
    int pdfPage() const { return page_; }
    int pdfPages() const { return pages_; }
    void showPdfPage(int index);

signals:
    // The content is on screen (what it is: shown()).
    void shownChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void arrived(quint64 run, PreviewContent content);
    void showOther(const QString& reason = {});
    void showPdf();
    void showPage(Shown what, QWidget* page);

    QByteArray path_;
    quint64 run_ = 0;
    Shown shown_ = Shown::loading;
    QSize imageSize_;
    QSize box_;  // the device pixels the last read had
    QStackedWidget* stack_;
    QLabel* loading_;
    QLabel* image_;
    QPlainTextEdit* text_;
    QWidget* pdf_;
    QLabel* pdfPage_;
    QLabel* pdfCount_;
    QToolButton* pdfPrev_;
    QToolButton* pdfNext_;
    QWidget* media_ = nullptr;
    PreviewPlayer* player_ = nullptr;  // a child of media_
    QWidget* other_;
    QLabel* otherIcon_;
    QLabel* otherTitle_;
    QLabel* otherLines_;
    std::shared_ptr<PreviewPdf> document_;
    int page_ = 0;
    int pages_ = 0;
    quint64 pageRun_ = 0;
};

}  // namespace brindlex
