// SPDX-License-Identifier: GPL-3.0-or-later
// The status item in the system tray (QSystemTrayIcon on the
// StatusNotifierItem or XEmbed tray of the desktop), with the placement of
// the popup that opens from it.
//
// Invariants:
//  - available() never waits for a tray host; without one (no panel, Xvfb)
//    it answers false with a localisable reason, and makeTrayItem() gives
//    no item;
//  - an item's title (" 3" for three waiting proposals, empty for none)
//    shows after its name in the tooltip and as a badge on its icon;
//  - activations of the item reach `onActivated` at most once a second
//    (tray hosts send a click and a double click for one double click).
// Main thread only; a QApplication must exist.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace platform {

class TrayItem {
public:
    virtual ~TrayItem() = default;
    virtual void setTitle(const QString& title) = 0;
    virtual QString title() const = 0;
    virtual QString toolTip() const = 0;
    // Where the tray host shows the item; invalid when it does not say.
    virtual QRect geometry() const = 0;
    // A click on the item (after the debounce).
    std::function<void()> onActivated;
    // The tray host reports a click: calls onActivated unless the last call
    // was less than a second ago.
    void activate();

private:
    std::optional<std::int64_t> lastActivationMs_;
};

struct TrayAvailability {
    bool available = false;
    std::string reason;  // a key for L when unavailable
};

TrayAvailability trayAvailability();
inline bool trayAvailable() { return trayAvailability().available; }

// A shown item named `name` with `icon`; none without a tray.
std::unique_ptr<TrayItem> makeTrayItem(const QString& name, const QIcon& icon);

// Tests stand in a tray of their own; an empty backend restores the system's.
struct TrayBackend {
    std::function<bool()> available;
    std::function<std::unique_ptr<TrayItem>(const QString& name, const QIcon& icon)> make;
};
void setTrayBackend(std::optional<TrayBackend> backend);

// The tooltip for a name and a title: "Brindlex" and " 3" give "Brindlex 3".
QString trayToolTip(const QString& name, const QString& title);
// The icon with the title's number as a badge in its upper right corner; the
// icon itself for an empty title.
QIcon badgedTrayIcon(const QIcon& icon, const QString& title);
// The top left corner of a popup of `popup` size opened from an item at
// `item` (or, when the tray host does not tell, at `cursor`): below the item,
// else above it, shifted to lie on `screen`.
QPoint trayPopupPosition(const QRect& item, const QPoint& cursor, const QSize& popup, const QRect& screen);

}  // namespace platform
