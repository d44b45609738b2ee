// SPDX-License-Identifier: GPL-3.0-or-later
// ExplorePage: the model of the "探索" settings page: the programs that
// come with Brindlex for terminals and AI tools, where each is, and the
// README that tells how to use them. Stores nothing.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace brindlex {

struct ExploreTool {
    QString name;
    QString description;
    QByteArray path;
    bool present = false;
};

class ExplorePage {
public:
    static QList<ExploreTool> tools();
    static QByteArray readme();
    static bool hasReadme();
};

}  // namespace brindlex
