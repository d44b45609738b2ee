// SPDX-License-Identifier: GPL-3.0-or-later
#include "aiactions/suggestionactions.h"

#include "common/loctext.h"

namespace brindlex {

namespace {
SuggestionActions* current = nullptr;
}  // namespace

SuggestionActions* SuggestionActions::installed() { return current; }

void SuggestionActions::install(SuggestionActions* actions) { current = actions; }

// The file views rename one item at F2, and a new listing of the folder
// carries no suggestions.
QString SuggestionActions::applyUnavailableReason() { return Lq("要改成建议的名字，请选中文件按 F2 重命名"); }

QString SuggestionActions::clearUnavailableReason() { return Lq("要丢掉这些建议，刷新文件夹即可（Ctrl+R）"); }

}  // namespace brindlex
