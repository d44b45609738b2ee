// SPDX-License-Identifier: GPL-3.0-or-later
// NamingTierHeader: the line above a list of proposed names that tells
// whether they come from the local brain (`readyTitle`, already localised,
// after a sparkle) or from the basic rules (a fixed title and a "基础" tag),
// in full size or compact, with the hint that a new scan gives better
// names once the brain is ready (`staleHint`). Keeps no state.
#pragma once

#include <QWidget>

class QLabel;

namespace brindlex {

class NamingTierHeader : public QWidget {
    Q_OBJECT
public:
    NamingTierHeader(bool ready, const QString& readyTitle, bool compact, bool staleHint, QWidget* parent = nullptr);
    void set(bool ready, const QString& readyTitle, bool compact, bool staleHint);

private:
    QLabel* symbol_;
    QLabel* title_;
    QLabel* tag_;
    QLabel* hint_;
};

}  // namespace brindlex
