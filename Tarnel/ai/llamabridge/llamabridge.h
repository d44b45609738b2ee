// SPDX-License-Identifier: GPL-3.0-or-later
// The in-process model bridge: one GGUF model in one inference context, a
// greedy and optionally grammar-constrained generation for one prompt at a
// time, and four cached prompt prefixes whose decoded memory later prompts
// copy instead of decoding again.
//
// Plain C over llama.h. Nothing throws; the only allocation a caller sees is
// the opaque handle. Failures are a NULL handle or a negative count. The
// bridge holds no lock: one handle is used by one thread at a time, and loads
// are serialised by the caller.
#ifndef BRINDLEX_LLAMABRIDGE_H
#define BRINDLEX_LLAMABRIDGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lb_handle lb_handle;

// Loads the model file and creates a context of `n_ctx` tokens with five
// sequences over one unified key-value buffer. `n_gpu_layers` goes to the
// library as it is (−1 asks for every layer; without a GPU it changes
// nothing). NULL on any failure, with everything made so far released.
lb_handle* lb_load(const char* path, int32_t n_ctx, int32_t n_gpu_layers);

// Releases the handle and all it owns; NULL does nothing.
void lb_free(lb_handle* h);

// The truncated flag of the last generation (0 for NULL): 1 means it stopped
// before the model's own end of generation.
int32_t lb_last_truncated(const lb_handle* h);

// Asked before the prompt is decoded and before every token with the tokens
// generated so far; non-zero ends the generation there (truncated). Called
// on the generating thread.
typedef int32_t (*lb_stop_fn)(void* user, int32_t generated);

// Generates at most `max_tokens` tokens after `prompt`, constrained by the
// GBNF `grammar` (root rule "root"; NULL for none), into `out` (capacity
// `out_cap` bytes, always NUL-terminated), until `stop` (NULL for none)
// answers non-zero. Returns the bytes written before the NUL, or −1 when
// nothing could be generated.
int32_t lb_generate(lb_handle* h, const char* prompt, const char* grammar, int32_t max_tokens, char* out,
                    int32_t out_cap, lb_stop_fn stop, void* stop_user);

// For tests and benchmarks: the prompt tokens the last generation decoded
// (those after the reused prefix; all of them when the decode had to be
// repeated without the cache), and the token count of cache slot 0..3 (−1
// for a NULL handle or another slot).
int32_t lb_last_prompt_decoded(const lb_handle* h);
int32_t lb_cache_slot_tokens(const lb_handle* h, int32_t slot);

#ifdef __cplusplus
}
#endif

#endif
