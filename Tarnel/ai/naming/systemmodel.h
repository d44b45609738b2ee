// SPDX-License-Identifier: GPL-3.0-or-later
// The operating system's own on-device language model as a naming backend.
// This system offers none, so it reports itself unavailable and every
// question to it gives no answer; the instructions it would be given and
// the clean-up of its answer are kept, pure, for a system that has one.
// Any thread.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace brindlex {

// Why the system model cannot answer here ("unsupported").
std::string_view systemModelUnavailableReason();
bool systemModelAvailable();
// None: there is no system model session to ask.
std::optional<std::string> systemModelAnswer(const std::string& question, const std::string& content,
                                             std::stop_token stop = {});
// The instructions of every session, in the interface language's terms.
std::string systemModelInstructions(bool english);
// The answer's name without the characters the name grammar forbids,
// trimmed and cut to 48 (English) or 24 characters; none when empty.
std::optional<std::string> cleanSystemModelAnswer(std::string_view name, bool english);

}  // namespace brindlex
