// SPDX-License-Identifier: GPL-3.0-or-later
#include "onboarding/widgets/onboardingsheet.h"

#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/download/modeldownload.h"
#include "browserstate/browserstate.h"
#include "common/loctext.h"
#include "windowparts/brainport.h"
#include "windowparts/brainstatusview.h"
#include "windowparts/icons.h"
#include "windowparts/wrappedlabel.h"

namespace brindlex {

namespace {

// Draws the first-run sheet and joins it to the flow behind it. Data comes in one way:
// OnboardingSheet::refresh asks the flow for a whole new state, and the body's setState redraws
// chips, texts, page and buttons from it. Clicks go out the other way, through the callbacks in
// actions_; the body does not change state_ on a click, so the step on screen moves when a signal
// leads back to refresh. The brain and first-win pages are built on their first showing, and their
// pointers are null until then.
const QColor green(52, 199, 89);

// Scales the point size, so f must be sized in points: a font sized in pixels reports -1 here. 10
// pt at 0.9 gives 9 pt. The weight is replaced as well, so a bold font comes back normal unless a
// weight is passed.
QFont scaled(QFont f, double scale, QFont::Weight weight = QFont::Normal) {
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    return f;
}

// Derived from the widget's own text colour, so it suits light and dark palettes alike. The
// palette is read at the call; a later palette change needs another call.
QColor secondaryOf(const QWidget* w, double alpha = 0.6) { return withAlpha(w->palette().color(QPalette::WindowText), alpha); }

// A rounded ground of one colour, painted (style sheets cost the sheet's
// first paint more than its widgets); a radius of -1 is a capsule.
class Fill : public QFrame {
public:
    Fill(QWidget* parent, qreal radius) : QFrame(parent), radius_(radius) {}
    // An unchanged colour asks for no repaint, which matters because setState sets the chips'
    // colours on each redraw.
    void setColour(const QColor& c) {
        if (c == colour_) return;
        colour_ = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Transparent is the starting colour, so a Fill shows nothing until it is given one.
        if (colour_.alpha() == 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        // Half the height rounds the ends fully: the 18 by 18 step disc gets a radius of 9 and so
        // becomes a circle.
        const qreal r = radius_ < 0 ? height() / 2.0 : radius_;
        p.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    qreal radius_;
    QColor colour_ = Qt::transparent;
};

Fill* box(const char* name, QWidget* parent) {
    auto* f = new Fill(parent, 10);
    f->setObjectName(QLatin1String(name));
    return f;
}

// The cast is unchecked, so f must have been made as a Fill, as box does.
void tint(QFrame* f, const QColor& c) { static_cast<Fill*>(f)->setColour(c); }

// Child widgets inherit the colour through the palette; trustChip relies on this to colour both
// its labels by setting the chip alone. An equal colour returns early and spares the palette
// change and its repaint.
void setTextColour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    if (p.color(QPalette::WindowText) == c) return;
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// A closed padlock in `color`, `size` pixels high (no font has one for sure).
QPixmap lockGlyph(const QColor& color, int size, qreal ratio) {
    // The pixmap holds size times ratio real pixels, while the device pixel ratio lets the drawing
    // below count in units of size: 10 at ratio 2 gives 20 by 20 pixels.
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // For a size of 10 the body is 7 wide, starts 1.5 from the left and reaches from 4.5 down to
    // 9.5.
    const qreal w = size * 0.7, x = (size - w) / 2, bodyTop = size * 0.45;
    p.setPen(QPen(color, size * 0.12));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the ellipse.
    // Its box runs from 0.1 to 0.8 of size, which puts its middle at 0.45, exactly where the body
    // begins, so the shackle's ends meet the body.
    p.drawArc(QRectF(x + w * 0.2, size * 0.1, w * 0.6, size * 0.7), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(x, bodyTop, w, size * 0.5), size * 0.08, size * 0.08);
    return pm;
}

// An empty symbol asks for the painted padlock instead of a text mark. The chip is only parented
// here; the caller puts it in a layout.
QWidget* trustChip(const QString& symbol, const QString& text, QWidget* parent) {
    auto* chip = new Fill(parent, -1);
    chip->setObjectName(QStringLiteral("trustChip"));
    chip->setColour(withAlpha(green, 0.1));
    setTextColour(chip, QColor(36, 138, 61));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(9, 4, 9, 4);
    row->setSpacing(4);
    auto* mark = new QLabel(symbol, chip);
    mark->setFont(scaled(chip->font(), 0.8));
    if (symbol.isEmpty()) {
        const int h = QFontMetrics(mark->font()).ascent();
        // The glyph gets at least two pixels per unit: a screen ratio of 1 still uses 2, and a
        // ratio of 3 uses 3.
        mark->setPixmap(lockGlyph(QColor(36, 138, 61), h, parent->devicePixelRatioF() < 2 ? 2 : parent->devicePixelRatioF()));
    }
    auto* label = new QLabel(text, chip);
    label->setFont(scaled(chip->font(), 0.9, QFont::Medium));
    row->addWidget(mark);
    row->addWidget(label);
    return chip;
}

}  // namespace

QLabel* onboardingCaption(const QString& text, QWidget* parent) {
    auto* l = new WrappedLabel(text, parent);
    l->setFont(scaled(l->font(), 0.9));
    setTextColour(l, secondaryOf(l));
    return l;
}

namespace {

// A push button on an accent-filled rounded ground, grey while disabled;
// painted here rather than through a style sheet, which costs more than the
// rest of the sheet's first paint.
class ProminentButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Leaves 14 pixels at each side of the text and 6 above and below, so a text of 40 by 16 asks
    // for 68 by 28. The mnemonic flag matches the one used for drawing, so an "&" that marks a
    // shortcut adds no width.
    QSize sizeHint() const override {
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
        return {text.width() + 28, text.height() + 12};
    }
    // Equal to the hint, so that a layout does not squeeze the button below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The base class's painting is not called, so the pressed, disabled and focused looks all have
    // to be drawn here.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor ground = isEnabled() ? accentBlue() : secondaryOf(this, 0.18);
        if (isEnabled() && isDown()) ground = ground.darker(115);
        p.setBrush(ground);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        p.setPen(isEnabled() ? QColor(Qt::white) : secondaryOf(this, 0.5));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
        if (hasFocus()) {
            p.setPen(QPen(withAlpha(Qt::white, 0.6), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            // The half pixel in the inset puts the one-pixel pen on pixel centres, which keeps the
            // focus ring sharp and inside the ground.
            p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
        }
    }
};

}  // namespace

QPushButton* prominentButton(const QString& text, QWidget* parent) { return new ProminentButton(text, parent); }

QToolButton* closeButton(const QString& tooltip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setText(QStringLiteral("✕"));
    QPalette p = b->palette();
    // A tool button takes its text colour from ButtonText, so setTextColour, which sets
    // WindowText, would not do.
    p.setColor(QPalette::ButtonText, secondaryOf(b));
    b->setPalette(p);
    b->setToolTip(tooltip);
    // The cross alone tells a screen reader little, so the tooltip doubles as the accessible name.
    b->setAccessibleName(tooltip);
    return b;
}

QString OnboardingSheetBody::chipLabel(OnboardingStep step) {
    // There is no default case, so a compiler can warn when a step is added without a text; the
    // return below the switch serves values outside the enum. The title and description work the
    // same way.
    switch (step) {
        case OnboardingStep::permission: return Lq("读得到文件");
        case OnboardingStep::brain: return Lq("准备本地大脑");
        case OnboardingStep::firstWin: return Lq("试一试");
    }
    return {};
}

QString OnboardingSheetBody::title(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::permission: return Lq("先让 Brindlex 能读到你的文件");
        case OnboardingStep::brain: return Lq("准备本地大脑（约 2 GB，一次性）");
        case OnboardingStep::firstWin: return Lq("拖几个文件试试，或先看示例");
    }
    return {};
}

QString OnboardingSheetBody::description(OnboardingStep step) {
    switch (step) {
        case OnboardingStep::permission:
            return Lq("Brindlex 在你的电脑上本地读文件内容来起名，不上传任何文件。Linux 不需要另外授权：你的账户能打开的文件，它都读得到。");
        case OnboardingStep::brain:
            return Lq("命名靠一个跑在你电脑上的本地模型，下载一次就够，之后完全离线。下载期间可以继续下一步，好了会提醒你。");
        case OnboardingStep::firstWin: return Lq("Brindlex 只改名、永不删除，每一步都可撤销。");
    }
    return {};
}

// Builds the frame of the sheet, the permission page and the two buttons with empty texts, and
// leaves what depends on the state to setState.
OnboardingSheetBody::OnboardingSheetBody(OnboardingActions actions, QWidget* parent, const OnboardingState& initial)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("onboardingSheet"));
    // A child widget paints no ground of its own by default, so the fill is switched on with the
    // Window role.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFixedWidth(520);
    setMinimumHeight(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header: one chip per step, then the close button.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 12, 18, 12);
    header->setSpacing(10);
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(4);
    for (OnboardingStep step : allOnboardingSteps) {
        if (step != OnboardingStep::permission) {
            auto* chevron = new QLabel(QStringLiteral("›"), this);
            setTextColour(chevron, secondaryOf(this, 0.35));
            chipRow->addWidget(chevron);
        }
        Chip chip;
        chip.frame = new Fill(this, -1);
        chip.frame->setObjectName(QStringLiteral("onboardingChip%1").arg(int(step)));
        auto* row = new QHBoxLayout(chip.frame);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(5);
        chip.disc = new Fill(chip.frame, -1);
        chip.disc->setFixedSize(18, 18);
        auto* disc = new QHBoxLayout(chip.disc);
        disc->setContentsMargins(0, 0, 0, 0);
        chip.badge = new QLabel(chip.disc);
        disc->addWidget(chip.badge);
        chip.badge->setObjectName(QStringLiteral("onboarding.badge%1").arg(int(step)));
        chip.badge->setFixedSize(18, 18);
        chip.badge->setAlignment(Qt::AlignCenter);
        chip.label = new QLabel(chipLabel(step), chip.frame);
        row->addWidget(chip.disc);
        row->addWidget(chip.label);
        chipRow->addWidget(chip.frame);
        // Appended in the order of allOnboardingSteps, because setState pairs chip i with step i.
        chips_.append(chip);
    }
    header->addLayout(chipRow);
    header->addStretch(1);
    auto* close = closeButton(Lq("关闭（我自己来）"), this);
    close->setObjectName(QStringLiteral("onboarding.close"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (actions_.finish) actions_.finish();
    });
    header->addWidget(close);
    column->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    // The step area.
    auto* area = new QVBoxLayout;
    area->setContentsMargins(22, 22, 22, 22);
    area->setSpacing(14);
    title_ = new WrappedLabel(QString(), this);
    title_->setObjectName(QStringLiteral("onboarding.title"));
    title_->setFont(scaled(font(), 1.25, QFont::Bold));
    description_ = new WrappedLabel(QString(), this);
    description_->setObjectName(QStringLiteral("onboarding.description"));
    setTextColour(description_, secondaryOf(this));
    area->addWidget(title_);
    area->addWidget(description_);

