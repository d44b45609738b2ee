// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspector/widgets/previewpane.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/foldersize.h"
#include "browser/iconkeys.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "fileops/widgets/sheetparts.h"
#include "inspector/widgets/activepane.h"
#include "inspector/widgets/filepreview.h"
#include "windowparts/icons.h"

namespace brindlex {

namespace {

QString lastComponent(const QByteArray& path) { return QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)); }

constexpr int fanSide = 96;

QIcon iconFor(const QByteArray& path, bool folder) {
    return makeIcon(iconCacheKey(path, folder, false, false, false), path, folder);
}

// Up to four items fanned out, the first on top: each its thumbnail when it
// has one, else its icon.
QPixmap fan(const QList<QByteArray>& urls, const QList<bool>& folders, const QList<QImage>& thumbnails, qreal dpr) {
    const QSize size(200, 120);
    QPixmap out(size * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    static const double turns[] = {0, -7, 6, -3};
    for (qsizetype i = urls.size() - 1; i >= 0; --i) {
        p.save();
        p.translate(size.width() / 2.0 + 6 * i, size.height() / 2.0 - 4 * i);
        p.rotate(turns[std::min<qsizetype>(i, 3)]);
        const QImage thumbnail = thumbnails.value(i);
        if (!thumbnail.isNull()) {
            QSizeF s = thumbnail.deviceIndependentSize();
            s.scale(QSizeF(fanSide, fanSide), Qt::KeepAspectRatio);
            const QRectF target(-s.width() / 2, -s.height() / 2, s.width(), s.height());
            p.drawImage(target, thumbnail);
            // A thin frame, so that a light picture keeps its edge over the one below.
            p.setPen(QPen(QColor(0, 0, 0, 60), 0));
            p.setBrush(Qt::NoBrush);
            p.drawRect(target);
        } else {
            p.drawPixmap(QPointF(-fanSide / 2.0, -fanSide / 2.0), iconFor(urls[i], folders.value(i)).pixmap(QSize(fanSide, fanSide), dpr));
        }
        p.restore();
    }
    return out;
}

}  // namespace

PreviewPane::PreviewPane(BrowserState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("previewPane"));
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(0, 0, 0, 0);
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    connect(&settle_, &QTimer::timeout, this, &PreviewPane::resolve);
    connect(&state_, &BrowserState::activeIndexChanged, this, &PreviewPane::follow);
    connect(&state_, &BrowserState::slotsChanged, this, &PreviewPane::follow);
    showTarget();
    follow();
}

PreviewPane::~PreviewPane() {
    ++folderRun_;
    if (ticket_) ticket_->cancel();
}

void PreviewPane::follow() {
    followActivePane(state_, pane_, paneConnections_, &settle_, [this] { settle_.start(); });
    settle_.start();
}

void PreviewPane::force(const QByteArray& path) {
    forced_.insert(path);
    settle_.start();
}

void PreviewPane::resolve() {
    ++resolutions_;
    const PreviewTarget next = PreviewTarget::resolve(pane_ ? pane_->selectedItems() : QList<FileItem>{}, forced_);
    if (next == target_) return;
    const bool wasFile = target_.kind == PreviewTarget::Kind::file;
    const bool sameFolder = target_.kind == PreviewTarget::Kind::folder && next.kind == PreviewTarget::Kind::folder &&
                            target_.url == next.url;
    target_ = next;
    if (sameFolder) return;  // a new date of the same folder keeps its measure
    if (wasFile && next.kind == PreviewTarget::Kind::file && file_) {
        file_->setPath(next.url);
        if (fileName_) fileName_->setFullText(lastComponent(next.url));
        emit targetChanged();
        return;
    }
    showTarget();
    emit targetChanged();
}

