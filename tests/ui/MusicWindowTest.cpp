// The music window on a fixture iPod: tree, fill, ticks, check menu, search, sort,
// counts and the transfer.
#include "IpodQuenlorMusic.h"
#include "PicBtn.h"
#include "TestSupport.h"
#include "TrackModel.h"
#include "TrackView.h"
#include "UiTestDevice.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Each test starts on a window opened on SampleLibrary, in the Browsing state, with the first node
// (Music) filled.
class MusicWindow : public ::testing::Test {
protected:
    void SetUp() override {
        D.Write(SampleLibrary());
        W = std::make_unique<TIpodQuenlorMFrm>(D.Options());
        ASSERT_EQ(W->State(), TTransferFrame::TState::Browsing);
    }
    void TearDown() override {
        W->close();
        W.reset();
    }

    // An ASSERT inside this helper only returns from the helper, so a missing node ends the
    // selection but not the calling test.
    void Select(const QString& node) {
        const auto found = W->PlayLstList->findItems(node, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << node.toStdString();
        W->PlayLstList->setCurrentItem(found[0]);
    }
    QStringList Titles() const {
        QStringList titles;
        for (int r = 0; r < W->Model()->Rows(); ++r)
            titles.append(W->Model()->CellText(r, ColName));
        return titles;
    }
    // Ticks are read through CheckStateRole on the Name column, the same data the view draws.
    QList<bool> Ticks() const {
        QList<bool> ticks;
        for (int r = 0; r < W->Model()->Rows(); ++r)
            ticks.append(W->Model()->index(r, ColName).data(Qt::CheckStateRole).toInt() == Qt::Checked);
        return ticks;
    }
    // Setting the text sends no key event, so only a later Key or SrEdtKeyPress call runs the
    // search.
    void Type(const QString& text) { W->SrEdt->setText(text); }
    bool Key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The result is true when sendEvent reports the event as not handled, or when the press
        // ends up accepted.
        return !QApplication::sendEvent(W->SrEdt, &press) || press.isAccepted();
    }

    TUiTestDevice D;
    std::unique_ptr<TIpodQuenlorMFrm> W;
};

// This playlist lists zebra twice and The ABC Song once, as FillOfACategoryAndOfAPlaylist shows.
const QString Road = QStringLiteral("Road Trip");

} // namespace

TEST_F(MusicWindow, TreeHoldsTheCategoriesThenThePlaylistsInDatabaseOrder) {
    QStringList nodes;
    for (int i = 0; i < W->PlayLstList->topLevelItemCount(); ++i)
        nodes.append(W->PlayLstList->topLevelItem(i)->text(0));
    EXPECT_EQ(nodes, (QStringList{"Music", "Movies", "Books", "Ringtone", "Road Trip", "Smart One",
                                  "Nineteen characters"}));
    EXPECT_EQ(W->IpodLb->text(), QStringLiteral("Test iPod"));
    // The preview is available: Play, Previous and Next show, Pause waits for a song.
    for (TPicButton* b : {W->PlayBtn, W->PrvSongBtn, W->NxtSongBtn})
        EXPECT_TRUE(b->isVisibleTo(W.get()));
    EXPECT_FALSE(W->PauseBtn->isVisibleTo(W.get()));
}

TEST_F(MusicWindow, FillOfACategoryAndOfAPlaylist) {
    EXPECT_EQ(Titles(), (QStringList{"The ABC Song", "Blue Water",
                                     QString::fromUtf8("\xC3\xA0"
                                                       "bc Song"),
                                     "zebra", "Calm"}));
    // The prefix counts the rows on display and adds up their sizes.
    EXPECT_EQ(W->ListPrefix(), QStringLiteral("5 items, 14.65 KB"));
    Select(QStringLiteral("Books"));
    EXPECT_EQ(Titles(), QStringList{"A Book"});
    EXPECT_EQ(Ticks(), QList<bool>{false});
    // A track listed twice gets two rows; an unknown id is skipped.
    Select(Road);
    EXPECT_EQ(Titles(), (QStringList{"zebra", "The ABC Song", "zebra"}));
    // Duplicate rows are counted here: the two zebra rows make this 3 items.
    EXPECT_EQ(W->ListPrefix(), QStringLiteral("3 itmes, 6.84 KB"));
}