    auto* contentHost = new QWidget(this);
    content_ = new QVBoxLayout(contentHost);
    content_->setContentsMargins(0, 0, 0, 0);
    // Permission: a box with the grant's state.
    auto* permission = box("onboardingPermissionBox", contentHost);
    // Kept as a plain QWidget for showContent; setState casts it back for tint, which holds
    // because box made it a Fill.
    permissionBox_ = permission;
    auto* prow = new QHBoxLayout(permission);
    prow->setContentsMargins(12, 12, 12, 12);
    prow->setSpacing(8);
    permissionMark_ = new QLabel(permission);
    permissionMark_->setAlignment(Qt::AlignCenter);
    permissionText_ = new WrappedLabel(QString(), permission);
    permissionText_->setObjectName(QStringLiteral("onboarding.permissionText"));
    prow->addWidget(permissionMark_, 0, Qt::AlignVCenter);
    prow->addWidget(permissionText_, 1);
    content_->addWidget(permission);
    contentHost_ = contentHost;
    area->addWidget(contentHost);
    area->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    primary_ = prominentButton(QString(), this);
    primary_->setObjectName(QStringLiteral("onboarding.primary"));
    // Makes this the button that Return presses in the dialog.
    primary_->setDefault(true);
    secondary_ = new QPushButton(this);
    secondary_->setObjectName(QStringLiteral("onboarding.secondary"));
    secondary_->setFlat(true);
    {
        QPalette p = secondary_->palette();
        p.setColor(QPalette::ButtonText, secondaryOf(this));
        secondary_->setPalette(p);
    }
    buttons->addWidget(primary_);
    buttons->addWidget(secondary_);
    buttons->addStretch(1);
    area->addLayout(buttons);
    column->addLayout(area, 1);

