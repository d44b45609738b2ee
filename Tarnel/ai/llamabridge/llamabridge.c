// SPDX-License-Identifier: GPL-3.0-or-later
// The in-process model bridge over llama.h (see llamabridge.h).
//
// Sequences of the context: 0 is the working sequence of the current
// generation; k + 1 holds the decoded memory of cache slot k. A slot's token
// array always equals the tokens whose memory its sequence holds at
// positions 0 to count − 1. All five sequences share one unified buffer of
// cells, so a copied prefix shares its cells instead of duplicating them;
// the slots' cells therefore come out of the same budget as the answer, and a
// token decode that finds no free cell empties the slots and tries once more.
//
// File text never becomes control tokens: the text between the content
// marker and the closing assistant header is tokenised without parsing
// special-token text, so a file that contains "<|im_end|>" cannot end the
// user's turn or open another one.
#include "ai/llamabridge/llamabridge.h"

#include <llama.h>

#include <math.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define LB_SLOTS 4
#define LB_SEQUENCES (LB_SLOTS + 1)
#define LB_MIN_CACHED_PREFIX 8
#define LB_PIECE_CAP 512

static const char lb_marker[] = "内容片段：\n";
static const char lb_answer_header[] = "<|im_end|>\n<|im_start|>assistant\n";

typedef struct lb_cache_slot {
    llama_token* tokens;
    int32_t count;
    uint64_t stamp;
} lb_cache_slot;

struct lb_handle {
    struct llama_model* model;
    struct llama_context* context;
    const struct llama_vocab* vocab;
    int32_t n_vocab;
    llama_token_data* candidates;
    lb_cache_slot slots[LB_SLOTS];
    uint64_t clock;
    int32_t truncated;
    int32_t prompt_decoded;
};

static int lb_backend_ready = 0;

// The library reports every load step; only its errors are worth a line.
static void lb_log(enum ggml_log_level level, const char* text, void* user_data) {
    (void)user_data;
    if (level == GGML_LOG_LEVEL_ERROR) fputs(text, stderr);
}

static const char* lb_find(const char* hay, size_t hay_len, const char* needle, size_t needle_len) {
    if (needle_len == 0 || hay_len < needle_len) return NULL;
    for (size_t i = 0; i + needle_len <= hay_len; ++i) {
        if (hay[i] == needle[0] && memcmp(hay + i, needle, needle_len) == 0) return hay + i;
    }
    return NULL;
}

static const char* lb_find_last(const char* hay, size_t hay_len, const char* needle, size_t needle_len) {
    if (needle_len == 0 || hay_len < needle_len) return NULL;
    for (size_t i = hay_len - needle_len + 1; i-- > 0;) {
        if (hay[i] == needle[0] && memcmp(hay + i, needle, needle_len) == 0) return hay + i;
    }
    return NULL;
}

// Appends the tokens of one byte range to *tokens (count *count). 0 on
// success, −1 when the tokenizer fails or memory runs out.
static int lb_tokenize_range(const struct llama_vocab* vocab, const char* text, size_t len, bool add_special,
                             bool parse_special, llama_token** tokens, int32_t* count) {
    if (len == 0 && !add_special) return 0;
    if (len > (size_t)INT32_MAX) return -1;
    int32_t first = llama_tokenize(vocab, text, (int32_t)len, NULL, 0, add_special, parse_special);
    if (first >= 0) return 0;  // no tokens in this range
    if (first == INT32_MIN) return -1;
    int32_t n = -first;
    if (*count > INT32_MAX - n) return -1;
    llama_token* grown = (llama_token*)realloc(*tokens, (size_t)(*count + n) * sizeof(llama_token));
    if (!grown) return -1;
    *tokens = grown;
    int32_t got = llama_tokenize(vocab, text, (int32_t)len, grown + *count, n, add_special, parse_special);
    if (got != n) return -1;
    *count += n;
    return 0;
}