QWidget* PreviewPane::placeholder(const QIcon& icon, const QString& title, const QStringList& lines,
                                  const QString& actionTitle, std::function<void()> action) {
    auto* w = new QWidget(this);
    w->setObjectName(QStringLiteral("previewPane.placeholder"));
    auto* v = new QVBoxLayout(w);
    v->setSpacing(10);
    v->addStretch(1);
    auto* image = new QLabel(w);
    image->setAlignment(Qt::AlignCenter);
    if (!icon.isNull()) image->setPixmap(icon.pixmap(84, 84));
    v->addWidget(image);
    auto* heading = new QLabel(title, w);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    v->addWidget(heading);
    lines_ = QStringList{title};
    for (const QString& line : lines) {
        auto* l = new QLabel(line, w);
        l->setObjectName(QStringLiteral("previewPane.line"));
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        l->setForegroundRole(QPalette::PlaceholderText);
        v->addWidget(l);
        lines_ << line;
    }
    if (!actionTitle.isEmpty() && action) {
        auto* button = new QPushButton(actionTitle, w);
        button->setObjectName(QStringLiteral("previewPane.action"));
        connect(button, &QPushButton::clicked, this, std::move(action));
        v->addSpacing(4);
        v->addWidget(button, 0, Qt::AlignHCenter);
    }
    v->addStretch(1);
    return w;
}

void PreviewPane::paintFan() {
    if (fanPicture_) fanPicture_->setPixmap(fan(fanUrls_, fanFolders_, fanImages_, devicePixelRatioF()));
}

QPixmap PreviewPane::fanPicture() const { return fanPicture_ ? fanPicture_->pixmap() : QPixmap(); }

