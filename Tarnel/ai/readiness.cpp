// SPDX-License-Identifier: GPL-3.0-or-later
#include "ai/readiness.h"

#include <algorithm>
#include <cmath>

#include <set>
#include <string>

#include <QThreadPool>

#include "ai/modelcheck.h"
#include "ai/modelfiles.h"
#include "common/loctext.h"
#include "common/mainthread.h"

namespace brindlex {

namespace {

std::function<void()>& listener() {
    static std::function<void()> fn;
    return fn;
}

// Tries the file in the check child off the main thread, once while it
// runs, and tells the listener when the verdict is in.
void checkInBackground(const std::filesystem::path& file) {
    static std::set<std::string> running;  // main thread
    if (!running.insert(file.string()).second) return;
    static QThreadPool* pool = makeLifetimePool("brindlex.modelcheck", 1);
    pool->start([file] {
        (void)ModelCheck::shared().passes(file);
        postToMain([file] {
            running.erase(file.string());
            if (listener()) listener()();
        });
    });
}

}  // namespace

void setBrainReadinessListener(std::function<void()> changed) { listener() = std::move(changed); }

BrainReadiness brainReadiness(bool ollamaUp, const BrainReadiness& download) {
    using Kind = BrainReadiness::Kind;
    if (ollamaUp) return {Kind::ready, std::nullopt, {}};
    if (const auto file = LocalModelFiles::modelPath()) {
        const std::optional<bool> loads = ModelCheck::shared().known(*file);
        if (loads.value_or(false)) return {Kind::ready, std::nullopt, {}};
        if (download.kind == Kind::preparing) return download;
        if (!loads) {
            checkInBackground(*file);
            return {Kind::preparing, std::nullopt, {}};
        }
        return {Kind::failed, std::nullopt, Lq("本地模型文件无法载入，请重新下载模型")};
    }
    if (download.kind == Kind::ready) return {};  // a finished download without a file
    return download;
}

QString contentNamingUnavailableReason() {
    return Lq("按内容起名在这一版中不可用；可用「批量改名」按规则改名");
}

QString readinessText(const BrainReadiness& r) {
    switch (r.kind) {
        case BrainReadiness::Kind::ready: return Lq("本地大脑已就绪");
        case BrainReadiness::Kind::notReady: return Lq("本地大脑未就绪");
        case BrainReadiness::Kind::failed: return Lq("本地大脑准备失败");
        case BrainReadiness::Kind::preparing: break;
    }
    // A fraction that is not a number says as little as none.
    if (!r.fraction || std::isnan(*r.fraction)) return Lq("本地大脑准备中…");
    const double f = std::clamp(*r.fraction, 0.0, 1.0);
    return Lq("本地大脑准备中 %lld%%…", static_cast<long long>(f * 100));
}

}  // namespace brindlex
