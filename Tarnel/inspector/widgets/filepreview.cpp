// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/widgets/filepreview.h"

#include <mutex>

#include <sys/stat.h>

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QSignalBlocker>

#include "browser/filelister.h"
#include "browser/iconkeys.h"
#include "common/display.h"
#include "common/loctext.h"
#include "common/mainthread.h"
#include "inspector/fileinfomodel.h"
#include "platform/programmodule.h"
#include "windowparts/icons.h"

namespace brindlex {

namespace {

// Shows one path at a time in a stack of pages, reading on FileInfoModel's pool and posting
// results back to the main thread. setPath() resets the state and defers load(), whose content
// goes to arrived(); that picks a page, while PDFs take further trips to the pool through
// showPdf() and showPdfPage(). Each posted result carries the number its work began with and is
// dropped once run_ (reads) or pageRun_ (PDF pages) has moved on. Pool tasks hold the widget
// through a QPointer, tested on the main thread, because it can be destroyed before they finish.
QLabel* centred(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// One poppler document is used by one thread at a time.
std::mutex& popplerLock() {
    // One mutex for the whole process: documents of different previews wait for each other too.
    // Opening, counting and rendering all hold it.
    static std::mutex m;
    return m;
}

// The preview module, opened the first time a PDF or a media file is
// previewed; nullptr, said once, when it cannot be.
const PreviewFunctions* previewModule() {
    // Reached from a pool thread (showPdf) and from the main thread (arrived); a function-local
    // static is constructed once even if both come together.
    static platform::ProgramModule module("preview module", kPreviewModuleName, kPreviewEntryName, kPreviewAbi,
                                          "PDFs and media are not previewed");
    return static_cast<const PreviewFunctions*>(module.table());
}

}  // namespace

// Builds the permanent pages once. The media page is missing here: arrived() makes a new one for
// each media file and setPath() deletes it.
FilePreview::FilePreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("filePreview"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);
    loading_ = centred(stack_);
    stack_->addWidget(loading_);
    image_ = centred(stack_);
    // A label otherwise asks for its pixmap's full size, and the view could not be made smaller
    // than the image it shows.
    image_->setMinimumSize(1, 1);
    stack_->addWidget(image_);
    text_ = new QPlainTextEdit(stack_);
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    stack_->addWidget(text_);

    pdf_ = new QWidget(stack_);
    {
        auto* v = new QVBoxLayout(pdf_);
        v->setContentsMargins(0, 0, 0, 0);
        pdfPage_ = centred(pdf_);
        pdfPage_->setMinimumSize(1, 1);
        v->addWidget(pdfPage_, 1);
        auto* bar = new QHBoxLayout;
        pdfPrev_ = new QToolButton(pdf_);
        pdfPrev_->setArrowType(Qt::LeftArrow);
        pdfPrev_->setAutoRaise(true);
        pdfPrev_->setAccessibleName(Lq("上一页"));
        pdfNext_ = new QToolButton(pdf_);
        pdfNext_->setArrowType(Qt::RightArrow);
        pdfNext_->setAutoRaise(true);
        pdfNext_->setAccessibleName(Lq("下一页"));
        pdfCount_ = centred(pdf_);
        bar->addStretch(1);
        bar->addWidget(pdfPrev_);
        bar->addWidget(pdfCount_);
        bar->addWidget(pdfNext_);
        bar->addStretch(1);
        v->addLayout(bar);
        connect(pdfPrev_, &QToolButton::clicked, this, [this] { showPdfPage(page_ - 1); });
        connect(pdfNext_, &QToolButton::clicked, this, [this] { showPdfPage(page_ + 1); });
    }
    stack_->addWidget(pdf_);

