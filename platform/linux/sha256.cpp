// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the SHA-256: the state lives in the content module
// (sha256digest.cpp, with libcrypto), opened by the first digest. Without
// the module the digest is "", which matches no expected one, so nothing is
// taken as verified.
#include "platform/sha256.h"

#include <new>

#include "contentfunctions.h"

namespace platform {

const ContentFunctions* contentFunctions();

struct Sha256::State {
    const ContentFunctions* f = contentFunctions();
    void* ctx = nullptr;
    ~State() {
        if (ctx) f->sha256Free(ctx);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (!state_->f) return;
    state_->ctx = state_->f->sha256New();
    if (!state_->ctx) throw std::bad_alloc();
}

Sha256::Sha256(const Sha256& other) : state_(std::make_unique<State>()) {
    if (!other.state_->ctx) return;
    state_->ctx = state_->f->sha256Copy(other.state_->ctx);
    if (!state_->ctx) throw std::bad_alloc();
}

Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other) *this = Sha256(other);
    return *this;
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (!bytes.empty() && state_->ctx) state_->f->sha256Update(state_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hex() const { return state_->ctx ? state_->f->sha256Hex(state_->ctx) : std::string(); }

}  // namespace platform
