// SPDX-License-Identifier: GPL-3.0-or-later
// The model module's one exported symbol: the bridge's table
// (ai/modelruntime.h). The table's types are checked against the bridge's
// own declarations when it is filled.
#include "ai/llamabridge/llamabridge.h"
#include "ai/modelruntime.h"

namespace {

constexpr brindlex::ModelFunctions kFunctions{
    brindlex::kModelAbi, lb_load, lb_free, lb_last_truncated, lb_generate,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* brindlex_model_functions() { return &kFunctions; }
