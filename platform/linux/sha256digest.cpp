// SPDX-License-Identifier: GPL-3.0-or-later
// The content module's SHA-256 over OpenSSL's EVP (platform/sha256.h is the
// program's side).
#include <cstdio>
#include <string>

#include <openssl/evp.h>

#include "contentfunctions.h"

namespace platform {

// Keeps a SHA-256 computation behind an opaque pointer that is created, fed in pieces, read as
// lower-case hex and freed. Reading finishes a copy, so the original can still be fed afterwards.
// The caller owns each state it creates or copies and must release it with sha256Free; null means
// that creating or copying failed.
void* sha256New() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

void* sha256Copy(const void* state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_MD_CTX_copy_ex(ctx, static_cast<const EVP_MD_CTX*>(state)) != 1) {
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

void sha256Update(void* state, const char* bytes, std::size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state), bytes, size);
}

std::string sha256Hex(const void* state) {
    EVP_MD_CTX* copy = static_cast<EVP_MD_CTX*>(sha256Copy(state));
    if (!copy) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(copy, md, &n);
    EVP_MD_CTX_free(copy);
    std::string out;
    char buf[3];
    // SHA-256 gives 32 bytes, hence 64 digits. The padding matters: byte 0x0a must become "0a",
    // not "a".
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", md[i]);
        out += buf;
    }
    return out;
}

void sha256Free(void* state) { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state)); }

}  // namespace platform
