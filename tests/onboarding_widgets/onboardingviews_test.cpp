// SPDX-License-Identifier: GPL-3.0-or-later
// The sheet's body in its states (chips, box, buttons), what its buttons
// call, the dialog's dismissal, the first-win banner, the naming header,
// the thin progress bar and the render mode's eight screens.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "brindlex/loc.h"
#include "onboarding/widgets/firstwinbanner.h"
#include "onboarding/widgets/onboardingsheet.h"
#include "onboarding/widgets/renderscreens.h"
#include "platform/defaults.h"
#include "windowparts/icons.h"
#include "windowparts/namingtierheader.h"
#include "windowparts/onboardingprogressbar.h"

using namespace brindlex;
using Phase = BrainViewState::Phase;

namespace {

// Builds the onboarding widgets on their own, puts them in chosen states and compares texts,
// visibility, colours and the calls their buttons make. The body tests set a state directly and
// log each action as a word, so a click changes nothing on screen; the dialog tests go through
// OnboardingSheet and its ports, where a click really moves the step. Controls are found by object
// name, and a name that does not exist gives null, so renaming one in a widget breaks the tests
// here.
template <class T = QWidget>
T* part(QWidget* view, const char* name) {
    return view->findChild<T*>(QLatin1String(name));
}

// Each action only appends its word. The closures hold the log by reference, so it must outlive
// the widget that receives them.
OnboardingActions recording(std::vector<std::string>& log) {
    OnboardingActions a;
    // A lambda that makes lambdas: the outer one takes the word, the inner one is the action
    // stored in the struct.
    auto rec = [&log](const char* name) { return [&log, name] { log.push_back(name); }; };
    a.openFDASettings = rec("fda");
    a.advance = rec("advance");
    a.skip = rec("skip");
    a.startBrain = rec("start");
    a.retryBrain = rec("retry");
    a.cancelBrain = rec("cancel");
    a.runSample = rec("sample");
    a.finish = rec("finish");
    return a;
}

OnboardingState state(OnboardingStep step, bool fda, Phase phase, bool sampleRan = false) {
    OnboardingState s;
    s.step = step;
    s.hasFDA = fda;
    s.brain.phase = phase;
    s.sampleRan = sampleRan;
    return s;
}

// SCREENSHOT_DIR has to be a string literal, because it is joined to the file name at compile
// time. The result of saving is not checked, so the pictures do not decide a test.
void save(QWidget& w, const char* name) {
    w.grab().save(QStringLiteral(SCREENSHOT_DIR "/onboarding-%1.png").arg(QLatin1String(name)));
}

}  // namespace

