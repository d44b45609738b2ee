// SPDX-License-Identifier: GPL-3.0-or-later
// Batch-rename rules: find and replace, prefix and numbering over the
// listing order, folders left alone, and proposals that cannot be names or
// would collide left unticked with their reason.
#include <gtest/gtest.h>

#include "aiactions/batchrenamerules.h"
#include "support.h"

using namespace brindlex;

namespace {

// The name is the text after the last slash, so "/d/IMG_12.jpg" gives "IMG_12.jpg". Bytes that are
// not UTF-8 become replacement characters in the name, while the url keeps them as they are.
FileItem item(const QByteArray& path, bool isDir = false) {
    FileItem f;
    f.url = path;
    f.name = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
    f.isDir = isDir;
    return f;
}

// An empty proposal shows as a bare "!" or "+", which keeps it apart from "-", the sign for no
// proposal.
QStringList proposals(const QList<FileItem>& items) {
    QStringList out;
    for (const FileItem& f : items)
        out.append(f.suggestion().value_or("-") + (f.suggestion() ? (f.accept ? "+" : "!") : ""));
    return out;
}

}  // namespace

// The rules are listed as find, replacement, prefix and numbering. The number goes before the last
// extension only, so "c.tar.gz" becomes "2024-c.tar_003.gz"; it is 003 because the folder in the
// list takes no number. A replacement without a search text proposes nothing, and a result equal
// to a name already listed, such as f1.txt turning into f2.txt, is unticked.
TEST(BatchRename, Rules) {
    struct Case {
        BatchRenameRules rules;
        QList<FileItem> items;
        QStringList expected;  // proposal, "+" ticked, "!" unticked; "-" none
    } cases[] = {
        {{"IMG", "Photo", "", false}, {item("/d/IMG_12.jpg"), item("/d/img.png")}, {"Photo_12.jpg+", "-"}},
        {{"", "", "2024-", true},
         {item("/d/a.txt"), item("/d/sub", true), item("/d/b"), item("/d/c.tar.gz")},
         {"2024-a_001.txt+", "-", "2024-b_002+", "2024-c.tar_003.gz+"}},
        {{"", "X", "", false}, {item("/d/a.txt")}, {"-"}},
        {{"", "", "", false}, {item("/d/a.txt")}, {"-"}},
        {{"a", "", "", false}, {item("/d/a"), item("/d/a.txt")}, {"!", ".txt+"}},
        {{"x", "..", "", false}, {item("/d/x")}, {"..!"}},
        {{"x", "a/b", "", false}, {item("/d/x.txt")}, {"a/b.txt!"}},
        {{"x", QString(QChar(0)), "", false}, {item("/d/x.txt")}, {QString(QChar(0)) + ".txt!"}},
        {{"1", "2", "", false}, {item("/d/f1.txt"), item("/d/f2.txt")}, {"f2.txt!", "-"}},
        {{"-old", "", "", false}, {item("/d/a-old.txt"), item("/d/a.txt")}, {"a.txt!", "-"}},
        {{"f", "g", "", false}, {item("/d/f1"), item("/d/f\xE9")}, {"g1+", "!"}},
    };
    for (const Case& c : cases) {
        const QList<FileItem> out = applyBatchRenameRules(c.items, c.rules);
        const QStringList got = proposals(out);
        // The last case is checked by hand: its second proposal holds a replacement character, so
        // the "!" in the table stands for unticked and is not compared as text.
        if (c.items.size() == 2 && c.items[1].url.endsWith('\xE9')) {
            EXPECT_EQ(got[0], c.expected[0]);
            EXPECT_TRUE(out[1].suggestion() && !out[1].accept) << "a name that is not UTF-8 stays unticked";
            EXPECT_EQ(out[1].reason(), QString("批量规则：名称无效或重名"));
            continue;
        }
        EXPECT_EQ(got, c.expected) << c.rules.find.toStdString() << "/" << c.rules.prefix.toStdString();
    }
}

TEST(BatchRename, CollidingProposalsAreBothUnticked) {
    // Only a1.txt contains "1", so a2.txt gets no proposal and nothing collides with a.txt.
    const QList<FileItem> out =
        applyBatchRenameRules({item("/d/a1.txt"), item("/d/a2.txt")}, {"1", "", "", false});
    EXPECT_EQ(proposals(out), QStringList({"a.txt+", "-"}));
    const QList<FileItem> twice = applyBatchRenameRules({item("/d/x1.txt"), item("/d/y1.txt")}, {"x", "y", "", false});
    EXPECT_EQ(proposals(twice), QStringList({"y1.txt!", "-"})) << "equal to another listed name";
    const QList<FileItem> clash = applyBatchRenameRules({item("/d/Ab.txt"), item("/d/Bb.txt")}, {"A", "B", "", false});
    EXPECT_EQ(clash[0].reason(), QString("批量规则：名称无效或重名"));
    // A prefix applies even where the search text is not found: a-2.txt has no "-1" and still
    // becomes za-2.txt.
    const QList<FileItem> dup = applyBatchRenameRules({item("/d/a-1.txt"), item("/d/a-2.txt")}, {"-1", "", "z", false});
    EXPECT_EQ(proposals(dup), QStringList({"za.txt+", "za-2.txt+"}));
    const QList<FileItem> same = applyBatchRenameRules({item("/d/1a.txt"), item("/d/a1.txt")}, {"1", "", "", false});
    EXPECT_EQ(proposals(same), QStringList({"a.txt!", "a.txt!"})) << "two files proposed under one name";
    // Numbering alone is enough for a proposal, and the different numbers keep the results apart.
    const QList<FileItem> two = applyBatchRenameRules({item("/d/1a.txt"), item("/d/2a.txt")}, {"", "", "", true});
    EXPECT_EQ(proposals(two), QStringList({"1a_001.txt+", "2a_002.txt+"}));
}

TEST(BatchRename, WritesIntoTheActivePaneAndSaysSo) {
    bxtest::Rig rig;
    PaneState* pane = rig.singlePane("/d");
    pane->setItems({item("/d/IMG_1.jpg")});
    // The rules are handed to the window, which finds its active pane itself. The items are read
    // from the pane again afterwards because the list passed to setItems is a separate value.
    suggestBatchRename(*rig.window, {"IMG", "Photo", "", false});
    EXPECT_EQ(pane->items()[0].suggestion(), QString("Photo_1.jpg"));
    EXPECT_EQ(pane->items()[0].conf(), QString("high"));
    EXPECT_EQ(pane->items()[0].reason(), QString("批量规则"));
    EXPECT_EQ(rig.window->status(), QString("批量规则已生成建议，检查后点应用"));
}
