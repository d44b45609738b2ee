// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/assistantpage.h"

#include "common/observed.h"

namespace brindlex {

// Keeps a copy of the brain's readiness and derives the page's one button from it. action() maps
// the copy to an action, and actionEnabled() and actionReason() add whether the matching hook
// exists. The copy moves only in the constructor and in refresh(), so a change in the brain shows
// only after refresh() has run.
AssistantPage::AssistantPage(Brain brain, QObject* parent) : QObject(parent), brain_(std::move(brain)) {
    if (brain_.readiness) readiness_ = brain_.readiness();
}

void AssistantPage::refresh() {
    if (brain_.readiness) assignAndNotify(this, readiness_, brain_.readiness(), &AssistantPage::changed);
}

AssistantPage::Action AssistantPage::action() const {
    switch (readiness_.kind) {
        case BrainReadiness::Kind::notReady: return Action::start;
        case BrainReadiness::Kind::failed: return Action::retry;
        // A preparation with a known fraction can be cancelled; one without a fraction offers
        // nothing.
        case BrainReadiness::Kind::preparing: return readiness_.fraction ? Action::cancel : Action::none;
        case BrainReadiness::Kind::ready: return Action::none;
    }
    return Action::none;
}

bool AssistantPage::actionEnabled() const {
    switch (action()) {
        case Action::start:
        case Action::retry: return canStart();
        case Action::cancel: return canCancel();
        case Action::none: break;
    }
    return false;
}

QString AssistantPage::actionReason() const {
    return action() != Action::none && !actionEnabled() ? brain_.unavailableReason : QString();
}

void AssistantPage::runAction() {
    // Also keeps an empty hook from being called, which would throw std::bad_function_call.
    if (!actionEnabled()) return;
    if (action() == Action::cancel) brain_.cancel();
    else brain_.start();
    refresh();
}

}  // namespace brindlex