// Tokenises `len` bytes of `text` into a new array. Special-token text is
// parsed everywhere except between the end of the first content marker and
// the last assistant header after it; special tokens are added at the start
// only. The count, or −1 for no tokens or no memory.
static int32_t lb_tokenize(const lb_handle* h, const char* text, size_t len, llama_token** out) {
    *out = NULL;
    size_t a = len, b = len;
    const char* marker = lb_find(text, len, lb_marker, sizeof lb_marker - 1);
    if (marker) {
        a = (size_t)(marker - text) + (sizeof lb_marker - 1);
        const char* header = lb_find_last(text + a, len - a, lb_answer_header, sizeof lb_answer_header - 1);
        b = header ? (size_t)(header - text) : len;
    }
    llama_token* tokens = NULL;
    int32_t count = 0;
    if (lb_tokenize_range(h->vocab, text, a, true, true, &tokens, &count) != 0 ||
        lb_tokenize_range(h->vocab, text + a, b - a, false, false, &tokens, &count) != 0 ||
        lb_tokenize_range(h->vocab, text + b, len - b, false, true, &tokens, &count) != 0 || count < 1) {
        free(tokens);
        return -1;
    }
    *out = tokens;
    return count;
}

static int32_t lb_shared_length(const llama_token* a, int32_t na, const llama_token* b, int32_t nb) {
    int32_t n = na < nb ? na : nb;
    int32_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

static void lb_empty_slot(lb_handle* h, int k) {
    free(h->slots[k].tokens);
    h->slots[k].tokens = NULL;
    h->slots[k].count = 0;
    h->slots[k].stamp = 0;
}

// Empties every slot and frees its sequence's cells; sequence 0 keeps its own.
static void lb_release_slots(lb_handle* h) {
    llama_memory_t mem = llama_get_memory(h->context);
    for (int k = 0; k < LB_SLOTS; ++k) {
        lb_empty_slot(h, k);
        llama_memory_seq_rm(mem, k + 1, -1, -1);
    }
}

lb_handle* lb_load(const char* path, int32_t n_ctx, int32_t n_gpu_layers) {
    if (!path || n_ctx < 1) return NULL;
    if (!lb_backend_ready) {
        llama_log_set(lb_log, NULL);
        llama_backend_init();
        lb_backend_ready = 1;
    }
    struct llama_model_params mparams = llama_model_default_params();
    mparams.n_gpu_layers = n_gpu_layers;
    struct llama_model* model = llama_model_load_from_file(path, mparams);
    if (!model) return NULL;

    struct llama_context_params cparams = llama_context_default_params();
    cparams.n_ctx = (uint32_t)n_ctx;
    cparams.n_batch = (uint32_t)n_ctx;
    cparams.n_seq_max = LB_SEQUENCES;
    cparams.kv_unified = true;
    struct llama_context* context = llama_init_from_model(model, cparams);
    if (!context) {
        llama_model_free(model);
        return NULL;
    }
    lb_handle* h = (lb_handle*)calloc(1, sizeof *h);
    if (!h) {
        llama_free(context);
        llama_model_free(model);
        return NULL;
    }
    h->model = model;
    h->context = context;
    h->vocab = llama_model_get_vocab(model);
    h->n_vocab = llama_vocab_n_tokens(h->vocab);
    h->candidates = h->n_vocab > 0 ? (llama_token_data*)calloc((size_t)h->n_vocab, sizeof(llama_token_data)) : NULL;
    if (!h->candidates) {
        free(h);
        llama_free(context);
        llama_model_free(model);
        return NULL;
    }
    return h;
}

void lb_free(lb_handle* h) {
    if (!h) return;
    for (int k = 0; k < LB_SLOTS; ++k) free(h->slots[k].tokens);
    free(h->candidates);
    if (h->context) llama_free(h->context);
    if (h->model) llama_model_free(h->model);
    free(h);
}

int32_t lb_last_truncated(const lb_handle* h) { return h ? h->truncated : 0; }

int32_t lb_last_prompt_decoded(const lb_handle* h) { return h ? h->prompt_decoded : 0; }

int32_t lb_cache_slot_tokens(const lb_handle* h, int32_t slot) {
    if (!h || slot < 0 || slot >= LB_SLOTS) return -1;
    return h->slots[slot].count;
}

// Picks the slot that receives a prefix of `p` tokens of `tokens`.
static int lb_slot_for_prefix(const lb_handle* h, const llama_token* tokens, int32_t p) {
    for (int k = 0; k < LB_SLOTS; ++k) {
        const lb_cache_slot* s = &h->slots[k];
        if (s->count >= 1 && s->count <= p && memcmp(s->tokens, tokens, (size_t)s->count * sizeof *tokens) == 0)
            return k;
    }
    for (int k = 0; k < LB_SLOTS; ++k)
        if (h->slots[k].count == 0) return k;
    int lru = 0;
    for (int k = 1; k < LB_SLOTS; ++k)
        if (h->slots[k].stamp < h->slots[lru].stamp) lru = k;
    return lru;
}

// Keeps the instruction prefix (everything up to and including the content
// marker) of a decoded prompt in a cache slot. Silent when it cannot.
static void lb_cache_prefix(lb_handle* h, const char* prompt, size_t len, const llama_token* tokens, int32_t n,
                            int32_t best) {
    const char* marker = lb_find(prompt, len, lb_marker, sizeof lb_marker - 1);
    if (!marker) return;
    llama_token* prefix = NULL;
    int32_t pn = lb_tokenize(h, prompt, (size_t)(marker - prompt) + (sizeof lb_marker - 1), &prefix);
    if (pn < 1) return;
    int32_t p = lb_shared_length(prefix, pn, tokens, n);
    free(prefix);
    if (p >= n || p < LB_MIN_CACHED_PREFIX || p <= best) return;

    int k = lb_slot_for_prefix(h, tokens, p);
    llama_token* copy = (llama_token*)malloc((size_t)p * sizeof *copy);
    if (!copy) return;
    memcpy(copy, tokens, (size_t)p * sizeof *copy);
    llama_memory_t mem = llama_get_memory(h->context);
    llama_memory_seq_rm(mem, k + 1, -1, -1);
    llama_memory_seq_cp(mem, 0, k + 1, 0, p);
    free(h->slots[k].tokens);
    h->slots[k].tokens = copy;
    h->slots[k].count = p;
    h->slots[k].stamp = ++h->clock;
}

// The greedy choice under the grammar: the best token when the grammar
// admits it, else the best admissible one, else −1.
static llama_token lb_choose(lb_handle* h, const float* logits, struct llama_sampler* sampler) {
    llama_token choice = 0;
    float best = logits[0];
    for (int32_t i = 1; i < h->n_vocab; ++i) {
        if (logits[i] > best) {
            best = logits[i];
            choice = i;
        }
    }
    if (!sampler) return choice;
    llama_token_data one = {choice, best, 0.0f};
    llama_token_data_array single = {&one, 1, -1, false};
    llama_sampler_apply(sampler, &single);
    if (!(isinf(one.logit) && one.logit < 0)) {
        llama_sampler_accept(sampler, choice);
        return choice;
    }
    for (int32_t i = 0; i < h->n_vocab; ++i) {
        h->candidates[i].id = i;
        h->candidates[i].logit = logits[i];
        h->candidates[i].p = 0.0f;
    }
    llama_token_data_array all = {h->candidates, (size_t)h->n_vocab, -1, false};
    llama_sampler_apply(sampler, &all);
    choice = -1;
    best = -INFINITY;
    for (size_t i = 0; i < all.size; ++i) {
        if (all.data[i].logit > best) {
            best = all.data[i].logit;
            choice = all.data[i].id;
        }
    }
    if (choice >= 0) llama_sampler_accept(sampler, choice);
    return choice;
}

// Decodes one generated token. When no cell is free (the library answers 1
// and leaves the memory as it was), the cached prefixes give theirs up and
// the decode is tried once more.
static int lb_decode_token(lb_handle* h, llama_token token) {
    int rc = llama_decode(h->context, llama_batch_get_one(&token, 1));
    if (rc == 1) {
        lb_release_slots(h);
        rc = llama_decode(h->context, llama_batch_get_one(&token, 1));
    }
    return rc;
}

int32_t lb_generate(lb_handle* h, const char* prompt, const char* grammar, int32_t max_tokens, char* out,
                    int32_t out_cap, lb_stop_fn stop, void* stop_user) {
    if (!h || !out || out_cap < 1 || !h->context) return -1;
    out[0] = '\0';
    h->truncated = 0;
    h->prompt_decoded = 0;
    if (!prompt) return -1;
    if (stop && stop(stop_user, 0)) {
        h->truncated = 1;
        return 0;
    }

    const size_t len = strlen(prompt);
    llama_token* tokens = NULL;
    const int32_t n = lb_tokenize(h, prompt, len, &tokens);
    if (n < 1) return -1;
    // A batch longer than the context's batch size would abort the library,
    // so the smaller of the two bounds the prompt; a negative limit counts as
    // no answer at all.
    int64_t limit = (int64_t)llama_n_ctx(h->context);
    if ((int64_t)llama_n_batch(h->context) < limit) limit = (int64_t)llama_n_batch(h->context);
    if ((int64_t)n + (max_tokens > 0 ? max_tokens : 0) > limit) {
        free(tokens);
        return -1;
    }

    int best_slot = -1;
    int32_t best = 0;
    for (int k = 0; k < LB_SLOTS; ++k) {
        const lb_cache_slot* s = &h->slots[k];
        if (s->count < 1) continue;
        int32_t shared = lb_shared_length(s->tokens, s->count, tokens, n);
        if (shared > best) {
            best = shared;
            best_slot = k;
        }
    }
    const int32_t keep = best < n - 1 ? best : n - 1;

    llama_memory_t mem = llama_get_memory(h->context);
    llama_memory_seq_rm(mem, 0, -1, -1);
    int32_t reused = 0;
    if (best_slot >= 0 && keep > 0) {
        llama_memory_seq_cp(mem, best_slot + 1, 0, 0, keep);
        h->slots[best_slot].stamp = ++h->clock;
        reused = keep;
    }

    h->prompt_decoded = n - reused;
    if (llama_decode(h->context, llama_batch_get_one(tokens + reused, n - reused)) != 0) {
        for (int k = 0; k < LB_SLOTS; ++k) lb_empty_slot(h, k);
        llama_memory_clear(mem, true);
        h->prompt_decoded = n;
        if (llama_decode(h->context, llama_batch_get_one(tokens, n)) != 0) {
            free(tokens);
            return -1;
        }
        best = 0;
    }

    lb_cache_prefix(h, prompt, len, tokens, n, best);
    free(tokens);

    struct llama_sampler* sampler = grammar ? llama_sampler_init_grammar(h->vocab, grammar, "root") : NULL;
    int32_t written = 0;
    int32_t truncated = 1;
    if (max_tokens >= 1) {
        char piece[LB_PIECE_CAP];
        for (int32_t step = 0;;) {
            if (stop && stop(stop_user, step)) break;
            const float* logits = llama_get_logits_ith(h->context, -1);
            if (!logits) break;
            const llama_token token = lb_choose(h, logits, sampler);
            if (token < 0) break;
            if (llama_vocab_is_eog(h->vocab, token)) {
                truncated = 0;
                break;
            }
            const int32_t piece_len = llama_token_to_piece(h->vocab, token, piece, LB_PIECE_CAP, 0, false);
            if (piece_len >= 1) {
                if ((int64_t)written + piece_len >= out_cap) break;
                memcpy(out + written, piece, (size_t)piece_len);
                written += piece_len;
            }
            if (lb_decode_token(h, token) != 0) break;
            if (++step == max_tokens) break;
        }
    }
    out[written] = '\0';
    h->truncated = truncated;
    if (sampler) llama_sampler_free(sampler);
    return written;
}
