// SPDX-License-Identifier: GPL-3.0-or-later
// NamingTemplateSection: the model of the General page's "命名模板"
// section over the shared naming store: the three choices of the template
// (where the date goes, how it is written, what joins it to the name),
// each written into the store at once (which saves it), and the preview of
// a fixed sample composed under the current template. changed() whenever
// the store's template changes, from here or elsewhere. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include "ai/naming/namingtemplate.h"

namespace brindlex {

class NamingStore;

class NamingTemplateSection : public QObject {
    Q_OBJECT
public:
    explicit NamingTemplateSection(NamingStore& store, QObject* parent = nullptr);

    // The choices in the order the pickers list them, with their texts.
    static QList<QPair<DatePosition, QString>> positions();
    // The name followed by its sample date: "年-月-日（2026-06-26）".
    static QList<QPair<NamingTemplate::DateStyle, QString>> dateStyles();
    static QList<QPair<NamingTemplate::Separator, QString>> separators();

    const NamingTemplate& current() const;
    void setDatePosition(DatePosition p);
    void setDateStyle(NamingTemplate::DateStyle s);
    void setSeparator(NamingTemplate::Separator s);
    // The date format means nothing while no date is added.
    bool dateStyleEnabled() const { return current().datePosition != DatePosition::none; }
    // "预览：2026-06-26_Acme公司发票.pdf".
    QString preview() const;

signals:
    void changed();

private:
    NamingStore& store_;
};

}  // namespace brindlex
