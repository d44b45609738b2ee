// SPDX-License-Identifier: GPL-3.0-or-later
// Checked JSON output of the agent tools (see agentjson.h).
#include "agentjson/agentjson.h"

#include "platform/text.h"

#include <vector>

#include "brindlex/json.h"

namespace brindlex::agent {

// Both encoders go through one helper that refuses a value holding a discarded node, runs the
// given writer and checks that its bytes are UTF-8, so a caller gets either complete text or
// nullopt, not the writer's exception.
bool holdsDiscarded(const nlohmann::json& value) {
    // Iterative, so that a deep value cannot exhaust the stack.
    std::vector<const nlohmann::json*> stack{&value};
    while (!stack.empty()) {
        const nlohmann::json* v = stack.back();
        stack.pop_back();
        if (v->is_discarded()) return true;
        if (v->is_structured()) {
            // Only pointers into the value are stacked, so it must stay unchanged during the walk.
            // For an object the loop visits the member values, not the keys.
            for (const auto& child : *v) stack.push_back(&child);
        }
    }
    return false;
}

bool isValidUtf8(std::string_view bytes) { return platform::isValidUtf8(bytes); }

namespace {

template <class Writer>
std::optional<std::string> encodeWith(const nlohmann::json& value, Writer write) {
    if (holdsDiscarded(value)) return std::nullopt;
    try {
        std::string text = write(value);
        if (!isValidUtf8(text)) return std::nullopt;
        return text;
    } catch (...) {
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
