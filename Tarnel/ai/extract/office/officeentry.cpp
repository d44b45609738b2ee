// SPDX-License-Identifier: GPL-3.0-or-later
// The office reader module's table (officefunctions.h).
#include "ai/extract/office/officefunctions.h"

extern "C" __attribute__((visibility("default"))) const void* brindlex_office_functions() {
    using namespace brindlex::office;
    static const OfficeFunctions table{kOfficeAbi, &zipKind, &readZipDocument, &readHtmlFile, &readWebArchive};
    return &table;
}