TEST(OnboardingSheetBody, StatesAndWhatTheirButtonsCall) {
    Loc::shared().installForRendering("zh-Hans");
    struct Case {
        const char* name;
        OnboardingState state;
        const char* badges;  // each chip's badge, "✓" or its number
        const char* primary;
        bool primaryEnabled;
        const char* secondary;
        std::vector<std::string> pressed;  // primary, secondary, close
    };
    // Badges are the three chip texts joined: "✓23" means step 1 done, 2 and 3 still numbered. In
    // "step3-not-ready" the disabled primary button swallows its click, so the log holds only
    // "finish" from the secondary button and "finish" from the close button. A third "✓" appears
    // in the row where sampleRan is true.
    const Case cases[] = {
        {"step1-granted", state(OnboardingStep::permission, true, Phase::needsSetup), "✓23", "继续", true, "暂时跳过",
         {"advance", "skip", "finish"}},
        {"step1-not-granted", state(OnboardingStep::permission, false, Phase::needsSetup), "123", "打开系统设置", true,
         "暂时跳过", {"fda", "skip", "finish"}},
        {"step2-ready", state(OnboardingStep::brain, true, Phase::ready), "✓✓3", "继续", true, "暂时跳过",
         {"advance", "skip", "finish"}},
        {"step2-after-no-access", state(OnboardingStep::brain, false, Phase::downloading), "123", "继续", true,
         "暂时跳过", {"advance", "skip", "finish"}},
        {"step3-not-ready", state(OnboardingStep::firstWin, true, Phase::needsSetup), "✓23", "大脑就绪后再看示例", false,
         "我自己来", {"finish", "finish"}},
        {"step3-ready", state(OnboardingStep::firstWin, true, Phase::ready, true), "✓✓✓", "用示例文件看看效果", true,
         "我自己来", {"sample", "finish", "finish"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        OnboardingSheetBody body(recording(log));
        body.setState(c.state);
        body.show();
        QString badges;
        // The temporary string behind c_str() lives until the end of the full statement, long
        // enough for the lookup.
        for (int i = 1; i <= 3; ++i) badges += part<QLabel>(&body, ("onboarding.badge" + std::to_string(i)).c_str())->text();
        EXPECT_EQ(badges, QString::fromUtf8(c.badges));
        auto* primary = part<QPushButton>(&body, "onboarding.primary");
        EXPECT_EQ(primary->text(), QString::fromUtf8(c.primary));
        EXPECT_EQ(primary->isEnabled(), c.primaryEnabled);
        EXPECT_EQ(part<QPushButton>(&body, "onboarding.secondary")->text(), QString::fromUtf8(c.secondary));
        EXPECT_EQ(body.width(), 520);
        EXPECT_GE(body.height(), 300);
        // Taken before the clicks, so that the picture shows the untouched state.
        save(body, c.name);
        // A real mouse event, unlike a direct call of the action, is ignored by a disabled button.
        // The order of the three clicks is the order expected in the log.
        QTest::mouseClick(primary, Qt::LeftButton);
        QTest::mouseClick(part<QPushButton>(&body, "onboarding.secondary"), Qt::LeftButton);
        QTest::mouseClick(part<QToolButton>(&body, "onboarding.close"), Qt::LeftButton);
        EXPECT_EQ(log, c.pressed);
    }
}

TEST(OnboardingSheetBody, TheCurrentChipAndTheBasicNamingNote) {
    std::vector<std::string> log;
    OnboardingSheetBody body(recording(log));
    body.setState(state(OnboardingStep::permission, false, Phase::needsSetup));
    body.show();
    auto* badge = part<QLabel>(&body, "onboarding.badge1");
    // The disc's colour, seen in its corner-free middle beside the digit.
    auto disc = [&] {
        // Grabbing the parent gives the label together with the disc painted behind it. A new
        // picture is taken on each call, so the same lambda serves before and after a change of
        // state. The mask keeps red, green and blue only.
        const QImage shot = badge->parentWidget()->grab().toImage();
        return shot.pixelColor(3, shot.height() / 2).rgb() & 0xffffff;
    };
    EXPECT_EQ(disc(), accentBlue().rgb() & 0xffffff);
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), QColor(Qt::white));
    // Moving on without access leaves chip 1 neither current nor done: it keeps its "1" instead of
    // a "✓", and loses both the blue disc and the white digit.
    body.setState(state(OnboardingStep::brain, false, Phase::needsSetup));
    EXPECT_EQ(badge->text(), QStringLiteral("1"));
    EXPECT_NE(badge->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_NE(disc(), accentBlue().rgb() & 0xffffff);
    // The note shows only while the brain is not ready.
    body.setState(state(OnboardingStep::firstWin, true, Phase::downloading));
    body.show();
    // isVisible() is true only if the widget and all its parents are shown, so this would fail on
    // a body that had not been shown.
    EXPECT_TRUE(part(&body, "onboarding.basicNote")->isVisible());
    body.setState(state(OnboardingStep::firstWin, true, Phase::ready));
    EXPECT_FALSE(part(&body, "onboarding.basicNote")->isVisible());
    // The brain card's start is the card's own, not a step button.
    body.setState(state(OnboardingStep::brain, true, Phase::needsSetup));
    // Starts from an empty log, so the comparison below sees nothing but this one click.
    log.clear();
    part<QPushButton>(&body, "brainStatus.button")->click();
    EXPECT_EQ(log, (std::vector<std::string>{"start"}));
    EXPECT_TRUE(part<QLabel>(&body, "brainStatus.licence")->isVisible());
}

TEST(OnboardingSheet, EscapeIsADismissalThatTheSheetDidNotReport) {
    // The stored value outlives a single test, so it is removed to keep earlier runs from deciding
    // how this one starts.
    platform::Defaults::standard().remove("onboardingCompleted");
    QWidget window;
    window.resize(900, 600);
    window.show();
    int closes = 0;
    OnboardingFlow::Ports ports;
    ports.hasFDA = [] { return true; };
    ports.close = [&closes] { ++closes; };
    std::vector<std::string> events;
    ports.send = [&events](const Telemetry::Event& e) { events.push_back(e.payload().extra); };
    auto* sheet = new OnboardingSheet(nullptr, OnboardingStep::permission, ports, &window);
    // The dialog deletes itself once closed, which is why it is made with new. After the Escape
    // key only the captured locals are read, not the sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    bool finished = false;
    QObject::connect(sheet, &QDialog::finished, [&] { finished = true; });
    sheet->setWindowModality(Qt::WindowModal);
    // open() returns at once, unlike exec(), so the test can go on to send the key itself.
    sheet->open();
    EXPECT_EQ(sheet->body().width(), 520);
    // QDialog turns Escape into a rejection and emits finished. The flow is not told: no event is
    // sent and the close port stays unused, so whoever opens the sheet has to watch finished to
    // learn of it.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(closes, 0);
}

TEST(OnboardingSheet, StepsMoveOnInTheDialog) {
    platform::Defaults::standard().remove("onboardingCompleted");
    OnboardingFlow::Ports ports;
    ports.hasFDA = [] { return true; };
    std::vector<int> steps;
    ports.stepChanged = [&steps](OnboardingStep s) { steps.push_back(int(s)); };
    ports.send = [](const Telemetry::Event&) {};
    int closes = 0;
    ports.close = [&closes] { ++closes; };
    // On the stack and without WA_DeleteOnClose, since a dialog that deleted itself here would be
    // destroyed twice.
    OnboardingSheet sheet(nullptr, OnboardingStep::permission, ports);
    sheet.show();
    // Looked up once and pressed in two steps, so the sheet must keep the same button object when
    // its step changes.
    auto* primary = part<QPushButton>(&sheet, "onboarding.primary");
    QTest::mouseClick(primary, Qt::LeftButton);
    EXPECT_EQ(sheet.body().state().step, OnboardingStep::brain);
    save(sheet, "dialog-step2");
    QTest::mouseClick(primary, Qt::LeftButton);
    EXPECT_EQ(sheet.body().state().step, OnboardingStep::firstWin);
    QTest::mouseClick(part<QPushButton>(&sheet, "onboarding.secondary"), Qt::LeftButton);
    // Steps are logged as numbers, brain being 2 and firstWin 3. The opening step is not reported,
    // only the moves.
    EXPECT_EQ(steps, (std::vector<int>{2, 3}));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(sheet.flow().exitedThroughSheet());
}

TEST(FirstWinBanner, TryAndDismiss) {
    int tried = 0, dismissed = 0;
    FirstWinBanner banner([&] { ++tried; }, [&] { ++dismissed; });
    // No layout surrounds the banner, so it gets a fixed width and the height that it asks for.
    banner.resize(620, banner.sizeHint().height());
    banner.show();
    EXPECT_TRUE(part<QLabel>(&banner, "firstWinBanner.detail")->text().contains(QStringLiteral("Ctrl+Z")));
    save(banner, "banner");
    QTest::mouseClick(part<QPushButton>(&banner, "firstWinBanner.try"), Qt::LeftButton);
    // Pressed after "try" on the same banner: trying must not count as dismissing, so both
    // counters end at 1.
    QTest::mouseClick(part<QToolButton>(&banner, "firstWinBanner.dismiss"), Qt::LeftButton);
    EXPECT_EQ(tried, 1);
    EXPECT_EQ(dismissed, 1);
}

TEST(NamingTierHeader, BasicTitleAndTagUntilReady) {
    // While the first argument is false, the given title is held back and the fixed basic-naming
    // text stands in its place.
    NamingTierHeader header(false, QStringLiteral("AI 读了内容，建议这样命名"), false, true);
    header.show();
    EXPECT_EQ(part<QLabel>(&header, "namingTierHeader.title")->text(),
              QStringLiteral("本地大脑未就绪，以下是根据文件名与内容规则的基础命名"));
    EXPECT_TRUE(part(&header, "namingTierHeader.tag")->isVisible());
    EXPECT_FALSE(part(&header, "namingTierHeader.hint")->isVisible());
    // With the first argument true, the caller's title appears and the tag goes. The hint stays
    // hidden here and shows below, where both last flags are true.
    header.set(true, QStringLiteral("AI 读了内容，建议这样命名"), false, false);
    EXPECT_EQ(part<QLabel>(&header, "namingTierHeader.title")->text(), QStringLiteral("AI 读了内容，建议这样命名"));
    EXPECT_FALSE(part(&header, "namingTierHeader.tag")->isVisible());
    EXPECT_FALSE(part(&header, "namingTierHeader.hint")->isVisible());
    header.set(true, QStringLiteral("建议命名"), true, true);
    EXPECT_TRUE(part(&header, "namingTierHeader.hint")->isVisible());
}

TEST(OnboardingProgressBar, TheValueIsLimitedToTheTrack) {
    EXPECT_EQ(OnboardingProgressBar::barWidth(1.7, 200), 200);
    EXPECT_EQ(OnboardingProgressBar::barWidth(-0.2, 200), 0);
    // 0.43 of a 200 pixel track is 86 pixels.
    EXPECT_EQ(OnboardingProgressBar::barWidth(0.43, 200), 86);
    // NaN compares false with everything, so an ordinary range limit can let it through; it has to
    // come out as an empty bar.
    EXPECT_EQ(OnboardingProgressBar::barWidth(std::nan(""), 200), 0);
    OnboardingProgressBar bar;
    bar.resize(200, 6);
    bar.setValue(1.7);
    const QImage full = bar.grab().toImage();
    // Column 196 of 200 in the middle of the track is blue only if the fill reaches the right end.
    EXPECT_EQ(full.pixelColor(196, 3).rgb() & 0xffffff, accentBlue().rgb() & 0xffffff);
}

TEST(OnboardingRender, EightScreensInTheirOrder) {
    const auto screens = onboardingRenderScreens();
    QStringList names;
    for (const auto& s : screens) names << s.file;
    // Order matters as well as content: the number in each name is its place in the list, and the
    // checks below pick screens by index.
    EXPECT_EQ(names, (QStringList{QStringLiteral("01-step1-未授权.png"), QStringLiteral("02-step1-已授权.png"),
                                  QStringLiteral("03-step2-下载中.png"), QStringLiteral("04-step2-失败.png"),
                                  QStringLiteral("05-step2-已就绪.png"), QStringLiteral("06-step3.png"),
                                  QStringLiteral("07-基础命名标题.png"), QStringLiteral("08-首胜横幅.png")}));
    // Screen 6: the sample button enabled, no basic-naming note.
    auto* body = qobject_cast<OnboardingSheetBody*>(screens[5].view.get());
    ASSERT_TRUE(body);
    EXPECT_TRUE(part<QPushButton>(body, "onboarding.primary")->isEnabled());
    // Index 3 is the fourth screen, the failed download. The cast gives null for another kind of
    // widget, and the assertion stops the test before that is used.
    auto* failed = qobject_cast<OnboardingSheetBody*>(screens[3].view.get());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->state().brain.phase, Phase::failed);
}
