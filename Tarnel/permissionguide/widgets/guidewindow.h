// SPDX-License-Identifier: GPL-3.0-or-later
// PermissionGuideWindow: the guide's floating panel, 360 points wide, a
// frameless, always-on-top tool window shown without taking the focus. It
// names the permission and the reason, shows three numbered steps (the
// first with the program's icon to drag into the list, for the kinds that
// have one), the status, the notes and three buttons. Its background drags
// the panel; Return reopens the settings. All its logic is the
// controller's, reached through the GuidePanel callbacks.
#pragma once

#include <memory>

#include <QWidget>

#include "permissionguide/guidecontroller.h"
#include "permissionguide/guidestrings.h"

class QLabel;

namespace brindlex {

class PermissionGuideWindow : public QWidget, public GuidePanel {
    Q_OBJECT
public:
    PermissionGuideWindow(PermissionKind kind, const QString& reason, const PermissionGuideStrings& strings,
                          const std::optional<QByteArray>& bundlePath = std::nullopt);

    // A panel factory for the controller.
    static std::unique_ptr<GuidePanel> make(PermissionKind kind, const QString& reason);

    GuideStatus status() const override { return status_; }
    void setStatus(GuideStatus status) override;
    void orderFront() override;
    void orderOut() override;
    void place(const std::optional<QRectF>& settingsWindow) override;
    bool follow(const std::optional<QRectF>& settingsWindow) override;
    QByteArray dragBundlePath() const override { return bundlePath_; }

    QLabel* statusLabel() const { return statusLabel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF visibleArea(const std::optional<QRectF>& settingsWindow) const;

    PermissionKind kind_;
    PermissionGuideStrings strings_;
    QByteArray bundlePath_;
    GuideStatus status_ = GuideStatus::waiting;
    QLabel* statusLabel_ = nullptr;
    std::optional<QRectF> lastSettings_;
    QPoint pressOffset_;
};

}  // namespace brindlex