void PreviewPane::showTarget() {
    ++folderRun_;
    fanRequests_.reset();
    fanImages_.clear();
    if (ticket_) {
        FolderSizeTicketPtr ticket = std::move(ticket_);
        ticket->cancel();
    }
    delete content_;
    file_ = nullptr;
    lines_.clear();
    QWidget* view = nullptr;
    const PreviewTarget t = target_;
    switch (t.kind) {
        case PreviewTarget::Kind::none:
            view = placeholder(themedIcon("view-preview-symbolic", QStyle::SP_FileDialogContentsView), Lq("选中文件以预览"), {});
            break;
        case PreviewTarget::Kind::online:
            view = placeholder(iconFor(t.url, false), lastComponent(t.url), {Lq("文件在网络上，还没有下载到这台电脑")},
                               Lq("仍然预览"), [this, url = t.url] { force(url); });
            break;
        case PreviewTarget::Kind::tooLarge:
            view = placeholder(iconFor(t.url, false), lastComponent(t.url), {formatSize(t.size), Lq("文件较大，没有自动预览")},
                               Lq("仍然预览"), [this, url = t.url] { force(url); });
            break;
        case PreviewTarget::Kind::folder: {
            const bool may = canMeasure(t.url);
            view = placeholder(iconFor(t.url, true), lastComponent(t.url), may ? QStringList{Lq("计算中…")} : QStringList{});
            if (may) {
                const quint64 run = folderRun_;
                QPointer<QWidget> shown = view;
                QPointer<PreviewPane> self = this;
                auto answered = std::make_shared<bool>(false);
                FolderSizeTicketPtr ticket = FolderSizeService::shared().measure(
                    t.url, t.modified, [self, shown, run, answered](std::optional<FolderMeasure> m) {
                        *answered = true;
                        if (!self || !shown || run != self->folderRun_) return;
                        self->ticket_.reset();
                        auto* line = shown->findChild<QLabel*>(QStringLiteral("previewPane.line"));
                        const QString text =
                            !m ? QString()
                            : m->fileCount == 1 ? Lq("1 个文件，共 %@", formatSize(m->logical))
                                                : Lq("%lld 个文件，共 %@", static_cast<long long>(m->fileCount), formatSize(m->logical));
                        if (line) {
                            line->setText(text);
                            line->setVisible(!text.isEmpty());
                        }
                        if (self->lines_.size() > 1) self->lines_[1] = text;
                    });
                if (!*answered) ticket_ = std::move(ticket);
            }
            break;
        }
        case PreviewTarget::Kind::multiple: {
            view = new QWidget(this);
            auto* v = new QVBoxLayout(view);
            v->setSpacing(14);
            v->addStretch(1);
            QList<bool> folders;
            qint64 total = 0;
            if (pane_) {
                for (const QByteArray& url : t.urls) {
                    bool dir = false;
                    for (const FileItem& item : pane_->selectedItems())
                        if (item.url == url) dir = item.isDir;
                    folders << dir;
                }
                total = state_.selectionSizeTotals().bytes;
            }
            auto* picture = new QLabel(view);
            picture->setObjectName(QStringLiteral("previewPane.fan"));
            picture->setAlignment(Qt::AlignCenter);
            fanPicture_ = picture;
            fanUrls_ = t.urls;
            fanFolders_ = folders;
            fanImages_ = QList<QImage>(t.urls.size());
            paintFan();
            for (qsizetype i = 0; i < t.urls.size(); ++i)
                fanRequests_.ask(state_.thumbs.get(), t.urls[i], folders.value(i), fanSide, devicePixelRatioF(), this,
                                 [this, i](const QImage& image) {
                                     if (i >= fanImages_.size()) return;
                                     fanImages_[i] = image;
                                     paintFan();
                                 });
            v->addWidget(picture);
            auto* count = new QLabel(Lq("%lld 个项目", static_cast<long long>(t.count)), view);
            count->setAlignment(Qt::AlignCenter);
            QFont bold = count->font();
            bold.setBold(true);
            count->setFont(bold);
            v->addWidget(count);
            lines_ << count->text();
            if (total >= 1 && !formatSize(total).isEmpty()) {
                auto* size = new QLabel(Lq("共 %@", formatSize(total)), view);
                size->setAlignment(Qt::AlignCenter);
                size->setForegroundRole(QPalette::PlaceholderText);
                v->addWidget(size);
                lines_ << size->text();
            }
            v->addStretch(1);
            break;
        }
        case PreviewTarget::Kind::file: {
            view = new QWidget(this);
            auto* v = new QVBoxLayout(view);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(0);
            file_ = new FilePreview(view);
            v->addWidget(file_, 1);
            file_->setPath(t.url);
            // Under the preview: a divider, then the file's name and the
            // button that opens the preview window.
            auto* divider = new QFrame(view);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setForegroundRole(QPalette::Mid);
            v->addWidget(divider);
            auto* bar = new QWidget(view);
            bar->setObjectName(QStringLiteral("previewPane.bar"));
            auto* h = new QHBoxLayout(bar);
            h->setContentsMargins(10, 5, 10, 5);
            auto* name = new ElidedLabel(Qt::ElideMiddle, bar);
            name->setObjectName(QStringLiteral("previewPane.name"));
            name->setTextFormat(Qt::PlainText);
            name->setFullText(lastComponent(t.url));
            fileName_ = name;
            styleText(name, TextStyle::caption);
            h->addWidget(name, 1);
            if (toggleQuickLook) {
                auto* open = new QToolButton(bar);
                open->setObjectName(QStringLiteral("previewPane.quickLook"));
                open->setAutoRaise(true);
                open->setIcon(themedIcon("view-fullscreen", QStyle::SP_TitleBarMaxButton));
                open->setToolTip(Lq("用快速查看打开（空格）"));
                open->setAccessibleName(Lq("用快速查看打开（空格）"));
                connect(open, &QToolButton::clicked, this, [this] {
                    if (toggleQuickLook && target_.kind == PreviewTarget::Kind::file) toggleQuickLook({target_.url});
                });
                h->addWidget(open);
            }
            v->addWidget(bar);
            break;
        }
    }
    content_ = view;
    body_->addWidget(view, 1);
}

QStringList PreviewPane::lines() const { return lines_; }

}  // namespace brindlex