    connect(primary_, &QPushButton::clicked, this, [this] { primaryClicked(); });
    connect(secondary_, &QPushButton::clicked, this, [this] {
        // Chosen at the click, not at construction, since one button serves all steps: on the last
        // step it ends the onboarding like the close button, on the others it skips.
        const auto& fn = state_.step == OnboardingStep::firstWin ? actions_.finish : actions_.skip;
        if (fn) fn();
    });
    // Must stay last, as setState uses the labels and buttons made above. shown_ is still false,
    // so this draws even when initial equals the default state_.
    setState(initial);
}

// The step pages other than the first are made when first shown.
BrainStatusView* OnboardingSheetBody::brainCard() {
    // Later visits get the same card back, so it is added to the layout once.
    if (brainCard_) return brainCard_;
    // The local brain's card: its start shows the licence before anything downloads.
    BrainStatusActions brain;
    // These lambdas look into actions_ at each click and do nothing where the action is empty, so
    // the card needs no knowledge of which actions exist.
    brain.start = [this] {
        if (actions_.startBrain) actions_.startBrain();
    };
    brain.retry = [this] {
        if (actions_.retryBrain) actions_.retryBrain();
    };
    brain.cancel = [this] {
        if (actions_.cancelBrain) actions_.cancelBrain();
    };
    brainCard_ = new BrainStatusView(BrainStatusView::Style::card, brain, contentHost_);
    content_->addWidget(brainCard_);
    return brainCard_;
}

