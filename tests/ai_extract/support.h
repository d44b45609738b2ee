// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the extraction tests: scratch folders, files, fixtures drawn
// with Qt (PDFs with a text layer, scanned PDFs, PNGs of text) and running
// the peer programs.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <ostream>

#include "ai/extract/extract.h"
#include "testfiles.h"

namespace brindlex {
inline void PrintTo(const ExtractionResult& r, std::ostream* os) { *os << "{\"" << r.text << "\", " << r.src << "}"; }
}  // namespace brindlex

namespace extract_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};


struct PdfPage {
    QString text;       // drawn as a text layer, word-wrapped
    bool scan = false;  // drawn into an image instead: no text layer
};
// A Letter-size PDF from QPdfWriter with these pages and document title.
void writePdf(const std::filesystem::path& p, const std::vector<PdfPage>& pages, const QString& title = {});
// A white PNG with the lines drawn in black, `pixelSize` pixels high each.
void writeTextPng(const std::filesystem::path& p, const QStringList& lines, int pixelSize = 48);

// Extraction hooks whose recogniser has a deadline long enough for a busy
// machine: these tests check what is recognised, not how fast (the deadline
// has its own test).
brindlex::ExtractionHooks patientHooks();
inline constexpr std::chrono::seconds kPatientOcr{300};

// The absolute path of a program on PATH, or "" (the test then skips).
std::string programPath(const std::string& name);
// Runs a program and returns its standard output.
std::string runForOutput(const std::string& program, const std::vector<std::string>& args, int* exitCode = nullptr);

// Runs of white space become one space; the ends are trimmed.
std::string normalizedSpace(const std::string& s);
// White space trimmed at both ends.
std::string trimmed(const std::string& s);
// Runs of white space become one space, and every space removed.
std::string withoutSpace(const std::string& s);

}  // namespace extract_test
