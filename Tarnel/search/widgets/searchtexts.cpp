// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the search vocabulary.
#include "search/widgets/searchviews.h"

#include "common/loctext.h"

namespace brindlex {

// Maps the search enums and size limits to the labels that the views show, passing translatable
// ones through Lq(). The switches have no default, so a compiler that checks enum switches can
// point out a new value without a label; a value outside the enum yields an empty string.
QString searchScopeTitle(SearchScope scope) {
    switch (scope) {
        case SearchScope::folder: return Lq("当前文件夹");
        case SearchScope::subfolders: return Lq("含子文件夹");
        case SearchScope::thisMac: return Lq("这台电脑");
        case SearchScope::content: return Lq("文件内容");
    }
    return {};
}

QString searchScopePrompt(SearchScope scope) {
    switch (scope) {
        case SearchScope::folder: return Lq("搜索当前文件夹");
        case SearchScope::subfolders: return Lq("搜索文件夹里的所有文件名");
        case SearchScope::thisMac: return Lq("在这台电脑上搜索");
        case SearchScope::content: return Lq("搜索文件里的文字");
    }
    return {};
}

QString searchKindTitle(SearchKind kind) {
    switch (kind) {
        case SearchKind::image: return Lq("图片");
        case SearchKind::document: return Lq("文档");
        // Skips Lq() because the abbreviation is the same in each language.
        case SearchKind::pdf: return QStringLiteral("PDF");
        case SearchKind::archive: return Lq("压缩包");
        case SearchKind::folder: return Lq("文件夹");
    }
    return {};
}

QString searchAgeTitle(SearchAge age) {
    switch (age) {
        case SearchAge::today: return Lq("今天");
        case SearchAge::week: return Lq("7 天内");
        case SearchAge::month: return Lq("30 天内");
    }
    return {};
}

// The format needs a long long: 10 gives "大于 10 MB".
QString searchSizeTitle(long long megabytes) { return Lq("大于 %lld MB", megabytes); }

const QList<long long>& searchSizeChoices() {
    // Built once on the first call and kept until the program ends, so the returned reference
    // stays valid.
    static const QList<long long> choices{1, 10, 100, 500, 1000};
    return choices;
}

}  // namespace brindlex