TEST_F(MusicWindow, TicksBelongToTracksAndAreSharedBetweenLists) {
    // Untick "zebra" in Music: both of its rows in the playlist show it unticked.
    W->Model()->setData(W->Model()->index(3, ColName), Qt::Unchecked, Qt::CheckStateRole);
    // SampleLibrary starts with 6 of its 7 tracks ticked (see CountsTexts); unticking zebra makes
    // 5, counted per track and not per row.
    EXPECT_EQ(W->Database()->Tracks.CheckedCount, 5);
    Select(Road);
    // Rows 0 and 2 are both zebra, so both show the tick taken off in Music.
    EXPECT_EQ(Ticks(), (QList<bool>{false, true, false}));
    // Space ticks the focused row.
    W->MusicList->setCurrentIndex(W->Model()->index(0, ColArtist));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(W->MusicList, &space);
    EXPECT_EQ(Ticks(), (QList<bool>{true, true, true}));
    // Ticking zebra again ticks both of its rows, and the count returns from 5 to 6.
    EXPECT_EQ(W->Database()->Tracks.CheckedCount, 6);
}

TEST_F(MusicWindow, TheTwoUncheckAllItems) {
    Select(Road);
    // Only zebra and The ABC Song are unticked here, so the 6 ticked tracks drop to 4.
    W->UncheckAllMnuClick();
    EXPECT_EQ(Ticks(), (QList<bool>{false, false, false}));
    // Only the rows on display: the other songs stay ticked.
    EXPECT_EQ(W->Database()->Tracks.CheckedCount, 4);
    W->UnAllMnuClick();
    EXPECT_EQ(W->Database()->Tracks.CheckedCount, 0);
    EXPECT_EQ(W->Database()->Tracks.CheckedBytes, 0);
    Select(QStringLiteral("Music"));
    EXPECT_EQ(Ticks(), (QList<bool>(5, false)));
}

TEST_F(MusicWindow, CheckAllSelectedAndInvert) {
    // Starting from no ticks makes each later Ticks result follow only from the menu items under
    // test.
    W->UnAllMnuClick();
    W->MusicList->selectRow(1);
    W->CheckSelectMnuClick();
    EXPECT_EQ(Ticks(), (QList<bool>{false, true, false, false, false}));
    W->InvertMnuClick();
    EXPECT_EQ(Ticks(), (QList<bool>{true, false, true, true, true}));
    // Row 1 is still selected, so UncheckSelect leaves it unticked; CheckAll then ticks all five
    // rows, giving 5 ticked tracks.
    W->UncheckSelectMnuClick();
    W->CheckAllMnuClick();
    EXPECT_EQ(Ticks(), (QList<bool>(5, true)));
    // Invert over a track listed twice: both rows end unticked, counted once.
    Select(Road);
    // Invert works once per track: the two tracks of Road Trip go from ticked to unticked, so 5
    // becomes 3. Flipping per row would tick zebra again.
    W->InvertMnuClick();
    EXPECT_EQ(Ticks(), (QList<bool>{false, false, false}));
    EXPECT_EQ(W->Database()->Tracks.CheckedCount, 3);
}

TEST_F(MusicWindow, CheckMenuCaptions) {
    struct TCase {
        QString name;
        QString caption;
    };
    // Names of up to 17 characters stand whole. Longer names get "..": 18 characters keep all 18,
    // and 19 characters are cut to 18. There are two spaces after "In".
    const QList<TCase> cases = {
        {QStringLiteral("Seventeen letters"), QStringLiteral("In  \"Seventeen letters\"")},
        {QStringLiteral("Eighteen letters!!"), QStringLiteral("In  \"Eighteen letters!!..\"")},
        {QStringLiteral("Nineteen characters"), QStringLiteral("In  \"Nineteen character..\"")},
        {QStringLiteral("Music"), QStringLiteral("In  \"Music\"")},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TIpodQuenlorMFrm::SubmenuCaption(c.name), c.caption) << c.name.toStdString();
    Select(QStringLiteral("Nineteen characters"));
    // SetPlMnuCaption applies the same rule to the current node.
    W->SetPlMnuCaption();
    EXPECT_EQ(W->PlMnu->title(), QStringLiteral("In  \"Nineteen character..\""));
}

