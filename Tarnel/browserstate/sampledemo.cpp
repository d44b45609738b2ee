// SPDX-License-Identifier: GPL-3.0-or-later
// The start of the sample rename demo; the pane's empty state runs the rest.
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "common/loctext.h"
#include "fileops/records.h"
#include "onboarding/samples/samplefolder.h"

namespace brindlex {

void BrowserState::runSampleDemo() {
    const SampleFolder made = makeSampleFolder();
    if (!made.ok()) {
        // Counting a demo that never ran as seen would hide its offers for good.
        setStatus(Lq("无法创建示例文件夹：%@", posixMessage(made.err)));
        return;
    }
    if (PaneState* pane = activePane()) pane->navigate(made.folder, NavigateOptions{.pushHistory = true});
    setSampleDemoDir(made.folder);
    if (window_->setBoolDefault) window_->setBoolDefault(QStringLiteral("sampleDemoRan"), true);
}

}  // namespace brindlex