    other_ = new QWidget(stack_);
    {
        auto* v = new QVBoxLayout(other_);
        v->setSpacing(10);
        v->addStretch(1);
        otherIcon_ = centred(other_);
        otherTitle_ = centred(other_);
        QFont bold = otherTitle_->font();
        bold.setBold(true);
        otherTitle_->setFont(bold);
        otherLines_ = centred(other_);
        otherLines_->setForegroundRole(QPalette::PlaceholderText);
        v->addWidget(otherIcon_);
        v->addWidget(otherTitle_);
        v->addWidget(otherLines_);
        v->addStretch(1);
    }
    stack_->addWidget(other_);
}

FilePreview::~FilePreview() {
    ++run_;
    ++pageRun_;
    // The player is destroyed with the child widgets, after this class's own members are gone, so
    // its callbacks into them are cleared before stop() can trigger one.
    if (player_) {
        player_->loaded = player_->ended = player_->failed = nullptr;
        player_->stop();
    }
    // A page still rendering holds its own share of the document.
}

void FilePreview::showPage(Shown what, QWidget* page) {
    // Set before the signal, so that a listener calling shown() gets the new page. Callers
    // likewise set imageSize_ before they come here.
    shown_ = what;
    stack_->setCurrentWidget(page);
    emit shownChanged();
}

void FilePreview::setPath(const QByteArray& path) {
    // The same path is ignored only once something is shown; while it is still loading, asking
    // again restarts the read.
    if (path == path_ && shown_ != Shown::loading) return;
    path_ = path;
    const quint64 run = ++run_;
    ++pageRun_;
    // Gives up this view's share only; a render in progress keeps its own. Until the next document
    // arrives, showPdfPage() does nothing.
    document_.reset();
    if (player_) {
        // Going away: what stopping it reports is no longer this file's.
        player_->loaded = player_->ended = player_->failed = nullptr;
        player_->stop();
    }
    // Deleting the page removes it from the stack and takes the player with it, hence both
    // pointers are nulled.
    delete media_;
    media_ = nullptr;
    player_ = nullptr;
    imageSize_ = {};
    // No shownChanged() here: the signal tells that content is on screen, and the loading page has
    // none.
    shown_ = Shown::loading;
    loading_->clear();
    stack_->setCurrentWidget(loading_);
    // Read once the layout has given the view its size.
    QTimer::singleShot(0, this, [this, run] {
        // Three quick calls queue timers with runs 1, 2 and 3; run_ is 3 when they fire, so only
        // the last path is read.
        if (run == run_) load();
    });
}

void FilePreview::load() {
    // A fresh number makes this read replace one still under way, which matters when a resize
    // starts it.
    const quint64 run = ++run_;
    const qreal dpr = devicePixelRatioF();
    // Device pixels, at least 64 logical pixels each way. A 40x300 view at ratio 2 becomes 64x300
    // and then 128x600; a view without a size yet counts as 320x320.
    box_ = (size().isEmpty() ? QSize(320, 320) : size()).expandedTo(QSize(64, 64)) * dpr;
    const QSize box = box_;
    // The task gets its own copy, as path_ can change on the main thread while the pool reads.
    const QByteArray path = path_;
    QPointer<FilePreview> self = this;
    FileInfoModel::pool().start([self, run, path, box] {
        PreviewContent content = loadPreviewContent(path, box);
        postToMain([self, run, content = std::move(content)]() mutable {
            if (self) self->arrived(run, std::move(content));
        });
    });
}

void FilePreview::arrived(quint64 run, PreviewContent content) {
    if (run != run_) return;
    switch (content.kind) {
        case PreviewContent::Kind::image: {
            // Laid out larger since the read began: read again for the new size.
            const QSize now = size() * devicePixelRatioF();
            // A quarter of slack avoids reading again for small changes: a box 800 wide is kept up
            // to 1000. load() sets box_ to the present size, so the next result passes unless the
            // view has grown again.
            if (now.width() > box_.width() * 1.25 || now.height() > box_.height() * 1.25) {
                load();
                return;
            }
            QPixmap pixmap = QPixmap::fromImage(content.image);
            // At ratio 2 an image 800 pixels wide is laid out 400 wide and stays sharp; imageSize_
            // keeps the 800.
            pixmap.setDevicePixelRatio(devicePixelRatioF());
            imageSize_ = content.image.size();
            image_->setPixmap(pixmap);
            showPage(Shown::image, image_);
            return;
        }
        case PreviewContent::Kind::text:
            text_->setPlainText(content.text);
            text_->moveCursor(QTextCursor::Start);
            showPage(Shown::text, text_);
            return;
        // Only the kind is known so far. The loading page stays up until the first PDF page is
        // rendered or the document fails.
        case PreviewContent::Kind::pdf: showPdf(); return;
        case PreviewContent::Kind::media: {
            const PreviewFunctions* module = previewModule();
            if (!module) {
                showOther(Lq("无法播放这个文件"));
                return;
            }
            media_ = new QWidget(stack_);
            auto* v = new QVBoxLayout(media_);
            v->setContentsMargins(0, 0, 0, 0);
            player_ = module->makePlayer(media_);
            v->addWidget(player_->picture(), 1);
            auto* play = new QToolButton(media_);
            play->setObjectName(QStringLiteral("filePreview.play"));
            play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
            play->setAccessibleName(Lq("播放"));
            play->setCheckable(true);
            v->addWidget(play, 0, Qt::AlignHCenter);
            connect(play, &QToolButton::toggled, this, [this, play](bool on) {
                if (!player_) return;
                if (on) player_->play();
                else player_->pause();
                play->setIcon(style()->standardIcon(on ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
            });
            // Once loaded, paused at its start rather than stopped: a video
            // shows its first frame instead of a black box, and nothing plays
            // until asked. At its end the button offers to play it again.
            QPointer<QToolButton> button = play;
            player_->loaded = [this, button] {
                // If play was pressed before loading finished, the button is checked and the
                // player is left alone.
                if (button && player_ && player_->stopped() && !button->isChecked()) player_->pause();
            };
            player_->ended = [this, button] {
                if (!button) return;
                // Unchecking would otherwise run the toggled handler and call pause() on a player
                // that has just ended. The handler also changes the icon, so that is done by hand
                // below.
                const QSignalBlocker quiet(button.data());
                button->setChecked(false);
                button->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
            };
            player_->failed = [this] {
                // showOther() moves shown_ away from media, so a second report of failure changes
                // nothing.
                if (shown_ == Shown::media) showOther(Lq("无法播放这个文件"));
            };
            stack_->addWidget(media_);
            // shown_ has to be media before setSource(), or a failure reported at once would be
            // ignored by the handler above.
            showPage(Shown::media, media_);
            // Set only now, with the picture on screen to take the first frame:
            // loading may report its status at once.
            player_->setSource(QUrl::fromLocalFile(QFile::decodeName(path_)));
            return;
        }
        case PreviewContent::Kind::other: showOther(); return;
    }
}

// Serves two ends: without a reason the file is merely of a kind with no preview (other), with one
// its preview failed (placeholder) and the reason becomes the last line.
void FilePreview::showOther(const QString& reason) {
    const QIcon icon = makeIcon(iconCacheKey(path_, false, false, false, false), path_, false);
    otherIcon_->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(84, 84));
    // The part after the last slash: in "/tmp/a.txt" the slash is at 4 and mid(5) gives "a.txt".
    // Without a slash, -1 + 1 keeps the whole path.
    otherTitle_->setText(QFile::decodeName(path_.mid(path_.lastIndexOf('/') + 1)));
    QStringList lines;
    lines << FileLister::kindDescription(path_);
    struct stat st {};
    // stat() follows symbolic links, so a link shows its target's size. When it fails, or for
    // anything but a regular file, the line is left out.
    if (::stat(path_.constData(), &st) == 0 && S_ISREG(st.st_mode)) lines << formatSize(st.st_size);
    if (!reason.isEmpty()) lines << reason;
    otherLines_->setText(lines.join(QLatin1Char('\n')));
    showPage(reason.isEmpty() ? Shown::other : Shown::placeholder, other_);
}

void FilePreview::showPdf() {
    // Keeps the current number instead of taking a new one: this continues the read that arrived()
    // has just accepted, and a later setPath() or load() cancels both.
    const quint64 run = run_;
    const QByteArray path = path_;
    QPointer<FilePreview> self = this;
    FileInfoModel::pool().start([self, run, path] {
        std::shared_ptr<PreviewPdf> doc;
        int pages = 0;
        bool locked = false;
        if (const PreviewFunctions* module = previewModule()) {
            // Held through pageCount() as well and released before the result is posted.
            std::lock_guard guard(popplerLock());
            std::unique_ptr<PreviewPdf> loaded = module->openPdf(QFile::decodeName(path), &locked);
            // A locked document is never asked for its pages.
            if (loaded) {
                pages = loaded->pageCount();
                // Shared from here on, so that each render task can keep the document alive after
                // setPath() lets go of it.
                doc = std::shared_ptr<PreviewPdf>(std::move(loaded));
            }
        }
        postToMain([self, run, doc, pages, locked] {
            if (!self || run != self->run_) return;
            // A document that opens but has no pages counts as unreadable too, since there would
            // be no page 0 to show.
            if (!doc || pages <= 0) {
                self->showOther(locked ? Lq("这个 PDF 已加密，无法预览") : Lq("无法读取这个 PDF"));
                return;
            }
            // Both members come before showPdfPage(0), which returns at once without a document or
            // with an index outside pages_.
            self->document_ = doc;
            self->pages_ = pages;
            self->showPdfPage(0);
        });
    });
}

// Takes a zero-based index and ignores one out of range. The counter and buttons change at once,
// while the former page's picture stays until the new one is rendered. With 5 pages, index 4 reads
// "5 / 5" and disables the next button.
void FilePreview::showPdfPage(int index) {
    if (!document_ || index < 0 || index >= pages_) return;
    page_ = index;
    pdfCount_->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(pages_));
    pdfPrev_->setEnabled(index > 0);
    pdfNext_->setEnabled(index + 1 < pages_);
    // Paging quickly starts a render for each page passed, but only the last one asked for is
    // shown.
    const quint64 run = ++pageRun_;
    const qreal dpr = devicePixelRatioF();
    // The page takes the view but for the bar of page buttons.
    const QSize area = stack_->size() - QSize(0, pdfCount_->sizeHint().height() + 12);
    const QSize box = (area.isEmpty() ? QSize(320, 400) : area) * dpr;
    std::shared_ptr<PreviewPdf> doc = document_;
    QPointer<FilePreview> self = this;
    FileInfoModel::pool().start([self, run, doc, index, box, dpr] {
        QImage image;
        {
            std::lock_guard guard(popplerLock());
            image = doc->renderPage(index, box);
        }
        postToMain([self, run, image, dpr] {
            // setPath() raises pageRun_ as well, so a late page of the former file cannot appear
            // under the new one.
            if (!self || run != self->pageRun_) return;
            if (image.isNull()) {
                self->showOther(Lq("无法读取这个 PDF"));
                return;
            }
            QPixmap pixmap = QPixmap::fromImage(image);
            pixmap.setDevicePixelRatio(dpr);
            self->imageSize_ = image.size();
            self->pdfPage_->setPixmap(pixmap);
            // The first page brings the PDF view up in place of the loading page; later ones only
            // announce the new picture.
            if (self->shown_ != Shown::pdf) self->showPage(Shown::pdf, self->pdf_);
            else emit self->shownChanged();
        });
    });
}

void FilePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A view grown well past what its image was read for reads it again.
    const QSize now = size() * devicePixelRatioF();
    // Growth alone triggers this; a shrunken view keeps its larger image. The old picture stays up
    // during the read, and load() updates box_ at once, so the following resize events do not each
    // start another.
    if (shown_ == Shown::image && (now.width() > box_.width() * 1.25 || now.height() > box_.height() * 1.25)) load();
}

}  // namespace brindlex
