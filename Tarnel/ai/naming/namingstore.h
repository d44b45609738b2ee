// SPDX-License-Identifier: GPL-3.0-or-later
// NamingStore: the user's naming template as an observable model, kept in
// the user defaults as "namingTemplate.v1" (compact JSON data) beside
// "defaultIncludeDate", the one setting of older versions, which is read
// while no template is stored and rewritten with every save. The settings
// and the date switch of the organise menu change it; every change is
// saved at once. Also the last date position other than none, which the
// date switch brings back. Main thread; loadTemplate() any thread.
#pragma once

#include <QObject>

#include "ai/naming/namingtemplate.h"

namespace platform {
class Defaults;
}

namespace brindlex {

class NamingStore : public QObject {
    Q_OBJECT
public:
    // Over the standard user defaults.
    static NamingStore& shared();
    explicit NamingStore(platform::Defaults& defaults, QObject* parent = nullptr);

    // The stored template, else the older Bool setting (false: no date),
    // else the default (prefix, ymd, underscore). Reads the defaults at
    // each call, so callers off the main thread see the last saved choice.
    static NamingTemplate loadTemplate(const platform::Defaults& defaults);
    static NamingTemplate loadTemplate();
    static void saveTemplate(platform::Defaults& defaults, const NamingTemplate& t);

    const NamingTemplate& namingTemplate() const { return template_; }
    // Saves in any case; signals only a real change.
    void setNamingTemplate(const NamingTemplate& t);
    DatePosition lastDatePosition() const { return lastDatePosition_; }
    void setLastDatePosition(DatePosition p);

signals:
    void templateChanged();
    void lastDatePositionChanged();

private:
    void templateAssigned();

    platform::Defaults& defaults_;
    NamingTemplate template_;
    DatePosition lastDatePosition_ = DatePosition::prefix;
};

}  // namespace brindlex
