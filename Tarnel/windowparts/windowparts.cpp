// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/windowparts.h"

#include <QWidget>

namespace brindlex {

WindowParts& WindowParts::shared() {
    static WindowParts parts;
    return parts;
}

// A second factory for a part replaces the first; views already built are left as they are.
void WindowParts::set(WindowPart part, Factory factory) {
    if (factory)
        factories_.insert(int(part), std::move(factory));
    else
        factories_.remove(int(part));
}

void WindowParts::setHistoryButton(HistoryFactory factory) { history_ = std::move(factory); }

bool WindowParts::isRegistered(WindowPart part) const { return factories_.contains(int(part)); }

QWidget* WindowParts::make(WindowPart part, const PartContext& ctx) const {
    const auto it = factories_.constFind(int(part));
    if (it != factories_.constEnd()) {
        if (QWidget* w = (*it)(ctx)) return w;
    }
    return placeholder(part, ctx);
}

QWidget* WindowParts::makeHistoryButton(const HistoryButtonSpec& spec, QWidget* parent) const {
    if (history_) {
        if (QWidget* w = history_(spec, parent)) return w;
    }
    return placeholderHistoryButton(spec, parent);
}

}  // namespace brindlex
