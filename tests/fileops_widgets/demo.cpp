// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the launch recovery alert for the ledger of $BRINDLEX_HOME, as the
// first window's start-up does, and prints every path it reveals. Exit
// status 0 after the alert, 3 when there was nothing to offer.
#include <cstdio>

#include <QApplication>

#include "fileops/widgets/recoveryalert.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool shown = brindlex::recoverAtLaunch(nullptr, [](const std::vector<QByteArray>& paths) {
        for (const auto& p : paths) std::printf("reveal %s\n", p.constData());
    });
    return shown ? 0 : 3;
}