TEST_F(MusicWindow, SearchFoldsOnlyAsciiLetters) {
    Type(QStringLiteral("abc"));
    EXPECT_TRUE(Key(Qt::Key_Return));
    // The row titled with à does not match, because à is not folded to a.
    EXPECT_EQ(Titles(), (QStringList{"The ABC Song", "Blue Water"}));
    // After a search the status shows the count and size of the matches only.
    EXPECT_EQ(W->StatusLb->text(), QStringLiteral("Found 2, 3.91 KB"));
    EXPECT_TRUE(W->ClearImg->isVisibleTo(W.get()));
    // The search covers every category.
    Type(QStringLiteral("writer"));
    Key(Qt::Key_Return);
    EXPECT_EQ(Titles(), QStringList{"A Book"});
    // Nothing found: the list is empty and further Enter presses do nothing.
    Type(QStringLiteral("nothing like it"));
    Key(Qt::Key_Return);
    EXPECT_TRUE(Titles().isEmpty());
    Type(QStringLiteral("abc"));
    // After an empty result, Enter either goes unaccepted or still shows no rows.
    EXPECT_FALSE(Key(Qt::Key_Return) && W->Model()->Rows() > 0);
    EXPECT_TRUE(Titles().isEmpty());
    // The cross empties the box, hides itself, and brings back the five rows of the current node.
    W->ClearImgClick();
    EXPECT_EQ(W->Model()->Rows(), 5);
    EXPECT_TRUE(W->SrEdt->text().isEmpty());
    EXPECT_FALSE(W->ClearImg->isVisibleTo(W.get()));
}

TEST_F(MusicWindow, SearchKeysBlankEnterAndBackspace) {
    Type(QStringLiteral("   "));
    // Text of only spaces is not searched: SrEdtKeyPress returns false and the list stays as it
    // was.
    EXPECT_FALSE(W->SrEdtKeyPress(Qt::Key_Return));
    EXPECT_EQ(W->Model()->Rows(), 5);
    Type(QStringLiteral("zeb"));
    W->SrEdtKeyPress(Qt::Key_Return);
    EXPECT_EQ(Titles(), QStringList{"zebra"});
    // Backspace on the last character shows the tree node's rows again.
    Type(QStringLiteral("z"));
    // The handler sees the text before the key removes "z", treats it as the last character, and
    // shows the node's rows again.
    EXPECT_FALSE(W->SrEdtKeyPress(Qt::Key_Backspace));
    EXPECT_EQ(W->Model()->Rows(), 5);
    EXPECT_FALSE(W->ClearImg->isVisibleTo(W.get()));
    // Any other key with text in the box shows the cross.
    Type(QStringLiteral("q"));
    // The key is passed to the handler directly; the cross shows because the box already holds
    // "q".
    W->SrEdtKeyPress(Qt::Key_W);
    EXPECT_TRUE(W->ClearImg->isVisibleTo(W.get()));
}

