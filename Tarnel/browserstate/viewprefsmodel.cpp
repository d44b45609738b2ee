// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserstate/viewprefsmodel.h"

#include <algorithm>

#include "brindlex/loc.h"
#include "platform/defaults.h"
#include "common/loctext.h"
#include "common/observed.h"

namespace brindlex {

namespace {
// Holds a window's view settings in members and copies each change to the defaults store under
// these keys. The constructor calls load(), which fills the members directly and so sends no
// signals, while the setters notify first and store afterwards. The pane mode is stored as text,
// and the two raw functions must stay inverses for it to be read back.
constexpr const char* kIconSize = "iconSize";
constexpr const char* kRightPaneMode = "rightPaneMode";
constexpr const char* kRightPaneHidden = "rightPaneHidden";
constexpr const char* kRightPaneWidth = "rightPaneWidth";
constexpr const char* kShowAllSizes = "showAllFolderSizes";

double clampIcon(double v) {
    // For example, 20 becomes 48 and 300 becomes 192.
    return std::min(std::max(v, ViewPrefsModel::minIconSize), ViewPrefsModel::maxIconSize);
}
}  // namespace

QString rightPaneModeRaw(RightPaneMode mode) {
    switch (mode) {
        case RightPaneMode::actions: return QStringLiteral("actions");
        case RightPaneMode::info: return QStringLiteral("info");
        case RightPaneMode::preview: return QStringLiteral("preview");
    }
    return QStringLiteral("actions");
}

std::optional<RightPaneMode> rightPaneModeFromRaw(const QString& raw) {
    // Searching through rightPaneModeRaw() keeps the strings in one place; a new mode must be
    // added to this list too, or its stored text is not recognised.
    for (RightPaneMode m : {RightPaneMode::actions, RightPaneMode::info, RightPaneMode::preview})
        if (rightPaneModeRaw(m) == raw) return m;
    return std::nullopt;
}

QString rightPaneModeTitle(RightPaneMode mode) {
    switch (mode) {
        case RightPaneMode::actions: return Lq("动作");
        case RightPaneMode::info: return Lq("简介");
        case RightPaneMode::preview: return Lq("预览");
    }
    return {};
}

ViewPrefsModel::ViewPrefsModel(QObject* parent) : ViewPrefsModel(platform::Defaults::standard(), parent) {}

ViewPrefsModel::ViewPrefsModel(platform::Defaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    load();
}

void ViewPrefsModel::load() {
    // A missing, zero or negative number keeps the default 84, while a small positive one such as
    // 10 is raised to 48.
    if (auto v = defaults_.number(kIconSize); v && *v > 0) iconSize_ = clampIcon(*v);
    // Text that names no known mode falls back to actions.
    if (auto v = defaults_.text(kRightPaneMode))
        rightPaneMode_ = rightPaneModeFromRaw(QString::fromStdString(*v)).value_or(RightPaneMode::actions);
    // The key holds the opposite of the member, so a store without it gives a visible pane.
    rightPaneVisible_ = !defaults_.boolean(kRightPaneHidden).value_or(false);
    if (auto v = defaults_.number(kRightPaneWidth); v && *v > 0) rightPaneWidth_ = *v;
    showAllSizes_ = defaults_.boolean(kShowAllSizes).value_or(false);
}

void ViewPrefsModel::setIconSize(double value) {
    assignAndNotify(this, iconSize_, value, &ViewPrefsModel::iconSizeChanged);
    // After setIconSize(250) this model reports 250, but one loaded later starts at 192.
    defaults_.setNumber(kIconSize, clampIcon(value));
}

void ViewPrefsModel::setRightPaneMode(RightPaneMode mode) {
    assignAndNotify(this, rightPaneMode_, mode, &ViewPrefsModel::rightPaneModeChanged);
    defaults_.setText(kRightPaneMode, rightPaneModeRaw(mode).toStdString());
}

void ViewPrefsModel::setRightPaneVisible(bool visible) {
    assignAndNotify(this, rightPaneVisible_, visible, &ViewPrefsModel::rightPaneVisibleChanged);
    defaults_.setBool(kRightPaneHidden, !visible);
}

void ViewPrefsModel::setRightPaneWidth(double width) {
    assignAndNotify(this, rightPaneWidth_, width, &ViewPrefsModel::rightPaneWidthChanged);
    // The width is stored unclamped; load() ignores 0 or less and keeps 340.
    defaults_.setNumber(kRightPaneWidth, width);
}

void ViewPrefsModel::setShowAllSizes(bool on) {
    assignAndNotify(this, showAllSizes_, on, &ViewPrefsModel::showAllSizesChanged);
    defaults_.setBool(kShowAllSizes, on);
}

}  // namespace brindlex
