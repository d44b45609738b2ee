// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/naming/namingstore.h"

#include "common/observed.h"
#include "platform/defaults.h"

namespace brindlex {

namespace {
// Both keys name data already saved by users; under another name the stored choice would no longer
// be found.
constexpr const char* kTemplateKey = "namingTemplate.v1";
constexpr const char* kIncludeDateKey = "defaultIncludeDate";
}  // namespace

// Never deleted, so the store stays valid for code that runs while the process exits.
NamingStore& NamingStore::shared() {
    static NamingStore* store = new NamingStore(platform::Defaults::standard());
    return *store;
}

NamingStore::NamingStore(platform::Defaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), template_(loadTemplate(defaults)) {
    if (template_.datePosition != DatePosition::none) lastDatePosition_ = template_.datePosition;
}

// A stored template that cannot be read is treated like a missing one and falls through to the
// older setting.
NamingTemplate NamingStore::loadTemplate(const platform::Defaults& defaults) {
    if (const auto data = defaults.data(kTemplateKey))
        if (const auto t = NamingTemplate::fromJson(*data)) return *t;
    if (const auto include = defaults.boolean(kIncludeDateKey); include && !*include)
        return NamingTemplate{DatePosition::none, NamingTemplate::DateStyle::ymd, NamingTemplate::Separator::underscore};
    return NamingTemplate{};
}

NamingTemplate NamingStore::loadTemplate() { return loadTemplate(platform::Defaults::standard()); }

// Writes both keys, so the older setting agrees with the template if loadTemplate has to fall back
// on it.
void NamingStore::saveTemplate(platform::Defaults& defaults, const NamingTemplate& t) {
    defaults.setData(kTemplateKey, t.toJson());
    defaults.setBool(kIncludeDateKey, t.datePosition != DatePosition::none);
}

void NamingStore::setNamingTemplate(const NamingTemplate& t) {
    const bool changed = !(t == template_);
    template_ = t;
    // Emitted before the save: a directly connected slot should read namingTemplate(), as
    // loadTemplate() still gives the previous choice at this point.
    if (changed) emit templateChanged();
    templateAssigned();
}

void NamingStore::setLastDatePosition(DatePosition p) {
    assignAndNotify(this, lastDatePosition_, p, &NamingStore::lastDatePositionChanged);
}

void NamingStore::templateAssigned() {
    // Switching to none leaves the last position alone: after suffix and then none, it is still
    // suffix.
    if (template_.datePosition != DatePosition::none) setLastDatePosition(template_.datePosition);
    saveTemplate(defaults_, template_);
}

}  // namespace brindlex
