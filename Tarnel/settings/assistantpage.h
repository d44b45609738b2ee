// SPDX-License-Identifier: GPL-3.0-or-later
// AssistantPage: the model of the "智能助手" settings page: how far the
// local brain is, and the one action its state offers (prepare, retry or
// cancel the model download). The brain is reached through `Brain`, which
// the page's widget fills from the window's port to the AI engine; an
// action without its hook is offered disabled with the port's reason.
// changed() only on a real change. Main thread.
#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "ai/readiness.h"

namespace brindlex {

class AssistantPage : public QObject {
    Q_OBJECT
public:
    struct Brain {
        std::function<BrainReadiness()> readiness;
        std::function<void()> start;   // none: the download is not available
        std::function<void()> cancel;
        QString unavailableReason;
    };
    explicit AssistantPage(Brain brain, QObject* parent = nullptr);

    QString statusText() const { return readinessText(readiness_); }
    // The action of the state: none while ready or verifying.
    enum class Action { none, start, retry, cancel };
    Action action() const;
    bool actionEnabled() const;
    // Whether the port has the download's hooks at all.
    bool canStart() const { return bool(brain_.start); }
    bool canCancel() const { return bool(brain_.cancel); }
    // Why the action is disabled; empty while it is enabled.
    QString actionReason() const;
    void runAction();

    // The brain's state changed (the port said so): read it again.
    void refresh();

signals:
    void changed();

private:
    Brain brain_;
    BrainReadiness readiness_;
};

}  // namespace brindlex
