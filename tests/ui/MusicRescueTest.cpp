// The music window on a device whose music database is missing or damaged: the
// question, and browsing the music read from the files' own tags.
#include "IpodQuenlorMusic.h"
#include "PicBtn.h"
#include "RescueTree.h"
#include "TrackModel.h"
#include "UiTestDevice.h"
#include "iPodMusic.h"

#include <QDir>
#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The exact text both database cases expect as the only entry in D.Messages; the "confirmation:"
// prefix marks the kind of box, and \r separates the two lines of the question.
const QString Question = QStringLiteral(
    "confirmation: The music database of this device could not be read.\rRead the music files themselves "
    "instead? Titles, artists and albums then come from the files' own tags; playlists cannot be "
    "recovered.");

// One run of the suite: Name becomes the instance suffix through the lambda in
// INSTANTIATE_TEST_SUITE_P, and Damaged picks which broken state Open writes.
struct TBrokenDb {
    const char* Name;
    bool Damaged; // false: no database at all
};

class MusicRescue : public ::testing::TestWithParam<TBrokenDb> {
protected:
    // The music files without a readable database; the window opens on it.
    void Open(QMessageBox::StandardButton answer) {
        // Files keeps what WriteRescueTree wrote, so FilesOfKind can tell how many rows a category
        // should show.
        Files = WriteRescueTree(D.Tree);
        // The iTunes folder exists in both cases, so "Missing" and "Damaged" differ only by the
        // database file itself.
        QDir().mkpath(D.Tree.ITunesFolder());
        if (GetParam().Damaged)
            D.Tree.WriteFile(QStringLiteral(":iPod_Control:iTunes:iTunesDB"), QByteArray(4096, '\x7F'));
        // QFile::encodeName turns the root path into the local 8-bit form that the environment
        // variable needs.
        qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(D.Tree.Root));
        // The answer has to be set before the window is built, because the window reads the device
        // and asks the question in its constructor.
        D.Answer = answer;
        W = std::make_unique<TIpodQuenlorMFrm>(D.Options());
    }
    void TearDown() override {
        // Returns early when Open never built a window, so close() is not called on a null
        // pointer.
        if (!W) return;
        W->close();
        W.reset();
    }
    // Texts of the top-level nodes, in tree order.
    QStringList Nodes() const {
        QStringList nodes;
        for (int i = 0; i < W->PlayLstList->topLevelItemCount(); ++i)
            nodes.append(W->PlayLstList->topLevelItem(i)->text(0));
        return nodes;
    }
    // The Name cell of each row, in display order.
    QStringList Titles() const {
        QStringList titles;
        for (int r = 0; r < W->Model()->Rows(); ++r)
            titles.append(W->Model()->CellText(r, ColName));
        return titles;
    }
    int FilesOfKind(quint8 kind) const {
        int n = 0;
        for (const TRescueFile& f : Files)
            n += f.MediaKind == kind ? 1 : 0;
        return n;
    }

    TUiTestDevice D;
    QList<TRescueFile> Files;
    std::unique_ptr<TIpodQuenlorMFrm> W;
};

} // namespace

TEST_P(MusicRescue, YesBrowsesTheMusicFilesWithTheCategoriesOnly) {
    Open(QMessageBox::Yes);
    EXPECT_EQ(D.Messages, QStringList{Question});
    ASSERT_EQ(W->State(), TTransferFrame::TState::Browsing);
    ASSERT_TRUE(W->Database()->Rescued);
    // Only the master playlist exists: the categories and no playlist node.
    EXPECT_EQ(Nodes(), (QStringList{"Music", "Movies", "Books", "Ringtone"}));
    EXPECT_EQ(W->IpodLb->text(), QStringLiteral("ipod (rescued from the music files)"));
    // The longer name stays clear of the buttons beside it.
    EXPECT_FALSE(W->IpodLb->geometry().intersects(W->CheckBtn->geometry()))
        << W->IpodLb->geometry().right() << " " << W->CheckBtn->geometry().left();
    // The first node is shown: the music, by the titles in the files' tags.
    EXPECT_EQ(W->Model()->Rows(), FilesOfKind(0));
    // These titles come from each file's tags, since there is no database to supply them.
    for (const char* title : {"First Track", "Second Track", "Old Song", "Aac Song", "KKKK"})
        EXPECT_TRUE(Titles().contains(QString::fromLatin1(title))) << title;
    // Node 1 is Movies; making it current refills the model with the files of that category only.
    W->PlayLstList->setCurrentItem(W->PlayLstList->topLevelItem(1));
    EXPECT_EQ(Titles(), QStringList{"A Film"});
    EXPECT_TRUE(W->StatusLb->text().contains(QStringLiteral("Selected")));
}