TEST_F(MusicWindow, SortBySizeTwiceThenAnotherNodeIsUnsorted) {
    // The selected row goes where its track goes.
    W->MusicList->selectRow(0);
    // Emitting sectionClicked takes the same path as a click on the header. The Size column sorts
    // ascending, and the selected The ABC Song moves from row 0 to row 2.
    W->MusicList->horizontalHeader()->sectionClicked(ColSize);
    EXPECT_EQ(W->MusicList->SelectedRows(), std::vector<int>{2});
    EXPECT_EQ(W->MusicList->FocusedRow(), 2);
    EXPECT_EQ(Titles(), (QStringList{"Blue Water", "zebra", "The ABC Song", "Calm",
                                     QString::fromUtf8("\xC3\xA0"
                                                       "bc Song")}));
    // A second click on the same column reverses the order to descending.
    W->MusicList->horizontalHeader()->sectionClicked(ColSize);
    EXPECT_EQ(Titles(), (QStringList{QString::fromUtf8("\xC3\xA0"
                                                       "bc Song"),
                                     "Calm", "The ABC Song", "zebra", "Blue Water"}));
    EXPECT_EQ(W->MusicList->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // A new node is filled in its own playlist order, even though the sort indicator stays on
    // Size.
    Select(Road);
    EXPECT_EQ(Titles(), (QStringList{"zebra", "The ABC Song", "zebra"}));
    EXPECT_EQ(W->MusicList->horizontalHeader()->sortIndicatorSection(), int(ColSize));
    // Names: A to Z without regard to case, other characters by code.
    Select(QStringLiteral("Music"));
    // àbc Song comes last because its first character is compared by code, after every ASCII
    // letter.
    W->MusicListColumnClick(ColName);
    EXPECT_EQ(Titles(), (QStringList{"Blue Water", "Calm", "The ABC Song", "zebra",
                                     QString::fromUtf8("\xC3\xA0"
                                                       "bc Song")}));
    // The sorts leave the Time and Genre columns at 50 pixels wide.
    EXPECT_EQ(W->MusicList->columnWidth(ColTime), 50);
    EXPECT_EQ(W->MusicList->columnWidth(ColGenre), 50);
}

TEST_F(MusicWindow, CountsTexts) {
    // The status shows the rows on display, then the ticked tracks, then the whole device: 6 of
    // the 7 tracks are ticked in SampleLibrary.
    EXPECT_EQ(W->StatusLb->text(),
              QStringLiteral("5 items, 14.65 KB  ( Selected 6 items, 23.44 KB / Total 7 items, 24.12 KB )"));
    W->UnAllMnuClick();
    // With nothing ticked, the Selected part is dropped.
    EXPECT_EQ(W->StatusLb->text(), QStringLiteral("5 items, 14.65 KB  ( Total 7 items, 24.12 KB )"));
}

TEST_F(MusicWindow, TransferStartMessages) {
    struct TCase {
        const char* node;
        bool untickAll;
        QString folder;
        QString picked;
        QStringList messages;
        int pickerCalls;
    };
    // A folder inside the device root, which must be refused as lying on the iPod.
    const QString onIpod = D.Tree.Root + QStringLiteral("/Music");
    const QList<TCase> cases = {
        {"Ringtone", false, D.Target, {}, {"warning: Nothing to transfer."}, 0},
        {"Music", true, D.Target, {}, {"information: No music has been selected to transfer."}, 0},
        {"Music",
         false,
         QStringLiteral("  "),
         {},
         {"warning: Please choose a traget folder to save the music files.",
          "warning: You need to choose a folder in your PC to save all the transferred files."},
         1},
        {"Music",
         false,
         onIpod,
         {},
         {"warning: " + D.Tree.Root +
          " is your iPod.\rYou cannot transfer the files from iPod to iPod. Please choose another folder in "
          "your "
          "computer."},
         0},
    };
    // Each case must leave the window Browsing with the folder text unchanged; SCOPED_TRACE labels
    // any failure with the expected messages.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.messages.join(QLatin1Char('|')).toStdString());
        Select(QString::fromLatin1(c.node));
        if (c.untickAll) W->UnAllMnuClick();
        D.Messages.clear();
        D.PickerCalls = 0;
        // The blank-folder case opens the picker once; the picked value stays empty, so the second
        // warning follows.
        D.PickedFolder = c.picked;
        W->DestEdt->setText(c.folder);
        W->ToPcBtn->click();
        EXPECT_EQ(D.Messages, c.messages);
        EXPECT_EQ(D.PickerCalls, c.pickerCalls);
        EXPECT_EQ(W->State(), TTransferFrame::TState::Browsing);
        EXPECT_EQ(W->DestEdt->text(), c.folder);
        // Ticking everything again means the next case does not start with all tracks unticked.
        if (c.untickAll) W->Model()->CheckAll(true);
    }
}

