// SPDX-License-Identifier: GPL-3.0-or-later
// The sample documents: names, order and bytes per language; the PDFs as
// poppler's tools read them (one Letter page, the lines in order, embedded
// fonts with a ToUnicode map); never written through a planted link; and which folders count as sample folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "brindlex/loc.h"
#include "onboarding/samples/sampledocuments.h"
#include "onboarding/samples/samplefolder.h"

namespace fs = std::filesystem;
using namespace brindlex;

namespace {

// Writes the sample documents into new sample folders and checks them from outside: names and
// bytes through Qt, the PDFs through command-line tools, links through lstat. The language is
// installed in the shared Loc first, because the document names and texts follow it; TearDown
// refreshes Loc so the choice doesn't leak. The paths that writeSampleDocuments returns and the
// entries of sampleDocuments run in the same order, which lets the PDF test pair them by index. A
// tool that fails gives a marker text, so the check on its output fails and names the program.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return QStringLiteral("<failed: %1>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Turns every run of white space, line breaks and form feeds included, into one space. The order
// of the words still counts, but the line layout of pdftotext does not.
QString spaced(const QString& s) { return s.simplified(); }

// The marker keeps a file that can't be opened apart from one that is empty.
QByteArray readAll(const QByteArray& path) {
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class SampleDocuments : public ::testing::Test {
protected:
    // The folder gets mode 0700 because the runtime directory has to belong to its user alone.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        const QString run = tmp.path() + "/run";
        QDir().mkpath(run);
        ::chmod(QFile::encodeName(run).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    }
    void TearDown() override {
        qunsetenv("XDG_RUNTIME_DIR");
        Loc::shared().refresh();
    }
    // Uses EXPECT because ASSERT returns without a value and so works only in void functions. On
    // failure the test goes on with whatever folder came back.
    QByteArray folder() {
        const SampleFolder made = makeSampleFolder();
        EXPECT_TRUE(made.ok());
        return made.folder;
    }
    QTemporaryDir tmp;
};

TEST_F(SampleDocuments, NamesOrderAndBytesOfEachLanguage) {
    // An empty textBytes list switches off the comparison of bytes: the fr case checks only the
    // names, which are the same as those of zh-Hans.
    struct Case {
        const char* language;
        QStringList names;
        QList<QByteArray> textBytes;  // of the plain-text files, in order
    } cases[] = {
        {"zh-Hans",
         {"扫描件_001.pdf", "下载 (3).pdf", "新建文本文档.txt", "未命名.txt"},
         {"青禾支付\n转账成功\n收款方：林顾问\n金额 ¥3200.00\n支付时间 2026-06-20 14:32",
          "电子客票行程单\n云雀航空 YL1501\n北京首都 — 上海虹桥\n出发日期 2026-07-03 08:25\n座位 12A"}},
        {"fr",
         {"扫描件_001.pdf", "下载 (3).pdf", "新建文本文档.txt", "未命名.txt"},
         {}},
        {"en",
         {"Scan_001.pdf", "download.pdf", "untitled.txt", "download (3).pdf"},
         {"Payment Confirmation\nTransfer Successful\nPayee: Dana Whitlock\nAmount $3,200.00\nPaid at 2026-06-20 14:32"}},
    };
    for (const Case& c : cases) {
        // Has to come before the folder is made and the documents are written, since both take
        // their names from the current language.
        Loc::shared().installForRendering(c.language);
        const QByteArray dir = folder();
        const QList<QByteArray> paths = writeSampleDocuments(dir);
        QStringList names;
        QList<QByteArray> texts;
        for (const QByteArray& p : paths) {
            EXPECT_EQ(p.left(p.lastIndexOf('/')), dir);
            names << QFile::decodeName(p.mid(p.lastIndexOf('/') + 1));
            const QByteArray bytes = readAll(p);
            if (p.endsWith(".txt")) {
                texts << bytes;
            } else {
                EXPECT_TRUE(bytes.startsWith("%PDF-")) << p.constData();
            }
        }
        EXPECT_EQ(names, c.names) << c.language;
        if (!c.textBytes.isEmpty()) {
            EXPECT_EQ(texts, c.textBytes) << c.language;
        }
        // Hidden files are counted too, so a leftover temporary with a leading dot would push the
        // number above 4.
        EXPECT_EQ(QDir(QFile::decodeName(dir)).entryList(QDir::Files | QDir::Hidden).size(), 4)
            << "no temporaries left behind";
    }
}

TEST_F(SampleDocuments, ThePdfsAreOneLetterPageWithTheLinesInOrderAndEmbeddedFonts) {
    for (const char* language : {"zh-Hans", "en"}) {
        Loc::shared().installForRendering(language);
        const QByteArray dir = folder();
        const QList<QByteArray> paths = writeSampleDocuments(dir);
        const QList<SampleDocument> docs = sampleDocuments();
        // The loop reads paths[i] beside docs[i], so unequal lengths must stop the test here.
        ASSERT_EQ(paths.size(), docs.size());
        for (int i = 0; i < docs.size(); ++i) {
            if (!docs[i].pdf) continue;
            const QString pdf = QFile::decodeName(paths[i]);
            SCOPED_TRACE(pdf.toStdString());
            const QString info = run("pdfinfo", {pdf});
            // The line break in the pattern matters: without it a count of 10 pages would match as
            // well.
            EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
            // At 72 points to the inch, 612 / 72 is 8.5 and 792 / 72 is 11, the size of Letter
            // paper.
            EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts"))) << info.toStdString();
            EXPECT_EQ(spaced(run("pdftotext", {"-enc", "UTF-8", pdf, "-"})).toStdString(), spaced(docs[i].lines.join(QLatin1Char('\n'))).toStdString());
            // pdffonts prints a heading and a row of dashes first; mid(2) drops both.
            const QStringList fonts = run("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
            ASSERT_FALSE(fonts.isEmpty());
            for (const QString& line : fonts) {
                // name type encoding emb sub uni object ID
                const QStringList cols = line.split(' ', Qt::SkipEmptyParts);
                ASSERT_GE(cols.size(), 6);
                // Columns are counted from the right because a type such as "CID TrueType" splits
                // into two words. The object ID is two numbers, so a line ending in "yes yes yes 8
                // 0" has uni at size - 3, sub at size - 4 and emb at size - 5.
                EXPECT_EQ(cols.at(cols.size() - 5), "yes") << "embedded: " << line.toStdString();
                EXPECT_EQ(cols.at(cols.size() - 3), "yes") << "ToUnicode: " << line.toStdString();
            }
        }
    }
}

TEST_F(SampleDocuments, ALinkPlantedUnderAFileNameIsReplacedNotFollowed) {
    Loc::shared().installForRendering("en");
    const QByteArray dir = folder();
    const QString victim = tmp.path() + "/victim";
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("keep");
    v.close();
    // The links have to carry names that the English set really writes, or the writer would never
    // meet them. One text file and one PDF are covered.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), (dir + "/untitled.txt").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), (dir + "/Scan_001.pdf").constData()), 0);
    writeSampleDocuments(dir);
    EXPECT_EQ(readAll(QFile::encodeName(victim)), "keep");
    struct stat st;
    // lstat looks at the entry itself; stat would follow a surviving link and report the regular
    // file behind it.
    ASSERT_EQ(::lstat((dir + "/untitled.txt").constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(::lstat((dir + "/Scan_001.pdf").constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(SampleDocuments, WhichFoldersAreSampleFolders) {
    Loc::shared().installForRendering("en");
    const QByteArray made = folder();
    const QByteArray temp = made.left(made.lastIndexOf('/'));
    const QByteArray docs = QFile::encodeName(tmp.path()) + "/Documents";
    // This folder has a fitting name and exists, yet lies outside the temporary folder, so the
    // name alone must not be enough.
    QDir().mkpath(QFile::decodeName(docs + "/Brindlex Sample-0000ABCD"));
    // A second route to the same parent folder: a sample path reached through this link must count
    // too.
    const QByteArray viaLink = QFile::encodeName(tmp.path()) + "/templink";
    ASSERT_EQ(::symlink(temp.constData(), viaLink.constData()), 0);
    // A trailing slash does no harm, and the folder need not exist. It has to sit directly in the
    // temporary folder, so neither a matching name one level deeper nor the temporary folder
    // itself qualifies.
    struct Case {
        QByteArray folder;
        bool sample;
    } cases[] = {
        {made, true},
        {made + "/", true},
        {temp + "/Brindlex 示例-1234ABCD", true},  // the other language's prefix; need not exist
        {viaLink + "/Brindlex Sample-1234ABCD", true},
        {docs + "/Brindlex Sample-0000ABCD", false},
        {made + "/Brindlex Sample-1234ABCD", false},  // a subfolder of a sample folder
        {temp + "/Other-1234ABCD", false},
        {temp, false},
        {"/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSampleFolder(c.folder), c.sample) << c.folder.constData();
}

}  // namespace
