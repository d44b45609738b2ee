// SPDX-License-Identifier: GPL-3.0-or-later
// ViewPrefsModel: one window's view preferences (icon size, what the right
// pane shows, whether it is shown and how wide it is, whether every folder
// size is computed). Every assignment is written through to the user
// defaults at once, so a window opened later starts from the last change
// made in any window. Main thread only; each property signals only when its
// value really changes.
#pragma once

#include <optional>

#include <QObject>
#include <QString>

namespace platform {
class Defaults;
}

namespace brindlex {

// What the right-hand pane shows.
enum class RightPaneMode { actions, info, preview };

QString rightPaneModeRaw(RightPaneMode mode);
std::optional<RightPaneMode> rightPaneModeFromRaw(const QString& raw);
// The segment title of a mode, through L.
QString rightPaneModeTitle(RightPaneMode mode);

// The view preferences of one window, written through to the user defaults.
class ViewPrefsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double iconSize READ iconSize WRITE setIconSize NOTIFY iconSizeChanged)
    Q_PROPERTY(bool rightPaneVisible READ rightPaneVisible WRITE setRightPaneVisible NOTIFY rightPaneVisibleChanged)
    Q_PROPERTY(double rightPaneWidth READ rightPaneWidth WRITE setRightPaneWidth NOTIFY rightPaneWidthChanged)
    Q_PROPERTY(bool showAllSizes READ showAllSizes WRITE setShowAllSizes NOTIFY showAllSizesChanged)

public:
    static constexpr double minIconSize = 48;
    static constexpr double maxIconSize = 192;
    static constexpr double defaultIconSize = 84;
    static constexpr double defaultRightPaneWidth = 340;

    // Reads the five keys from the standard user defaults.
    explicit ViewPrefsModel(QObject* parent = nullptr);
    // Reads and writes the given store instead (tests).
    explicit ViewPrefsModel(platform::Defaults& defaults, QObject* parent = nullptr);

    double iconSize() const { return iconSize_; }
    RightPaneMode rightPaneMode() const { return rightPaneMode_; }
    bool rightPaneVisible() const { return rightPaneVisible_; }
    double rightPaneWidth() const { return rightPaneWidth_; }
    bool showAllSizes() const { return showAllSizes_; }

    // Holds the value as given; the stored copy is clamped into 48...192.
    void setIconSize(double value);
    void setRightPaneMode(RightPaneMode mode);
    void setRightPaneVisible(bool visible);
    void setRightPaneWidth(double width);
    void setShowAllSizes(bool on);

signals:
    void iconSizeChanged();
    void rightPaneModeChanged();
    void rightPaneVisibleChanged();
    void rightPaneWidthChanged();
    void showAllSizesChanged();

private:
    void load();

    platform::Defaults& defaults_;
    double iconSize_ = defaultIconSize;
    RightPaneMode rightPaneMode_ = RightPaneMode::actions;
    bool rightPaneVisible_ = true;
    double rightPaneWidth_ = defaultRightPaneWidth;
    bool showAllSizes_ = false;
};

}  // namespace brindlex
