// SPDX-License-Identifier: GPL-3.0-or-later
// A running SHA-256 (OpenSSL EVP, in the content module: the first digest
// opens it; without it the digest is "") whose state can be copied: a download
// carries it from one attempt to the next, so the finished file needs no
// second pass. Any thread; one object at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Sha256 {
public:
    Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::string_view bytes);
    // The digest of everything fed so far as 64 lower-case hexadecimal
    // digits; the state itself goes on unchanged.
    std::string hex() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
