// SPDX-License-Identifier: GPL-3.0-or-later
// Habit readers: the small behaviour preferences kept in the standard user
// defaults under keys that begin with "habit", their defaults, and the
// notice that tells open views that one changed. Readers may be called
// from any thread.
#pragma once

#include <optional>
#include <string>

#include <QObject>
#include <QString>

namespace brindlex {

// The habit keys; absent keys mean the defaults in the comments.
namespace HabitKey {
inline constexpr const char* returnKey = "habitReturnKey";            // "rename" | "open"; "open"
inline constexpr const char* dropDefault = "habitDropDefault";        // "auto" | "move" | "copy"; "auto"
inline constexpr const char* selectAfterDelete = "habitSelectAfterDelete";  // "next" | "previous" | "none"; "next"
inline constexpr const char* sizeUnit = "habitSizeUnit";              // "1000" | "1024"; "1000"
inline constexpr const char* clickToRename = "habitClickToRename";    // Bool; true
inline constexpr const char* hideDSStore = "habitHideDSStore";        // Bool; true
inline constexpr const char* dockProgress = "habitDockProgress";      // Bool; true
}  // namespace HabitKey

// The Boolean stored under `key`, or `fallback` when the key is absent or
// holds anything that is not a Boolean. Never fails.
bool habitFlag(const std::string& key, bool fallback);

// True when "habitSizeUnit" is exactly the text "1024": sizes then count in
// powers of 1024; any other value, or none, counts in powers of 1000.
bool habitBinarySizeUnit();

// Return and Enter rename the selection when "habitReturnKey" is exactly
// "rename"; they open it otherwise, as on every Linux desktop (F2 renames).
bool returnKeyOpens();

// The item selected after moving items to the Trash; texts compare exactly,
// anything else is `next`.
enum class SelectAfterDelete { next, previous, none };
SelectAfterDelete selectAfterDeleteHabit();

// What a plain drag does; anything else than "move" or "copy" is `automatic`.
enum class DropDefault { automatic, move, copy };
DropDefault dropDefaultHabit();

// "brindlex.habitsChanged": posted after the settings changed a habit, with
// the key when one is given. Views connect on the main thread.
class HabitEvents : public QObject {
    Q_OBJECT
public:
    static HabitEvents& instance();
signals:
    void habitsChanged(const std::optional<QString>& key);
};
void postHabitsChanged(const std::optional<QString>& key = std::nullopt);

}  // namespace brindlex