// Makes the page on the first call and returns the same one afterwards. It also sets basicNote_,
// so it has to run before setState touches the note.
QWidget* OnboardingSheetBody::firstWinBox() {
    if (firstWinBox_) return firstWinBox_;
    // The first win: what Brindlex promises, and the basic-naming note.
    auto* first = box("onboardingFirstWinBox", contentHost_);
    tint(first, secondaryOf(this, 0.07));
    firstWinBox_ = first;
    auto* fcol = new QVBoxLayout(first);
    fcol->setContentsMargins(12, 12, 12, 12);
    fcol->setSpacing(9);
    auto* trust = new QHBoxLayout;
    trust->setSpacing(8);
    // The empty symbol makes trustChip paint the padlock.
    trust->addWidget(trustChip(QString(), Lq("纯本地不上云"), first));
    trust->addWidget(trustChip(QStringLiteral("⊘"), Lq("永不删除"), first));
    trust->addWidget(trustChip(QStringLiteral("↶"), Lq("每步可撤销"), first));
    trust->addStretch(1);
    fcol->addLayout(trust);
    basicNote_ = onboardingCaption(Lq("你也可以先拖文件进来，现在给出的是基础命名。"), first);
    basicNote_->setObjectName(QStringLiteral("onboarding.basicNote"));
    fcol->addWidget(basicNote_);
    content_->addWidget(first);
    return firstWinBox_;
}

void OnboardingSheetBody::showContent(QWidget* page) {
    // A null entry is a page that has not been built yet. The card is cast so that the list has a
    // single element type. Hidden pages take no room in the layout, so the sheet is sized for the
    // page on show.
    for (QWidget* w : {permissionBox_, static_cast<QWidget*>(brainCard_), firstWinBox_})
        if (w) w->setVisible(w == page);
}

// Chooses by the same state the button was labelled from, so text and effect agree: on the
// permission step it opens the settings while hasFDA is false and advances once it is true. On the
// last step nothing is chosen until the brain is ready.
void OnboardingSheetBody::primaryClicked() {
    const std::function<void()>* fn = nullptr;
    switch (state_.step) {
        case OnboardingStep::permission: fn = state_.hasFDA ? &actions_.advance : &actions_.openFDASettings; break;
        case OnboardingStep::brain: fn = &actions_.advance; break;
        case OnboardingStep::firstWin: fn = state_.brainReady() ? &actions_.runSample : nullptr; break;
    }
    // Two tests, because there may be no action chosen (null) or a chosen action that is empty.
    if (fn && *fn) (*fn)();
}

