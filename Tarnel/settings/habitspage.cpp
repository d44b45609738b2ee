// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/habitspage.h"

#include "common/habits.h"
#include "platform/defaults.h"

namespace brindlex {

namespace {

// Maps the page's choices and switches to habit keys and writes a key when the new value differs
// from the shown one. Shown values come from the habit readers, so the page agrees with what those
// readers report. A write keeps a fixed order: store the value, emit changed(), then let written()
// post the notice for the keys that need it.
const char* keyOf(HabitsPage::Choice c) {
    switch (c) {
        case HabitsPage::Choice::returnKey: return HabitKey::returnKey;
        case HabitsPage::Choice::dropDefault: return HabitKey::dropDefault;
        case HabitsPage::Choice::selectAfterDelete: return HabitKey::selectAfterDelete;
        case HabitsPage::Choice::sizeUnit: return HabitKey::sizeUnit;
    }
    return "";
}

const char* keyOf(HabitsPage::Switch s) {
    switch (s) {
        case HabitsPage::Switch::hideDSStore: return HabitKey::hideDSStore;
        case HabitsPage::Switch::clickToRename: return HabitKey::clickToRename;
        case HabitsPage::Switch::dockProgress: return HabitKey::dockProgress;
    }
    return "";
}

// The habits whose change open views must hear of.
bool postsChange(const char* key) {
    // The keys arrive as char pointers; as a std::string they are compared by their text and not
    // by address.
    const std::string k(key);
    return k == HabitKey::sizeUnit || k == HabitKey::hideDSStore || k == HabitKey::clickToRename;
}

void written(const char* key) {
    if (postsChange(key)) postHabitsChanged(QString::fromLatin1(key));
}

}  // namespace

HabitsPage::HabitsPage(QObject* parent) : QObject(parent) {}

// These strings must match the ones value() returns, because setValue() compares the two. A string
// missing here can never be chosen.
QStringList HabitsPage::values(Choice choice) {
    switch (choice) {
        case Choice::returnKey: return {"rename", "open"};
        case Choice::dropDefault: return {"auto", "move", "copy"};
        case Choice::selectAfterDelete: return {"next", "previous", "none"};
        case Choice::sizeUnit: return {"1000", "1024"};
    }
    return {};
}

QString HabitsPage::value(Choice choice) const {
    // What the readers do, never the raw text: they decide what a key means.
    switch (choice) {
        case Choice::returnKey: return returnKeyOpens() ? "open" : "rename";
        case Choice::dropDefault:
            switch (dropDefaultHabit()) {
                case DropDefault::move: return "move";
                case DropDefault::copy: return "copy";
                case DropDefault::automatic: return "auto";
            }
            // Reached only when the reader returns a value outside its enum; the result is then an
            // empty string.
            break;
        case Choice::selectAfterDelete:
            switch (selectAfterDeleteHabit()) {
                case SelectAfterDelete::previous: return "previous";
                case SelectAfterDelete::none: return "none";
                case SelectAfterDelete::next: return "next";
            }
            break;
        case Choice::sizeUnit: return habitBinarySizeUnit() ? "1024" : "1000";
    }
    return {};
}

void HabitsPage::setValue(Choice choice, const QString& value) {
    // For sizeUnit, "2000" stops here because it is not offered, and "1000" stops while 1000 is
    // already shown.
    if (!values(choice).contains(value) || value == this->value(choice)) return;
    const char* key = keyOf(choice);
    // The size unit is stored as text too: "1024", not a number.
    platform::Defaults::standard().setText(key, value.toStdString());
    emit changed();
    written(key);
}

// The fallback is true: a switch without a stored value reads as on.
bool HabitsPage::isOn(Switch which) const { return habitFlag(keyOf(which), true); }

void HabitsPage::setOn(Switch which, bool on) {
    // With nothing stored, turning a switch on therefore writes nothing and the key stays absent;
    // turning it off stores false.
    if (on == isOn(which)) return;
    const char* key = keyOf(which);
    platform::Defaults::standard().setBool(key, on);
    emit changed();
    written(key);
}

}  // namespace brindlex
