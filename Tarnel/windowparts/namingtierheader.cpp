// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/namingtierheader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "windowparts/icons.h"

namespace brindlex {

namespace {

// Shows whether naming suggestions come from the ready local model or from basic rules, as a row
// of symbol, title and tag with a hint below. The constructor creates the labels and hands over to
// set, which can be called again to switch modes. Each call works out fonts and colours afresh
// from the widget's own font and palette. Colours reach the labels as style sheet text.
QFont scaled(QFont f, double scale, QFont::Weight weight = QFont::Normal) {
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    return f;
}

// Gives a bare declaration, which works as a label's whole sheet or inside a rule. The accent
// colour becomes "color: rgba(21,95,190,1);".
QString colourCss(const QColor& c) {
    return QStringLiteral("color: rgba(%1,%2,%3,%4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

}  // namespace

NamingTierHeader::NamingTierHeader(bool ready, const QString& readyTitle, bool compact, bool staleHint, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("namingTierHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("namingTierHeader.symbol"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("namingTierHeader.title"));
    title_->setWordWrap(true);
    tag_ = new QLabel(Lq("基础"), this);
    tag_->setObjectName(QStringLiteral("namingTierHeader.tag"));
    hint_ = new QLabel(Lq("本地大脑已就绪，重新扫描可获得更准的建议。"), this);
    hint_->setObjectName(QStringLiteral("namingTierHeader.hint"));
    hint_->setWordWrap(true);
    // The hint's font and colour are set only here; set changes just its visibility.
    hint_->setFont(scaled(font(), 0.9));
    hint_->setStyleSheet(colourCss(withAlpha(palette().color(QPalette::WindowText), 0.6)));
    row->addWidget(symbol_, 0, Qt::AlignTop);
    // A wrapped title takes the row; the tag stays beside its first line.
    row->addWidget(title_, 1);
    row->addWidget(tag_, 0, Qt::AlignTop);
    column->addLayout(row);
    column->addWidget(hint_);
    set(ready, readyTitle, compact, staleHint);
}

// readyTitle is used only when ready is true, and staleHint has no effect otherwise.
void NamingTierHeader::set(bool ready, const QString& readyTitle, bool compact, bool staleHint) {
    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondary = withAlpha(text, 0.6);
    // Scaling starts from the widget's font, not the label's, so calls do not add up: at 10 points
    // a compact title is 8 each time, never 6.4.
    const QFont base = QWidget::font();
    symbol_->setText(ready ? QStringLiteral("✦") : QStringLiteral("☰"));
    symbol_->setFont(scaled(base, compact ? 0.8 : 1.0));
    symbol_->setStyleSheet(colourCss(ready ? accentBlue() : secondary));
    title_->setText(ready ? readyTitle : Lq("本地大脑未就绪，以下是根据文件名与内容规则的基础命名"));
    title_->setFont(compact ? scaled(base, 0.8) : scaled(base, 1.0, QFont::DemiBold));
    // Not ready wins over compact; the accent colour is for a ready, compact title only.
    title_->setStyleSheet(colourCss(!ready ? secondary : compact ? accentBlue() : text));
    tag_->setVisible(!ready);
    tag_->setFont(scaled(base, 0.8, QFont::Medium));
    // Comes to an alpha of 0.096, far fainter than the tag's text at 0.6.
    const QColor wash = withAlpha(text, 0.16 * 0.6);
    tag_->setStyleSheet(QStringLiteral("QLabel { %1 background: rgba(%2,%3,%4,%5); border-radius: 7px; padding: 2px 6px; }")
                            .arg(colourCss(secondary))
                            .arg(wash.red())
                            .arg(wash.green())
                            .arg(wash.blue())
                            .arg(wash.alphaF()));
    hint_->setVisible(ready && staleHint);
}

}  // namespace brindlex
