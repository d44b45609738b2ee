// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the model module (ai/modelruntime.h).
#include "ai/modelruntime.h"

#include "platform/programmodule.h"

namespace brindlex {

namespace {

platform::ProgramModule& module() {
    static platform::ProgramModule m("model module", kModelModuleName, kModelEntryName, kModelAbi,
                                     "the built-in model is unavailable");
    return m;
}

}  // namespace

const ModelFunctions* modelRuntime() { return static_cast<const ModelFunctions*>(module().table()); }

bool modelRuntimeLoaded() { return module().loaded(); }

std::string modelRuntimeError() { return module().error(); }

}  // namespace brindlex
