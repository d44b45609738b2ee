// SPDX-License-Identifier: GPL-3.0-or-later
// Error values of the shared core and the Result type that carries them.
//
// Nothing in the core throws across its interface: every operation that can
// fail returns a Result, which holds either the value or one Error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace brindlex {

// The two failures of the collaboration workflow whose text follows the
// interface language each time it is read.
enum class CollaborationError {
    workspaceRevoked,  // "工作区授权已失效或路径已变更，操作未执行"
    alreadyUndone,     // "该操作已撤销，无法重复撤销"
};

// One failure of a core operation.
//
// kinds:
//  - core:          `text` is the finished message, looked up through L and
//                   formatted when the error was raised (it keeps that language).
//  - collaboration: `collaboration` names the case; description() looks its text
//                   up each time it is called.
//  - system:        a failed system call; `code` is the errno value and `text`
//                   the path it concerned. description() gives a localised reason.
//  - decode:        a JSON document that did not decode; `text` says what was
//                   wrong, cut to a short excerpt (a parser may quote a whole
//                   broken token, which can be megabytes long).
struct Error {
    enum class Kind { core, collaboration, system, decode };

    Kind kind = Kind::core;
    std::string text;
    CollaborationError collaboration = CollaborationError::workspaceRevoked;
    int code = 0;

    static Error core(std::string message);
    static Error collab(CollaborationError which);
    static Error system(int errnoValue, std::string path);
    static Error decode(std::string detail);

    // The message shown to a user or an agent, in the current language for
    // collaboration, system and decode errors.
    std::string description() const;

    bool operator==(const Error&) const = default;
};

// The text itself when it is at most `limit` bytes, else its first bytes up
// to a character border followed by "…".
std::string excerpt(std::string_view text, size_t limit = 160);

// Either a value of T or an Error.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() & { return std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }

    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : e_(std::move(error)) {}

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *e_; }

private:
    std::optional<Error> e_;
};

}  // namespace brindlex
