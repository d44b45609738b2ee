// SPDX-License-Identifier: GPL-3.0-or-later
// Off-screen rendering of the onboarding screens.
#include "shell/onboardingrender.h"

#include <cmath>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include "common/loctext.h"

namespace brindlex {

namespace {

struct Screen {
    const char* file;
    QString title;
    QString text;
};

// The first-run screens until the onboarding pages exist: one title and one
// line each, in their order.
std::vector<Screen> screens() {
    return {
        {"01-permission.png", Lq("欢迎使用 Brindlex"), Lq("Brindlex 在本机读取文件内容，为文件起清楚的名字。")},
        {"02-permission-granted.png", Lq("文件访问"), Lq("Linux 上无需额外授权。")},
        {"03-brain.png", Lq("本地大脑"), Lq("模型在本机运行，文件内容不会离开这台电脑。")},
        {"04-brain-downloading.png", Lq("本地大脑"), Lq("正在准备本地模型…")},
        {"05-brain-ready.png", Lq("本地大脑"), Lq("本地大脑就绪了。")},
        {"06-brain-failed.png", Lq("本地大脑"), Lq("模型下载失败，可以稍后重试。")},
        {"07-first-win.png", Lq("试试看"), Lq("用示例文件看看效果。")},
        {"08-first-win-banner.png", Lq("本地大脑就绪了，用示例文件看看效果？"),
         Lq("4 个名字看不出内容的示例文件，读内容后重新命名；只改名，⌘Z 可撤销。")},
    };
}

std::unique_ptr<QWidget> screenView(const Screen& s) {
    auto view = std::make_unique<QWidget>();
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(24, 24, 24, 24);
    auto* title = new QLabel(s.title, view.get());
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    title->setFont(f);
    title->setWordWrap(true);
    auto* text = new QLabel(s.text, view.get());
    text->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addStretch(1);
    return view;
}

}  // namespace

QImage renderImage(QWidget& view, int width, int height, qreal scale) {
    if (height <= 0) {
        view.setFixedWidth(width);
        height = view.hasHeightForWidth() ? view.heightForWidth(width) : view.sizeHint().height();
        if (view.layout() && view.layout()->hasHeightForWidth())
            height = std::max(height, view.layout()->totalHeightForWidth(width));
    }
    view.setFixedSize(width, std::max(height, 1));
    view.show();
    // Let the layout settle as it would on screen.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 250) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QImage image(QSize(std::lround(width * scale), std::lround(view.height() * scale)), QImage::Format_ARGB32);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.render(&painter);
    painter.end();
    return image;
}

int renderOnboardingScreens(const QString& folder) {
    int written = 0;
    for (const Screen& s : screens()) {
        auto view = screenView(s);
        const int width = QString::fromLatin1(s.file).startsWith(QLatin1String("08")) ? 620 : 520;
        QImage image = renderImage(*view, width, 0, 2);
        if (!image.isNull() && image.save(QDir(folder).filePath(QString::fromLatin1(s.file)), "PNG")) ++written;
    }
    return written;
}

}  // namespace brindlex
