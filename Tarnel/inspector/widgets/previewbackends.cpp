// SPDX-License-Identifier: GPL-3.0-or-later
// The preview module (see previewbackends.h): PDF pages through
// poppler-qt6, audio and video through Qt Multimedia.
#include "inspector/widgets/previewbackends.h"

#include <algorithm>

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoWidget>
#include <QWidget>

#include <poppler-qt6.h>

namespace brindlex {

namespace {

class PopplerPreviewPdf final : public PreviewPdf {
public:
    explicit PopplerPreviewPdf(std::unique_ptr<Poppler::Document> doc) : doc_(std::move(doc)) {}
    int pageCount() const override { return doc_->numPages(); }
    QImage renderPage(int index, QSize box) const override {
        std::unique_ptr<Poppler::Page> page(doc_->page(index));
        if (!page) return {};
        const QSizeF points = page->pageSizeF();
        const double scale =
            points.isEmpty() ? 1.0 : std::min(box.width() / points.width(), box.height() / points.height());
        const double dpi = std::clamp(72.0 * scale, 18.0, 600.0);
        doc_->setRenderHint(Poppler::Document::Antialiasing);
        doc_->setRenderHint(Poppler::Document::TextAntialiasing);
        return page->renderToImage(dpi, dpi);
    }

private:
    std::unique_ptr<Poppler::Document> doc_;
};

std::unique_ptr<PreviewPdf> openPdf(const QString& path, bool* locked) {
    *locked = false;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc) return nullptr;
    if (doc->isLocked()) {
        *locked = true;
        return nullptr;
    }
    return std::make_unique<PopplerPreviewPdf>(std::move(doc));
}

class MediaPlayer final : public QObject, public PreviewPlayer {
public:
    explicit MediaPlayer(QWidget* parent)
        : QObject(parent), video_(new QVideoWidget(parent)), player_(new QMediaPlayer(this)),
          audio_(new QAudioOutput(this)) {
        player_->setAudioOutput(audio_);
        player_->setVideoOutput(video_);
        connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::LoadedMedia && loaded) loaded();
            if (status == QMediaPlayer::EndOfMedia && ended) ended();
        });
        connect(player_, &QMediaPlayer::errorOccurred, this, [this] {
            if (failed) failed();
        });
    }
    QWidget* picture() override { return video_; }
    void play() override { player_->play(); }
    void pause() override { player_->pause(); }
    void stop() override { player_->stop(); }
    bool stopped() const override { return player_->playbackState() == QMediaPlayer::StoppedState; }
    void setSource(const QUrl& url) override { player_->setSource(url); }

private:
    QVideoWidget* video_;
    QMediaPlayer* player_;
    QAudioOutput* audio_;
};

PreviewPlayer* makePlayer(QWidget* parent) { return new MediaPlayer(parent); }

}  // namespace

}  // namespace brindlex

extern "C" __attribute__((visibility("default"))) const void* brindlex_preview_functions() {
    static const brindlex::PreviewFunctions table{brindlex::kPreviewAbi, &brindlex::openPdf, &brindlex::makePlayer};
    return &table;
}
