// SPDX-License-Identifier: GPL-3.0-or-later
// The core's JSON writer: the pretty form of the base folder's documents and
// the compact form of journal lines (see brindlex/json.h).
#include "brindlex/json.h"

#include <nlohmann/json.hpp>

#include "platform/text.h"

namespace brindlex {

// Turns a nlohmann::json value into text through one recursive function, write, which appends to a
// single string. writePretty and writeCompact differ in the flag they pass down, which governs
// line breaks, indentation and the spaces around a colon. String values and object keys both go
// through writeString, which passes them through sanitizeUtf8 before escaping.
std::string sanitizeUtf8(std::string_view s) { return platform::sanitizedUtf8(s); }

namespace {

void writeString(std::string& out, std::string_view raw) {
    static const char* hex = "0123456789abcdef";
    const std::string s = sanitizeUtf8(raw);
    out += '"';
    // The loop variable is unsigned because the bytes of a multi-byte character are 0x80 and up:
    // as signed values they would be negative, pass the test below 0x20 and be escaped as control
    // characters.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void indent(std::string& out, int level) { out.append(static_cast<size_t>(level) * 2, ' '); }

// level is the depth of the container itself: its members are indented one level deeper, and its
// closing bracket returns to level.
void write(std::string& out, const nlohmann::json& v, bool pretty, int level) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::null: out += "null"; return;
        case T::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case T::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        case T::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        // The library's own text is used here because NaN and infinity have no JSON form; dump()
        // writes them as null.
        case T::number_float: out += v.dump(); return;
        case T::string: writeString(out, v.get_ref<const std::string&>()); return;
        case T::binary: out += "null"; return;
        case T::discarded: out += "null"; return;
        case T::array: {
            if (v.empty()) { out += "[]"; return; }
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ',';
                first = false;
                if (pretty) { out += '\n'; indent(out, level + 1); }
                write(out, e, pretty, level + 1);
            }
            if (pretty) { out += '\n'; indent(out, level); }
            out += ']';
            return;
        }
        case T::object: {
            if (v.empty()) { out += "{}"; return; }
            out += '{';
            bool first = true;
            // nlohmann::json keeps object members in a std::map: ascending
            // byte order of the keys, which is the sorted order we promise.
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ',';
                first = false;
                if (pretty) { out += '\n'; indent(out, level + 1); }
                writeString(out, it.key());
                out += pretty ? " : " : ":";
                write(out, it.value(), pretty, level + 1);
            }
            if (pretty) { out += '\n'; indent(out, level); }
            out += '}';
            return;
        }
    }
}

}  // namespace

std::string writePretty(const nlohmann::json& value) {
    std::string out;
    write(out, value, true, 0);
    return out;
}

// The result has no line breaks, since those inside strings are escaped, so it fits on one line of
// a file.
std::string writeCompact(const nlohmann::json& value) {
    std::string out;
    write(out, value, false, 0);
    return out;
}

}  // namespace brindlex
