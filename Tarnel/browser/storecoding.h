// SPDX-License-Identifier: GPL-3.0-or-later
// JSON forms of the Store records. Encoders give compact JSON with the keys
// in their documented order; decoders are strict: a required key that is
// missing or of the wrong type, or text that is not JSON, gives no value.
// Optional keys may be absent or null; unknown keys are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "browser/store.h"

namespace brindlex::StoreCoding {

// Seconds since 2001-01-01 00:00:00 UTC, and back.
double toReferenceSeconds(Date d);
Date fromReferenceSeconds(double s);

std::string encode(const QList<Store::Recent>& recents);
std::string encode(const QHash<QString, Store::FView>& views);
std::string encode(const Store::Session& session);
std::string encode(const Store::SidebarPrefs& prefs);
std::string encode(const Store::FavoritesFile& file);

std::optional<QList<Store::Recent>> decodeRecents(std::string_view text);
std::optional<QHash<QString, Store::FView>> decodeFolderViews(std::string_view text);
std::optional<Store::Session> decodeSession(std::string_view text);
std::optional<Store::SidebarPrefs> decodeSidebarPrefs(std::string_view text);
std::optional<Store::FavoritesFile> decodeFavorites(std::string_view text);
std::optional<QStringList> decodePins(std::string_view text);

}  // namespace brindlex::StoreCoding
