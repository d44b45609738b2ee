// SPDX-License-Identifier: GPL-3.0-or-later
// ExploreSettings: the "探索" page of the settings window: the programs
// that come with Brindlex for terminals and AI tools, and the README.
#pragma once

#include <functional>

#include <QByteArray>
#include <QScrollArea>

namespace brindlex {

class ExploreSettings : public QScrollArea {
    Q_OBJECT
public:
    explicit ExploreSettings(QWidget* parent = nullptr);

    // Opens a file in the desktop's viewer for it (tests replace it).
    using Opener = std::function<void(const QByteArray& path)>;
    static Opener& opener();
};

}  // namespace brindlex
