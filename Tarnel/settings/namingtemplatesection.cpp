// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/namingtemplatesection.h"

#include "ai/naming/namingstore.h"
#include "common/loctext.h"

namespace brindlex {

namespace {
// Offers the choices of the naming template with their texts and writes each pick into the shared
// store. Each setter copies the whole template, changes one field and hands it back, so the other
// two choices survive. No template is kept here: the store's signal is passed on as changed, and
// the preview is composed from the store at each call. The date style list and the preview use the
// same sample date.
constexpr const char* kSampleDate = "2026-06-26";
}  // namespace

NamingTemplateSection::NamingTemplateSection(NamingStore& store, QObject* parent) : QObject(parent), store_(store) {
    connect(&store_, &NamingStore::templateChanged, this, &NamingTemplateSection::changed);
}

QList<QPair<DatePosition, QString>> NamingTemplateSection::positions() {
    return {{DatePosition::prefix, Lq("日期在前")}, {DatePosition::suffix, Lq("日期在后")}, {DatePosition::none, Lq("不加日期")}};
}

QList<QPair<NamingTemplate::DateStyle, QString>> NamingTemplateSection::dateStyles() {
    using S = NamingTemplate::DateStyle;
    QList<QPair<S, QString>> out;
    for (auto [style, key] : {std::pair{S::ymd, "年-月-日"}, {S::ymdCompact, "年月日（紧凑）"}, {S::ym, "年-月"}}) {
        // A throwaway template, so the bracketed example comes from restyle itself and the user's
        // own template stays untouched.
        NamingTemplate t;
        t.dateStyle = style;
        out.append({style, Lq(key) + QStringLiteral("（") + QString::fromStdString(t.restyle(kSampleDate)) +
                               QStringLiteral("）")});
    }
    return out;
}

QList<QPair<NamingTemplate::Separator, QString>> NamingTemplateSection::separators() {
    using S = NamingTemplate::Separator;
    return {{S::underscore, Lq("下划线 _")}, {S::hyphen, Lq("连字符 -")}, {S::space, Lq("空格")}, {S::dot, Lq("圆点 .")}};
}

const NamingTemplate& NamingTemplateSection::current() const { return store_.namingTemplate(); }

void NamingTemplateSection::setDatePosition(DatePosition p) {
    // A copy, because current returns a const reference to the store's template.
    NamingTemplate t = current();
    t.datePosition = p;
    store_.setNamingTemplate(t);
}

void NamingTemplateSection::setDateStyle(NamingTemplate::DateStyle s) {
    NamingTemplate t = current();
    t.dateStyle = s;
    store_.setNamingTemplate(t);
}

void NamingTemplateSection::setSeparator(NamingTemplate::Separator s) {
    NamingTemplate t = current();
    t.separator = s;
    store_.setNamingTemplate(t);
}

QString NamingTemplateSection::preview() const {
    // The date goes in as year-month-day and the extension without its dot.
    const std::string sample = current().compose(Lq("Acme公司发票").toStdString(), kSampleDate, "pdf");
    return Lq("预览：%@", QString::fromStdString(sample));
}

}  // namespace brindlex
