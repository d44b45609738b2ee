// SPDX-License-Identifier: GPL-3.0-or-later
// Habit readers over the standard user defaults.
#include "common/habits.h"

#include "platform/defaults.h"

namespace brindlex {

namespace {
// Turns stored preference texts into typed choices. Each text reader compares the stored value
// exactly with its non-default words, so an absent key or an unknown text ends at the default.
// Nothing is cached here: a reader asks the standard defaults again on each call, so a changed
// habit takes effect at the next read.
std::optional<std::string> text(const char* key) { return platform::Defaults::standard().text(key); }
}  // namespace

bool habitFlag(const std::string& key, bool fallback) {
    return platform::Defaults::standard().boolean(key).value_or(fallback);
}

bool habitBinarySizeUnit() {
    auto unit = text(HabitKey::sizeUnit);
    return unit && *unit == "1024";
}

bool returnKeyOpens() {
    auto v = text(HabitKey::returnKey);
    return !(v && *v == "rename");
}

SelectAfterDelete selectAfterDeleteHabit() {
    auto v = text(HabitKey::selectAfterDelete);
    if (v && *v == "previous") return SelectAfterDelete::previous;
    if (v && *v == "none") return SelectAfterDelete::none;
    return SelectAfterDelete::next;
}

DropDefault dropDefaultHabit() {
    auto v = text(HabitKey::dropDefault);
    if (v && *v == "move") return DropDefault::move;
    // "auto" has no test of its own; it falls through to automatic, like a missing key.
    if (v && *v == "copy") return DropDefault::copy;
    return DropDefault::automatic;
}

HabitEvents& HabitEvents::instance() {
    static HabitEvents* events = new HabitEvents;  // lives until exit
    return *events;
}

void postHabitsChanged(const std::optional<QString>& key) { emit HabitEvents::instance().habitsChanged(key); }

}  // namespace brindlex
