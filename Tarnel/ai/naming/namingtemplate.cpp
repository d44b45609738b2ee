// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/naming/namingtemplate.h"

#include <array>

#include <nlohmann/json.hpp>

#include "platform/text.h"

namespace brindlex {

namespace {

constexpr std::size_t kNameMax = 255;  // NAME_MAX: bytes of one path component

// Returns a view into `s`, which must outlive it; a string made up only of `chars` gives an empty
// view.
std::string_view trimAscii(std::string_view s, std::string_view chars) {
    const std::size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return {};
    const std::size_t e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

// Empty pieces are skipped, so "2024--05-" gives "2024" and "05". An empty date, or one that ends
// in a dash, takes one last round that adds nothing.
std::vector<std::string_view> piecesOf(std::string_view date) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= date.size()) {
        const std::size_t at = date.find('-', start);
        const std::size_t end = at == std::string_view::npos ? date.size() : at;
        if (end > start) pieces.push_back(date.substr(start, end - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return pieces;
}

// The longest prefix of whole characters that fits in `budget` bytes.
std::string_view fitting(std::string_view body, std::size_t budget) {
    if (body.size() <= budget) return body;
    // Binary search on the character count, which works because a longer prefix never takes fewer
    // bytes. `lo` always fits, and rounding `mid` up makes the loop advance when the two are one
    // apart. Three characters of 3 bytes with a budget of 7: mid 2 takes 6 bytes and fits, mid 3
    // takes 9 and does not, so 2 remain.
    std::size_t lo = 0, hi = platform::graphemeCount(body);
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (platform::firstGraphemes(body, mid).size() <= budget) lo = mid;
        else hi = mid - 1;
    }
    // Cut from `body` itself, so the result lives as long as the caller's text.
    return body.substr(0, platform::firstGraphemes(body, lo).size());
}

// Reads a spelling back through rawValue, so writing and reading share one table. `all` has to
// list every value of the enum, or a saved one would be rejected.
template <class E, std::size_t N>
std::optional<E> fromRaw(const std::array<E, N>& all, std::string_view raw) {
    for (E e : all)
        if (rawValue(e) == raw) return e;
    return std::nullopt;
}

}  // namespace

// These spellings are stored in the user's template; changing one makes fromJson reject what was
// saved before. The return after the switch covers a value outside the enum.
std::string_view rawValue(NamingTemplate::DateStyle style) {
    switch (style) {
        case NamingTemplate::DateStyle::ymd: return "ymd";
        case NamingTemplate::DateStyle::ymdCompact: return "ymdCompact";
        case NamingTemplate::DateStyle::ym: return "ym";
    }
    return "ymd";
}

// The stored spelling is also the very text that compose puts between date and body.
std::string_view rawValue(NamingTemplate::Separator separator) {
    switch (separator) {
        case NamingTemplate::Separator::underscore: return "_";
        case NamingTemplate::Separator::hyphen: return "-";
        case NamingTemplate::Separator::space: return " ";
        case NamingTemplate::Separator::dot: return ".";
    }
    return "_";
}

std::string_view rawValue(DatePosition position) {
    switch (position) {
        case DatePosition::prefix: return "prefix";
        case DatePosition::suffix: return "suffix";
        case DatePosition::none: return "none";
    }
    return "prefix";
}

std::string NamingTemplate::restyle(std::string_view raw) const {
    const std::string_view date = trimAscii(raw, " \t");
    const std::vector<std::string_view> p = piecesOf(date);
    // Only a date of at least three parts with a four-byte first part is restyled: "2024-05-06"
    // becomes "20240506" or "2024-05". Anything else, such as "2024-05", is returned trimmed but
    // otherwise unchanged.
    if (p.size() < 3 || p[0].size() != 4) return std::string(date);
    switch (dateStyle) {
        case DateStyle::ymd: return std::string(date);
        case DateStyle::ymdCompact: {
            std::string out;
            for (std::string_view piece : p) out += piece;
            return out;
        }
        case DateStyle::ym: return std::string(p[0]) + "-" + std::string(p[1]);
    }
    return std::string(date);
}

// An empty result means that no valid name can be made, so callers must check for it before
// renaming. The sizes here are bytes, not characters.
std::string NamingTemplate::compose(std::string_view rawBody, std::string_view rawDate, std::string_view ext) const {
    const std::string extPart = ext.empty() ? std::string() : "." + std::string(ext);
    std::string_view body = trimAscii(rawBody, " \t");
    // Nothing to name the file by: no name at all, never a hidden ".ext".
    if (body.empty() || body == "." || body == "..") return {};
    // A slash would turn the name into a path, and a NUL would end it early in system calls.
    if (body.find('/') != std::string_view::npos || body.find('\0') != std::string_view::npos) return {};
    std::string date;
    const std::string_view trimmedDate = trimAscii(rawDate, " \t");
    // A date with anything but digits and dashes, such as "2024/05/06", is left out and the name
    // is made without it. An empty date passes the test but adds no separator either.
    const bool dateIsPlain = trimmedDate.find_first_not_of("0123456789-") == std::string_view::npos;
    if (datePosition != DatePosition::none && dateIsPlain) date = restyle(trimmedDate);
    const std::string sep = date.empty() ? std::string() : std::string(rawValue(separator));
    const std::size_t fixed = date.size() + sep.size() + extPart.size();
    // Leaves at least one byte for the body and keeps the subtraction below from wrapping. With
    // "2024-05-06", "_" and ".pdf" the fixed part is 10 + 1 + 4 = 15 bytes, so 240 remain, or 80
    // characters of 3 bytes.
    if (fixed >= kNameMax) return {};
    if (body.size() + fixed > kNameMax) {
        // The cut may fall just after a space, dot or underscore, which would then stand next to
        // the separator or extension. Both ends are trimmed, but only for a body that was cut.
        body = trimAscii(fitting(body, kNameMax - fixed), " ._");
        if (body.empty()) return {};
    }
    if (date.empty()) return std::string(body) + extPart;
    if (datePosition == DatePosition::prefix) return date + sep + std::string(body) + extPart;
    return std::string(body) + sep + date + extPart;
}

std::string NamingTemplate::toJson() const {
    // The ordered type keeps the keys in the order they are added here.
    nlohmann::ordered_json j;
    j["datePosition"] = rawValue(datePosition);
    j["dateStyle"] = rawValue(dateStyle);
    j["separator"] = rawValue(separator);
    return j.dump();
}

std::optional<NamingTemplate> NamingTemplate::fromJson(std::string_view json) {
    const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    // Also catches text that does not parse, as a discarded value is not an object.
    if (!j.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto pos = text("datePosition"), style = text("dateStyle"), sep = text("separator");
    // All or nothing: one missing or unknown value rejects the template, so a stored choice is
    // never mixed with defaults. Other keys are ignored.
    if (!pos || !style || !sep) return std::nullopt;
    const auto p = fromRaw(std::array{DatePosition::prefix, DatePosition::suffix, DatePosition::none}, *pos);
    const auto s = fromRaw(std::array{DateStyle::ymd, DateStyle::ymdCompact, DateStyle::ym}, *style);
    const auto r = fromRaw(std::array{Separator::underscore, Separator::hyphen, Separator::space, Separator::dot}, *sep);
    if (!p || !s || !r) return std::nullopt;
    return NamingTemplate{*p, *s, *r};
}

}  // namespace brindlex
