// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/generalpage.h"

#include <QPointer>

#include "browser/store.h"
#include "common/loctext.h"
#include "common/telemetry.h"

namespace brindlex {

namespace {

// Reads and writes the page's settings in the standard user defaults and tells the page when one
// has really moved. The constructor observes the keys behind the page; a notice leads to
// recheck(), which compares a new snapshot with the last one and emits changed() on a difference.
// Setters emit nothing themselves, so their writes and those from elsewhere take the same path.
// The language goes through Loc, and the telemetry state is read through Telemetry.
platform::Defaults& defaults() { return platform::Defaults::standard(); }
bool flag(const char* key, bool fallback) { return defaults().boolean(key).value_or(fallback); }

}  // namespace

GeneralPage::GeneralPage(Store& store, QObject* parent) : QObject(parent), store_(store) {
    // Taken before the observers are registered, so the first notice already has real values to
    // compare with.
    last_ = shown();
    QPointer<GeneralPage> self(this);
    // These keys must cover what shown() reads: a field added to Shown without its key here would
    // change without a signal.
    for (const char* key :
         {Loc::overrideKey, "launchRestore", "telemetryEnabled", "optInEnabled", "optInEmail", "showAICollaboration"})
        tokens_.push_back(defaults().observe(key, [self] {
            // The QPointer turns null when the page is destroyed, so a late notice does nothing.
            if (self) self->recheck();
        }));
}

GeneralPage::Shown GeneralPage::shown() const {
    return {language(), launchRestore(), telemetryEnabled(), optInEnabled(), showAICollaboration(), optInEmail()};
}

void GeneralPage::recheck() {
    Shown now = shown();
    if (now == last_) return;
    // Stored before the signal, so a slot that changes a setting and comes back into recheck()
    // compares with the current values.
    last_ = std::move(now);
    emit changed();
}

GeneralPage::Language GeneralPage::language() const {
    const auto code = Loc::shared().overrideLanguage();
    if (!code) return Language::system;
    // An override other than "en" counts as simplified Chinese.
    return *code == "en" ? Language::en : Language::zhHans;
}

void GeneralPage::setLanguage(Language language) {
    if (language == this->language()) return;
    switch (language) {
        case Language::system: Loc::shared().setOverride(std::nullopt); break;
        case Language::zhHans: Loc::shared().setOverride(std::string("zh-Hans")); break;
        case Language::en: Loc::shared().setOverride(std::string("en")); break;
    }
}

bool GeneralPage::launchRestore() const { return flag("launchRestore", true); }
void GeneralPage::setLaunchRestore(bool on) { defaults().setBool("launchRestore", on); }

bool GeneralPage::statisticsAvailable() const { return Telemetry::hasSink(); }
bool GeneralPage::telemetryEnabled() const { return Telemetry::isEnabled(); }
void GeneralPage::setTelemetryEnabled(bool on) { defaults().setBool("telemetryEnabled", on); }
bool GeneralPage::optInEnabled() const { return flag("optInEnabled", false); }
void GeneralPage::setOptInEnabled(bool on) { defaults().setBool("optInEnabled", on); }
QString GeneralPage::optInEmail() const {
    return QString::fromStdString(defaults().text("optInEmail").value_or(std::string()));
}
void GeneralPage::setOptInEmail(const QString& email) { defaults().setText("optInEmail", email.toStdString()); }

bool GeneralPage::submitOptIn() {
    const QString address = optInEmail().trimmed();
    if (!address.contains('@') || !address.contains('.')) return false;
    Telemetry::optIn(address.toStdString());
    return true;
}

bool GeneralPage::showAICollaboration() const { return flag("showAICollaboration", false); }
void GeneralPage::setShowAICollaboration(bool on) { defaults().setBool("showAICollaboration", on); }

}  // namespace brindlex