void OnboardingSheetBody::setState(const OnboardingState& s) {
    // Several signals lead here through refresh, and an equal state is dropped to spare the
    // redraw. shown_ lets the very first call through.
    if (shown_ && s == state_) return;
    shown_ = true;
    state_ = s;
    const QColor secondary = secondaryOf(this);
    for (int i = 0; i < chips_.size(); ++i) {
        const OnboardingStep step = allOnboardingSteps[i];
        const bool current = step == s.step, done = s.isDone(step);
        Chip& c = chips_[i];
        // Done wins over current: a finished step that is also the current one gets the green disc
        // and the tick, while its frame and bolder label still mark it as current.
        const QColor fill = done ? green : current ? accentBlue() : secondaryOf(this, 0.28);
        c.badge->setText(done ? QStringLiteral("✓") : QString::number(int(step)));
        c.badge->setFont(scaled(font(), done ? 0.75 : 0.8, QFont::Bold));
        static_cast<Fill*>(c.disc)->setColour(fill);
        setTextColour(c.badge, done || current ? QColor(Qt::white) : secondary);
        c.label->setFont(scaled(font(), 0.9, current ? QFont::DemiBold : QFont::Normal));
        setTextColour(c.label, current ? palette().color(QPalette::WindowText) : secondary);
        static_cast<Fill*>(c.frame)->setColour(current ? withAlpha(accentBlue(), 0.12) : QColor(Qt::transparent));
    }
    title_->setText(Lq("第 %lld 步 · %@", static_cast<long long>(s.step), title(s.step)));
    description_->setText(description(s.step));
    switch (s.step) {
        case OnboardingStep::permission:
            showContent(permissionBox_);
            tint(static_cast<QFrame*>(permissionBox_), s.hasFDA ? withAlpha(green, 0.09) : secondaryOf(this, 0.09));
            if (s.hasFDA) {
                permissionMark_->setText(QStringLiteral("✔"));
                setTextColour(permissionMark_, green);
                permissionText_->setText(Lq("已授权，Brindlex 现在读得到 Downloads / Desktop 里的文件内容"));
                setTextColour(permissionText_, palette().color(QPalette::WindowText));
            } else {
                permissionMark_->setText(QStringLiteral("●"));
                setTextColour(permissionMark_, secondaryOf(this, 0.5));
                permissionText_->setText(Lq("未授权 · 在「完全磁盘访问」列表里勾选 Brindlex（不是「文件和文件夹」）"));
                setTextColour(permissionText_, secondary);
            }
            primary_->setText(s.hasFDA ? Lq("继续") : Lq("打开系统设置"));
            primary_->setEnabled(true);
            secondary_->setText(Lq("暂时跳过"));
            break;
        case OnboardingStep::brain:
            // The call to brainCard() creates the card if needed, so it has to come before
            // brainCard_ is used on the next line.
            showContent(brainCard());
            brainCard_->setState(s.brain);
            primary_->setText(Lq("继续"));
            primary_->setEnabled(true);
            secondary_->setText(Lq("暂时跳过"));
            break;
        case OnboardingStep::firstWin:
            showContent(firstWinBox());
            basicNote_->setVisible(!s.brainReady());
            primary_->setText(s.brainReady() ? Lq("用示例文件看看效果") : Lq("大脑就绪后再看示例"));
            // A ready brain is not enough: without a runSample action a click would do nothing, so
            // the button stays grey.
            primary_->setEnabled(s.brainReady() && bool(actions_.runSample));
            secondary_->setText(Lq("我自己来"));
            break;
    }
}

// The flow is made before the body, which takes both its actions and its first state from it. Both
// are children of the dialog and go with it.
OnboardingSheet::OnboardingSheet(BrowserState* state, OnboardingStep step, OnboardingFlow::Ports ports, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("onboardingDialog"));
    // Its own title, so that the main window is the one window named after the program.
    setWindowTitle(Lq("首启引导"));
    flow_ = new OnboardingFlow(step, std::move(ports), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Holds the dialog at the size its content asks for, so it follows the body when a step needs
    // more or less height, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Drawn once from the flow's state rather than from a blank one first.
    body_ = new OnboardingSheetBody(flow_->actions(), this, flow_->makeState());
    layout->addWidget(body_);
    connect(flow_, &OnboardingFlow::stepChanged, this, &OnboardingSheet::refresh);
    // With the dialog as receiver, Qt drops these connections when it is destroyed, so the shared
    // objects do not call a sheet that is gone.
    connect(&BrainPort::shared(), &BrainPort::changed, this, &OnboardingSheet::refresh);
    connect(&ModelDownload::shared(), &ModelDownload::changed, this, &OnboardingSheet::refresh);
    // A null state is allowed; the sheet then follows just the flow, the brain port and the model
    // download.
    if (state) {
        connect(state, &BrowserState::hasFDAChanged, this, &OnboardingSheet::refresh);
        connect(state, &BrowserState::ollamaUpChanged, this, &OnboardingSheet::refresh);
    }
}

// Whichever signal came, the whole state is made anew, so no signal needs to carry what changed.
void OnboardingSheet::refresh() { body_->setState(flow_->makeState()); }

}  // namespace brindlex