TEST_P(MusicRescue, NoLeavesTheTreeEmptyAndAsksNothingElse) {
    Open(QMessageBox::No);
    EXPECT_EQ(D.Messages, QStringList{Question});
    EXPECT_EQ(W->State(), TTransferFrame::TState::Browsing);
    EXPECT_FALSE(W->Database()->Rescued);
    EXPECT_EQ(W->PlayLstList->topLevelItemCount(), 0);
    EXPECT_EQ(W->Model()->Rows(), 0);
}

// A removal followed by an arrival on a readable database must clear the rescue state: nothing is
// asked, and the label goes back to the master playlist name. The 7 nodes are the four categories
// and the three playlists of SampleLibrary.
TEST_P(MusicRescue, ARemovalAndAReadableDatabaseEndTheRescuedTitle) {
    Open(QMessageBox::Yes);
    ASSERT_TRUE(W->Database()->Rescued);
    D.Remove(*W);
    D.Write(SampleLibrary());
    D.Messages.clear();
    D.Arrive(*W);
    EXPECT_TRUE(D.Messages.isEmpty());
    EXPECT_FALSE(W->Database()->Rescued);
    EXPECT_EQ(W->IpodLb->text(), QStringLiteral("Test iPod"));
    EXPECT_EQ(W->PlayLstList->topLevelItemCount(), 7);
}

// Each value names its own instance, so every test runs twice, with the suffixes Missing and
// Damaged.
INSTANTIATE_TEST_SUITE_P(Databases, MusicRescue,
                         ::testing::Values(TBrokenDb{"Missing", false}, TBrokenDb{"Damaged", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(MusicTitleBar, ALongDeviceNameGivesWayToTheButtonsAndTheRescueNote) {
    TUiTestDevice d;
    TITunesDbContent content = SampleLibrary();
    const QString longName = QStringLiteral("The Very Long Name Of Somebody's Favourite iPod Classic");
    content.Playlists[0].Name = longName;
    d.Write(content);
    TIpodQuenlorMFrm w(d.Options());
    ASSERT_EQ(w.State(), TTransferFrame::TState::Browsing);
    // The name is elided so that the label stops short of CheckBtn rather than running under it.
    EXPECT_FALSE(w.IpodLb->geometry().intersects(w.CheckBtn->geometry()));
    EXPECT_TRUE(w.IpodLb->text().startsWith(QStringLiteral("The Very")));
    // U+2026 is the single ellipsis character that ends the shortened name.
    EXPECT_TRUE(w.IpodLb->text().endsWith(QChar(0x2026)));
    // The full name stays reachable through the accessible description even when the text is cut.
    EXPECT_EQ(w.IpodLb->accessibleDescription(), longName);

    // Rescued from the files, the note stays whole after the shortened name.
    d.Remove(w);
    // WriteITunesDb returns the path it wrote; deleting that file and then writing 64 bytes of one
    // value in its place leaves a database that cannot be read.
    QFile::remove(d.Tree.WriteITunesDb(content));
    d.Tree.WriteFile(QStringLiteral(":iPod_Control:iTunes:iTunesDB"), QByteArray(64, '\x7F'));
    // On the next arrival this Yes answers the rescue question.
    d.Answer = QMessageBox::Yes;
    d.Arrive(w);
    ASSERT_TRUE(w.Database()->Rescued);
    EXPECT_TRUE(w.IpodLb->text().endsWith(QStringLiteral(" (rescued from the music files)")));
    EXPECT_FALSE(w.IpodLb->geometry().intersects(w.CheckBtn->geometry()));
    w.close();
}
