// SPDX-License-Identifier: GPL-3.0-or-later
// Off-screen rendering of the onboarding screens.
#include "shell/onboardingrender.h"

#include <cmath>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "onboarding/widgets/renderscreens.h"

namespace brindlex {


// Draws each onboarding screen into a PNG without putting a window on the desktop.
// renderOnboardingScreens switches the application to the Fusion style, marks a view as not shown
// on screen and hands it to renderImage, which fixes its size, lets its layout settle and paints
// it. The mark has to be set first, because renderImage calls show().
QImage renderImage(QWidget& view, int width, int height, qreal scale) {
    if (height <= 0) {
        view.setFixedWidth(width);
        height = view.hasHeightForWidth() ? view.heightForWidth(width) : view.sizeHint().height();
        if (view.layout() && view.layout()->hasHeightForWidth())
            height = std::max(height, view.layout()->totalHeightForWidth(width));
        height = std::max(height, view.minimumHeight());
    }
    // At least one point high, so that a view reporting no height still gives an image.
    view.setFixedSize(width, std::max(height, 1));
    view.show();
    // Let the layout settle as it would on screen: the layout requests and
    // the polish they post, until none are left.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QImage image(QSize(std::lround(width * scale), std::lround(view.height() * scale)), QImage::Format_ARGB32);
    if (image.isNull()) return image;
    // From here the painter counts in points: at scale 2 a view 520 points wide fills the 1040
    // pixels allocated above. Without the ratio it would cover only the top left quarter.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.render(&painter);
    painter.end();
    return image;
}

int renderOnboardingScreens(const QString& folder) {
    // The light appearance whatever the desktop's theme.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
        QApplication::setPalette(fusion->standardPalette());
    }
    int written = 0;
    for (OnboardingScreen& s : onboardingRenderScreens()) {
        s.view->setAttribute(Qt::WA_DontShowOnScreen);
        // The height passed below is 0, so renderImage works it out from this width.
        const int width = s.file.startsWith(QLatin1String("08")) ? 620 : 520;
        QImage image = renderImage(*s.view, width, 0, 2);
        if (!image.isNull() && image.save(QDir(folder).filePath(s.file), "PNG")) ++written;
    }
    return written;
}

}  // namespace brindlex
