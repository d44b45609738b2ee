// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/aboutwindow.h"

#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "platform/appicon.h"
#include "settings/aboutinfo.h"

namespace brindlex {

namespace {

// Builds the about dialog in code and keeps one shared instance of it. showShared creates the
// window or brings it forward, build lays out the content and connects the buttons, and
// languageChanged has an open window torn down and built again. Clicking the diagnostic button
// copies its line and marks the copy state, whose signal leads to showCopyState for the button's
// text. The shared pointer is guarded, so it turns null once the closed window is deleted.
QPointer<AboutWindow> gShared;

// Whatever role the colour comes from, it is stored as WindowText, the role a label paints its
// text with. With tertiary set, role is ignored and WindowText at 45% opacity is used.
QLabel* text(const QString& s, QWidget* parent, qreal scale, QPalette::ColorRole role, bool tertiary = false) {
    auto* label = new QLabel(s, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QFont f = label->font();
    // Relative to the label's own font: 10 points at a scale of 1.6 become 16.
    if (scale != 1.0) f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    QPalette p = label->palette();
    QColor c = tertiary ? p.color(QPalette::WindowText) : p.color(role);
    if (tertiary) c.setAlphaF(0.45);
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
    return label;
}


// A button drawn as its text alone, in one colour, with `padding` pixels on
// either side: painted here rather than through a style sheet, whose style
// object costs more to make than the whole window's layout.
class TextButton : public QPushButton {
public:
    TextButton(const QString& title, QColor color, int padding, QWidget* parent)
        : QPushButton(title, parent), color_(color), padding_(padding) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        // Push buttons in a dialog are auto-default, so without this the Enter key could click
        // one.
        setAutoDefault(false);
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        // Rounded up so that no fraction of a glyph is cut off: a width of 71.2 with padding 2
        // gives 72 + 4 = 76.
        return QSize(int(std::ceil(fm.horizontalAdvance(text()))) + 2 * padding_, int(std::ceil(fm.height())));
    }
    // Keeps a layout from squeezing the button below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }
    void setColor(QColor color) {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The base class does not paint, so no frame, focus mark or pressed look appears.
        QPainter p(this);
        p.setPen(color_);
        p.drawText(rect().adjusted(padding_, 0, -padding_, 0), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }

private:
    QColor color_;
    int padding_;
};

QPushButton* link(const QString& title, const QString& name, QWidget* parent, qreal scale) {
    auto* b = new TextButton(title, parent->palette().color(QPalette::Link), 2, parent);
    b->setObjectName(name);
    QFont f = b->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    b->setFont(f);
    return b;
}

}  // namespace

AboutWindow::Opener& AboutWindow::opener() {
    // Replaceable through the returned reference. The buttons call opener() at the click, so a
    // replacement also works for a window already open.
    static Opener open = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return open;
}

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutWindow"));
    setFixedSize(400, 470);
    // Closes the window by the platform's usual key; it is no widget, so rebuild leaves it in
    // place.
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // Size and shortcut are set once above; everything build makes can be replaced by rebuild.
    build();
}

void AboutWindow::build() {
    setWindowTitle(Lq("关于 Brindlex"));
    state_ = new AboutCopyState(this);
    // Read once per build, so the line shown and the line copied are the same.
    line_ = AboutInfo::diagnosticLine();
    const qreal caption = 0.85;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 16);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignHCenter);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(platform::applicationIcon().pixmap(96, 96));
    icon->setFixedSize(96, 96);
    // Fills the 96 by 96 label even if the icon delivers a pixmap of another size.
    icon->setScaledContents(true);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* name = text(QStringLiteral("Brindlex"), this, 1.6, QPalette::WindowText);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    column->addWidget(name);

    auto* version = text(Lq("版本 %@（%@）", AboutInfo::shortVersion(), AboutInfo::buildNumber()), this, 1.0,
                         QPalette::PlaceholderText);
    version->setObjectName(QStringLiteral("aboutVersion"));
    column->addWidget(version);

    auto* tagline = text(Lq("你只管做事，文档自己会理好。"), this, 0.95, QPalette::PlaceholderText);
    tagline->setContentsMargins(0, 2, 0, 0);
    column->addWidget(tagline);
    column->addWidget(text(Lq("文件整理工具 · 永不删除 · 纯本地"), this, caption, QPalette::PlaceholderText, true));

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addSpacing(6);
    column->addWidget(divider);
    column->addSpacing(6);

    auto* notice = text(Lq("llama.cpp 以 MIT 许可证授权。内置本地模型 Qwen2.5-3B 以 Qwen Research License 授权，版权归阿里云所有。"),
                        this, caption, QPalette::PlaceholderText);
    notice->setObjectName(QStringLiteral("aboutNotice"));
    column->addWidget(notice);

    // Without a notices path the link is left out altogether.
    if (auto notices = AboutInfo::noticesPath()) {
        auto* b = link(Lq("查看开源许可与 Notice"), QStringLiteral("aboutNotices"), this, caption);
        // The path is in the file system's byte encoding and has to be decoded before it can
        // become a URL.
        const QUrl url = QUrl::fromLocalFile(QFile::decodeName(*notices));
        connect(b, &QPushButton::clicked, this, [url] { opener()(url); });
        column->addWidget(b, 0, Qt::AlignHCenter);
    }

    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    links->setContentsMargins(0, 2, 0, 0);
    // This stretch and the one after the links keep the row centred.
    links->addStretch(1);
    struct Link { const char* title; const char* name; QUrl url; };
    // The titles are untranslated keys; Lq looks them up in the loop, so a rebuild picks up the
    // new language.
    for (const Link& l : {Link{"官网", "aboutSite", AboutInfo::siteURL()},
                          Link{"隐私政策", "aboutPrivacy", AboutInfo::privacyURL()},
                          Link{"反馈问题", "aboutFeedback", AboutInfo::feedbackURL()}}) {
        auto* b = link(Lq(l.title), QString::fromLatin1(l.name), this, caption);
        // A copy for the lambda, since the list it comes from is gone after the loop.
        const QUrl url = l.url;
        connect(b, &QPushButton::clicked, this, [url] { opener()(url); });
        links->addWidget(b);
    }
    links->addStretch(1);
    column->addLayout(links);

    QColor tertiary = palette().color(QPalette::WindowText);
    tertiary.setAlphaF(0.45);
    // Starts without text; showCopyState fills it in below, which needs both the button and state_
    // to exist.
    diagnostic_ = new TextButton(QString(), tertiary, 0, this);
    diagnostic_->setObjectName(QStringLiteral("aboutDiagnostic"));
    diagnostic_->setToolTip(Lq("点击拷贝诊断 ID，反馈问题时贴给我们"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(10);
    diagnostic_->setFont(mono);
    connect(diagnostic_, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(line_);
        state_->markCopied();
    });
    // Connected in every build, because each one makes a new state object.
    connect(state_, &AboutCopyState::copiedChanged, this, &AboutWindow::showCopyState);
    showCopyState();
    column->addWidget(diagnostic_, 0, Qt::AlignHCenter);

    column->addStretch(1);
    column->addWidget(text(Lq("© 2026 Brindlex 的开发者"), this, 0.8, QPalette::PlaceholderText, true));
}

void AboutWindow::showCopyState() { diagnostic_->setText(state_->copied() ? Lq("已拷贝") : line_); }

void AboutWindow::rebuild() {
    // Only direct children are listed: deleting them takes their own children along, and a deeper
    // list would delete those twice.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // Not a widget, so the line above does not reach it.
    delete state_;
    // Must go before build, because a widget that still has a layout does not accept a new one.
    // The nested row of links goes with it.
    delete layout();
    build();
}

AboutWindow* AboutWindow::showShared() {
    if (!gShared) {
        gShared = new AboutWindow;
        // Closing deletes the window and clears gShared, so the next showShared builds a new one
        // in the language then in use.
        gShared->setAttribute(Qt::WA_DeleteOnClose);
    }
    gShared->show();
    gShared->raise();
    gShared->activateWindow();
    return gShared;
}

// Null while no shared window exists.
AboutWindow* AboutWindow::shared() { return gShared; }

void AboutWindow::languageChanged() {
    // Nothing to do without an open window, since the next one is built from current texts anyway.
    if (gShared) gShared->rebuild();
}

}  // namespace brindlex
