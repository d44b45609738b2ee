// SPDX-License-Identifier: GPL-3.0-or-later
// FirstWinBanner: the window's banner offered once the local brain is
// ready, before the user has seen AI naming work: a line that offers the
// sample demo, "试试" (onTry) and a close button (onDismiss).
#pragma once

#include <functional>

#include <QFrame>

namespace brindlex {

class FirstWinBanner : public QFrame {
    Q_OBJECT
public:
    FirstWinBanner(std::function<void()> onTry, std::function<void()> onDismiss, QWidget* parent = nullptr);
};

}  // namespace brindlex