TEST_F(MusicWindow, TwoTransfersInARowLogOnlyTheirOwnLines) {
    // The format index is written into the first line of the log, as "Quenlor 2.7, 1" here and ",
    // -1" for the second transfer.
    W->FormatLst->setCurrentIndex(1);
    W->DestEdt->setText(D.Target);
    W->ToPcBtn->click();
    ASSERT_TRUE(WaitFor([&] { return W->State() == TTransferFrame::TState::Ended; }));
    EXPECT_EQ(W->Tilb->text(), QStringLiteral("Done."));
    // The bar ends at 6, one step per ticked track; the unticked book is not copied.
    EXPECT_EQ(W->CopyPrgs->value(), 6);
    EXPECT_TRUE(QFileInfo::exists(D.Target + QStringLiteral("/zebra.mp3")));
    EXPECT_FALSE(QFileInfo::exists(D.Target + QStringLiteral("/A Book.epub")));
    const QString first = W->MusicLog().Text;
    EXPECT_TRUE(first.startsWith(QStringLiteral("Quenlor 2.7, 1\r\n[iPod]\r\n\r\n"))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral("Copy files: t6, c6\r\nDone."))) << first.toStdString();
    // The copied rows show their state icon.
    EXPECT_EQ(W->Model()->StateIcon(0), 1);
    // The finished transfer is dismissed before the second one starts.
    W->CancelBtn->click();

    // Second transfer of one track, no naming option chosen.
    W->UnAllMnuClick();
    // Row 4 of Music in its unsorted order is Calm, the one file expected under /second.
    W->Model()->SetRowChecked(4, true);
    W->FormatLst->setCurrentIndex(-1);
    W->DestEdt->setText(D.Target + QStringLiteral("/second"));
    W->ToPcBtn->click();
    ASSERT_TRUE(WaitFor([&] { return W->State() == TTransferFrame::TState::Ended; }));
    const QString second = W->MusicLog().Text;
    EXPECT_TRUE(second.startsWith(QStringLiteral("Quenlor 2.7, -1\r\n[iPod]\r\n"))) << second.toStdString();
    EXPECT_TRUE(second.endsWith(QStringLiteral("Copy files: t1, c1\r\nDone."))) << second.toStdString();
    // The log of the second transfer holds its own copy line once, with nothing left over from the
    // first.
    EXPECT_EQ(second.count(QStringLiteral("Copy files")), 1);
    EXPECT_TRUE(QFileInfo::exists(D.Target + QStringLiteral("/second/Calm.mp3")));
}

TEST_F(MusicWindow, TabVisitsTheControlsInOrder) {
    // The window has to be shown and active, or focusWidget stays null and Tab moves nothing.
    W->show();
    W->activateWindow();
    QApplication::setActiveWindow(W.get());
    W->SrEdt->setFocus();
    QStringList visited;
    for (int i = 0; i < 8; ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        visited.append(focus->objectName());
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // Each Tab goes to the widget that has the focus at that moment, so visited records the
        // real focus chain.
        QApplication::sendEvent(focus, &tab);
    }
    EXPECT_EQ(visited, (QStringList{"SrEdt", "PlayLstList", "MusicList", "CheckBtn", "ExportBtn", "WebLb",
                                    "HlpLb", "CloseBtn"}));
    // Opening the drop-down from the keyboard puts the focus in the folder box.
    W->ExportBtn->setFocus();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    // Space on ExportBtn opens the drop-down GoPnl and moves the focus straight into DestEdt.
    QApplication::sendEvent(W->ExportBtn, &space);
    EXPECT_TRUE(W->GoPnl->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), W->DestEdt);
}

TEST_F(MusicWindow, TheBarFollowsTheTracksReachedWhenProgressComesCoalesced) {
    // Each step of the bar is checked against the track number its text shows: calls
    // may be dropped, so the bar never lags the text and ends on the last track.
    QList<QPair<int, int>> steps; // bar value, track number in the progress text
    // W is the context object, so the lambda is disconnected when W is destroyed. Values set
    // outside the Transferring state are ignored.
    QObject::connect(W->CopyPrgs, &QProgressBar::valueChanged, W.get(), [&](int value) {
        if (W->State() != TTransferFrame::TState::Transferring) return;
        // The track number is the part of PgLb's text before the first '/'.
        steps.append({value, W->PgLb->text().section(QLatin1Char('/'), 0, 0).toInt()});
    });
    W->DestEdt->setText(D.Target);
    W->ToPcBtn->click();
    ASSERT_TRUE(WaitFor([&] { return W->State() == TTransferFrame::TState::Ended; }));
    ASSERT_FALSE(steps.isEmpty());
    int previous = 0;
    // Each step must reach at least the track its text shows, never go back, and stay within the 6
    // ticked tracks.
    for (const auto& [value, number] : steps) {
        EXPECT_GE(value, number) << W->PgLb->text().toStdString();
        EXPECT_GE(value, previous);
        EXPECT_LE(value, 6);
        previous = value;
    }
    EXPECT_EQ(steps.last().first, 6);
    EXPECT_EQ(W->CopyPrgs->value(), 6);
}
