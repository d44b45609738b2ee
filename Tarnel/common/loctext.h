// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side of the localisation lookup: Lq() is L() returning a QString,
// and it takes QString arguments for "%@" as well as the core's own. Every
// text of the app that a user reads goes through it (or through L()).
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <QString>

#include "brindlex/loc.h"

namespace brindlex {

namespace detail {
template <class T>
decltype(auto) locArgument(T&& value) {
    if constexpr (std::is_same_v<std::decay_t<T>, QString>)
        return value.toStdString();
    else
        return std::forward<T>(value);
}
}  // namespace detail

inline QString Lq(std::string_view key) { return QString::fromStdString(L(key)); }

// A key kept to be shown later in the language of that moment (the name of
// an undo entry): the key itself, which Lq shows when it is read.
inline QString LqKey(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

template <class... Args>
QString Lq(std::string_view key, Args&&... args) {
    return QString::fromStdString(L(key, detail::locArgument(std::forward<Args>(args))...));
}

}  // namespace brindlex
