// Checked JSON output of the agent tools (see agentjson.h).
#include "agentjson.h"

#include <vector>

#include "brindlex/json.h"

namespace brindlex::agent {

// Encodes JSON values to text so that a caller gets either valid output or nothing. Both encoders
// differ only in their writer and share encodeWith, which first searches the tree for discarded
// values, then runs the writer, then checks the text as UTF-8. The search has to come before the
// writing, since nlohmann prints a discarded value as text that is not JSON.
bool holdsDiscarded(const nlohmann::json& value) {
    // Iterative, so that a deep value cannot exhaust the stack.
    std::vector<const nlohmann::json*> stack{&value};
    while (!stack.empty()) {
        const nlohmann::json* v = stack.back();
        stack.pop_back();
        if (v->is_discarded()) return true;
        if (v->is_structured()) {
            for (const auto& child : *v) stack.push_back(&child);
        }
    }
    return false;
}

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t cp = 0;
        // C0 and C1 could only start overlong two-byte forms, so the range begins at C2 and the
        // check after decoding needs no two-byte case.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms and values past Unicode's end: E0 80 80 decodes to 0, below
        // 0x800, and F4 90 80 80 to 0x110000.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += len;
    }
    return true;
}

namespace {

template <class Writer>
std::optional<std::string> encodeWith(const nlohmann::json& value, Writer write) {
    if (holdsDiscarded(value)) return std::nullopt;
    try {
        std::string text = write(value);
        if (!isValidUtf8(text)) return std::nullopt;
        return text;
    } catch (...) {
        // An exception from the writer becomes the same empty result as a failed check.
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> encodePretty(const nlohmann::json& value) {
    return encodeWith(value, [](const nlohmann::json& v) { return brindlex::writePretty(v); });
}

std::optional<std::string> encodeCompact(const nlohmann::json& value) {
    return encodeWith(value, [](const nlohmann::json& v) { return brindlex::writeCompact(v); });
}

}  // namespace brindlex::agent
