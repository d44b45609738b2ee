// SPDX-License-Identifier: GPL-3.0-or-later
// Change-only assignment for the observable models: a property's setter
// stores the new value and emits the property's change signal only when the
// value really differs, so observers never hear of a change that did not
// happen.
#pragma once

#include <utility>

namespace brindlex {

// Assigns `value` to `field` and emits `changed` of `object` when the two
// differed; true when it did.
template <class Object, class T, class U>
bool assignAndNotify(Object* object, T& field, U&& value, void (Object::*changed)()) {
    if (field == value) return false;
    field = std::forward<U>(value);
    (object->*changed)();
    return true;
}

}  // namespace brindlex
