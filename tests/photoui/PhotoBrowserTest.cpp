/*
 * Drives a TPhotoBrowser offscreen over a TIpodPhotoDb read from a temporary device tree that
 * TPhotoUiDevice writes. Each test writes the library and the camera roll first. It then calls
 * Load, which builds the database around the browser's tile box and loads it, and then FillTree.
 * Only after that does it pick a node with SelectFirstNode or SelectNode, which builds a page of
 * tiles. The checks read back tile counts, accessible names, the marks held in Db->Photos and
 * Db->CamPhotos, and the last status text the browser passed to OnStatus.
 */
#include "PhotoBrowser.h"
#include "PhotoControl.h"
#include "PhotoTexts.h"
#include "PhotoTileBox.h"
#include "PhotoUiFixture.h"
#include "iPodPhoto.h"

#include <QAccessible>
#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The browser on a loaded database, shown offscreen at the window's size.
struct TBrowser {
    // Declared first so the temporary device tree is built before, and removed after, the browser
    // and database that read from it.
    TPhotoUiDevice T;
    TPhotoBrowser Browser;
    // Created in Load rather than in the constructor, because the test must write the library and
    // camera files before the database opens the tree.
    std::unique_ptr<TIpodPhotoDb> Db;
    // Last text the browser reported through OnStatus, in the form "N photos  ( Selected S photos
    // / Total M photos )", where the Selected part appears only when something is marked.
    QString Status;

    // Returns the result of LoadPhotos, which is false when nothing was written to the tree (the
    // third case of the first test). The fixed size sets the tile layout that the keyboard test
    // relies on: seven tiles to a row.
    bool Load() {
        Db = std::make_unique<TIpodPhotoDb>(T.Device.get(), true, Browser.PhotoList);
        Browser.SetPhotoDb(Db.get());
        Browser.OnStatus = [this](const QString& s) { Status = s; };
        Browser.resize(798, 470);
        Browser.show();
        return Db->LoadPhotos();
    }
    // The iterator walks the tree depth-first, so each album follows its parent node. A child gets
    // one leading space, giving lines such as "Pictures", " Holiday", " Cats", "Camera Photos".
    QStringList Tree() const {
        QStringList nodes;
        QTreeWidgetItemIterator it(Browser.AlbumLstList);
        for (; *it; ++it)
            nodes << QString(QStringLiteral(" ")).repeated((*it)->parent() ? 1 : 0) + (*it)->text(0);
        return nodes;
    }
    // With child left at -1, the top-level node itself becomes current. Making a node current is
    // what builds its first page, as the tests after each call show. FillTree must have filled the
    // tree first.
    void SelectNode(int topLevel, int child = -1) {
        QTreeWidgetItem* item = Browser.AlbumLstList->topLevelItem(topLevel);
        Browser.AlbumLstList->setCurrentItem(child < 0 ? item : item->child(child));
    }
    // Db is declared after Browser, so it is destroyed first. Clearing the browser's pointer here
    // keeps the browser from holding a freed database while its own members are torn down.
    ~TBrowser() { Browser.SetPhotoDb(nullptr); }
};

// Builds an album fixture whose ImageIds refer to the library ids, which start at 100.
TFixtureAlbum Album(const QString& name, QVector<quint32> ids) {
    TFixtureAlbum a;
    a.Name = name;
    a.ImageIds = std::move(ids);
    return a;
}

} // namespace

TEST(PhotoBrowser, TreeForAlbumsCameraAndNothing) {
    {
        // Four photos get ids 100 to 103, so "Cats" holds only the last one.
        TBrowser b;
        b.T.WriteLibrary(
            4, {Album(QStringLiteral("Holiday"), {100, 101}), Album(QStringLiteral("Cats"), {103})});
        b.T.WriteCamera(2);
        ASSERT_TRUE(b.Load());
        EXPECT_TRUE(b.Browser.FillTree());
        EXPECT_EQ(b.Tree(), (QStringList{QStringLiteral("Pictures"), QStringLiteral(" Holiday"),
                                         QStringLiteral(" Cats"), QStringLiteral("Camera Photos")}));
        EXPECT_TRUE(b.Browser.AlbumLstList->topLevelItem(0)->isExpanded());
        // Nodes cannot be collapsed.
        b.Browser.AlbumLstList->collapseItem(b.Browser.AlbumLstList->topLevelItem(0));
        // The collapse request is undone, so every album stays in view.
        EXPECT_TRUE(b.Browser.AlbumLstList->topLevelItem(0)->isExpanded());
        b.Browser.SelectFirstNode();
        // The library node shows all four photos on one page.
        EXPECT_EQ(b.Browser.PhotoList->TileCount(), 4);
        // The second album, "Cats", shows a single tile for id 103.
        b.SelectNode(0, 1);
        EXPECT_EQ(b.Browser.PhotoList->TileCount(), 1);
        EXPECT_EQ(b.Browser.PhotoList->Tile(0)->accessibleName(), QStringLiteral("Photo 103"));
        b.SelectNode(1);
        EXPECT_EQ(b.Browser.PhotoList->TileCount(), 2);
        // A camera tile is named after its file.
        EXPECT_EQ(b.Browser.PhotoList->Tile(1)->accessibleName(),
                  b.Db->CamPhotos->Items(b.Db->ShownTiles()[1].Index).FileName);
        EXPECT_TRUE(b.Browser.PhotoList->Tile(1)->accessibleName().startsWith(QStringLiteral("IMG_000")));
    }
    {
        TBrowser b;
        b.T.WriteCamera(3);
        ASSERT_TRUE(b.Load());
        EXPECT_TRUE(b.Browser.FillTree());
        EXPECT_EQ(b.Tree(), QStringList{QStringLiteral("Camera Photos")});
        // With no album the first node is the camera roll, shown from its first page.
        b.Browser.SelectFirstNode();
        EXPECT_EQ(b.Browser.PhotoList->TileCount(), 3);
        EXPECT_EQ(b.Status, QStringLiteral("3 photos  ( Total 3 photos )"));
    }
    {
        // Nothing was written, so loading fails, FillTree reports false and the tree stays empty.
        TBrowser b;
        EXPECT_FALSE(b.Load());
        EXPECT_FALSE(b.Browser.FillTree());
        EXPECT_EQ(b.Browser.AlbumLstList->topLevelItemCount(), 0);
    }
}

TEST(PhotoBrowser, PagingForwardAndBackWithTheArrows) {
    TBrowser b;
    // 351 photos: two pages of the library; one album of a single page.
    b.T.WriteLibrary(351, {Album(QStringLiteral("Small"), {100, 101, 102})});
    ASSERT_TRUE(b.Load());
    ASSERT_TRUE(b.Browser.FillTree());
    // The album's three photos fit on one page, so both arrows stay hidden and the three labels
    // read "1/1".
    b.SelectNode(0, 0);
    EXPECT_FALSE(b.Browser.PrvBtn->isVisibleTo(&b.Browser));
    EXPECT_FALSE(b.Browser.NxtBtn->isVisibleTo(&b.Browser));
    EXPECT_EQ(b.Browser.SelectPage->text() + b.Browser.Pgseplb->text() + b.Browser.MaxPage->text(),
              QStringLiteral("1/1"));
    // While a page is built: hourglass, counter counting, controls disabled.
    const auto counter = b.Db->OnTileLoaded;
    QStringList seen;
    b.Db->OnTileLoaded = [&](int n) {
        counter(n);
        if (n == 200)
            seen << QString::number(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                                   : -1)
                 << b.Browser.Readlb->text() << QString::number(b.Browser.Readlb->isVisibleTo(&b.Browser))
                 << QString::number(b.Browser.AlbumLstList->isEnabled());
    };
    b.SelectNode(0);
    // At tile 200 the cursor is the wait cursor, the counter label reads "200" and is visible, and
    // the tree is disabled.
    EXPECT_EQ(seen, (QStringList{QString::number(Qt::WaitCursor), QStringLiteral("200"), QStringLiteral("1"),
                                 QStringLiteral("0")}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(b.Browser.MaxPage->text(), QStringLiteral("2"));
    // With 351 photos and 350 tiles a page, page 1 is full and page 2 holds the one left over.
    EXPECT_EQ(b.Browser.PhotoList->TileCount(), 350);
    EXPECT_FALSE(b.Browser.PrvBtn->isVisibleTo(&b.Browser));
    EXPECT_TRUE(b.Browser.NxtBtn->isVisibleTo(&b.Browser));
    QTest::mouseClick(b.Browser.NxtBtn, Qt::LeftButton);
    EXPECT_EQ(b.Browser.SelectPage->text(), QStringLiteral("2"));
    EXPECT_EQ(b.Browser.PhotoList->TileCount(), 1);
    // The status counts only the tiles on the page but totals the whole library.
    EXPECT_EQ(b.Status, QStringLiteral("1 photos  ( Total 351 photos )"));
    EXPECT_TRUE(b.Browser.PrvBtn->isVisibleTo(&b.Browser));
    EXPECT_FALSE(b.Browser.NxtBtn->isVisibleTo(&b.Browser));
    QTest::mouseClick(b.Browser.PrvBtn, Qt::LeftButton);
    EXPECT_EQ(b.Browser.SelectPage->text(), QStringLiteral("1"));
    EXPECT_EQ(b.Browser.PhotoList->TileCount(), 350);
    EXPECT_FALSE(b.Browser.PrvBtn->isVisibleTo(&b.Browser));
    EXPECT_TRUE(b.Browser.NxtBtn->isVisibleTo(&b.Browser));
    // After the page the controls are enabled again and the counter is hidden.
    EXPECT_TRUE(b.Browser.AlbumLstList->isEnabled());
    EXPECT_FALSE(b.Browser.Readlb->isVisibleTo(&b.Browser));
}

TEST(PhotoBrowser, CheckMenuCaptionsCutLongNames) {
    // Names up to 16 characters are kept whole. Longer names keep their first 16 characters and
    // gain "..": "Seventeen chars a" becomes "Seventeen chars .." and "Eighteen chars abc" becomes
    // "Eighteen chars a..".
    const struct {
        const char* Node;
        const char* Caption;
    } cases[] = {
        {"Camera Photos", "Select all in \"Camera Photos\""},
        {"Sixteen chars ab", "Select all in \"Sixteen chars ab\""},     // 16
        {"Seventeen chars a", "Select all in \"Seventeen chars ..\""},  // 17
        {"Eighteen chars abc", "Select all in \"Eighteen chars a..\""}, // 18
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoTexts::MenuCaption(QStringLiteral("Select all in"), QString::fromUtf8(c.Node)),
                  QString::fromUtf8(c.Caption));

    TBrowser b;
    b.T.WriteLibrary(3, {Album(QStringLiteral("Eighteen chars abc"), {100})});
    ASSERT_TRUE(b.Load());
    b.Browser.FillTree();
    b.SelectNode(0, 0);
    // Selecting a node alone leaves the default caption; the captions change only through
    // UpdateMenuCaptions.
    EXPECT_EQ(b.Browser.AllMnu->text(), QStringLiteral("Check"));
    b.Browser.UpdateMenuCaptions();
    EXPECT_EQ(b.Browser.AllMnu->text(), QStringLiteral("Select all in \"Eighteen chars a..\""));
    EXPECT_EQ(b.Browser.UnAllMnu->text(), QStringLiteral("Unselect all in \"Eighteen chars a..\""));
    EXPECT_EQ(b.Browser.InvertMnu->text(), QStringLiteral("Invert in \"Eighteen chars a..\""));
}

TEST(PhotoBrowser, MarkAllUnmarkAllInvertAndTheCounts) {
    TBrowser b;
    // 1200 library photos plus 30 camera files give the total of 1230 in each status line.
    b.T.WriteLibrary(1200, {Album(QStringLiteral("Pair"), {100, 101})});
    b.T.WriteCamera(30);
    ASSERT_TRUE(b.Load());
    ASSERT_TRUE(b.Browser.FillTree());
    b.Browser.SelectFirstNode();
    EXPECT_EQ(b.Status, QStringLiteral("350 photos  ( Total 1230 photos )"));

    // The whole album is marked, also the photos on pages not shown.
    b.Browser.AllMnu->trigger();
    EXPECT_EQ(b.Db->Photos.SelCount, 1200);
    EXPECT_EQ(b.Status, QStringLiteral("350 photos  ( Selected 1200 photos / Total 1230 photos )"));
    // Tile 349 is the last one on the page, so the marks reach the tiles already built as well as
    // the database.
    EXPECT_TRUE(b.Browser.PhotoList->Tile(349)->Selected());
    EXPECT_EQ(b.Browser.PhotoList->Tile(0)->accessibleName(), QStringLiteral("Photo 100, marked"));

    // Inverting an album whose photos are all marked unmarks them and nothing else.
    b.SelectNode(0, 0);
    b.Browser.InvertMnu->trigger();
    EXPECT_EQ(b.Db->Photos.SelCount, 1198);
    EXPECT_FALSE(b.Db->Photos[0].Selected);
    EXPECT_FALSE(b.Browser.PhotoList->Tile(1)->Selected());

    b.SelectNode(0);
    b.Browser.UnAllMnu->trigger();
    EXPECT_EQ(b.Db->Photos.SelCount, 0);
    // Marks set by a click survive paging.
    QTest::mouseClick(b.Browser.PhotoList->Tile(2), Qt::LeftButton);
    EXPECT_EQ(b.Status, QStringLiteral("350 photos  ( Selected 1 photos / Total 1230 photos )"));
    // Paging away and back rebuilds the tiles, which pick up their marks from the database.
    b.Browser.NxtBtnClick();
    b.Browser.PrvBtnClick();
    EXPECT_TRUE(b.Browser.PhotoList->Tile(2)->Selected());

    // Camera roll: invert marks every file, the tiles at once.
    b.SelectNode(1);
    b.Browser.InvertMnu->trigger();
    EXPECT_EQ(b.Db->CamPhotos->SelCount, 30);
    EXPECT_TRUE(b.Browser.PhotoList->Tile(29)->Selected());
    EXPECT_EQ(b.Status, QStringLiteral("30 photos  ( Selected 31 photos / Total 1230 photos )"));
}

TEST(PhotoBrowser, MarksReachEveryPhotoAnAlbumShowsOnce) {
    TBrowser b;
    // The album lists photo 101 twice, and two photos share the id 102.
    b.T.WriteLibrary(4, {Album(QStringLiteral("Twice"), {101, 102, 101})});
    ASSERT_TRUE(b.Load());
    // Changed after Load but before FillTree, so the photo at index 3 (id 103) also answers to id
    // 102 when the album is resolved.
    b.Db->Photos[3].ImageId = 102;
    b.Browser.FillTree();
    b.SelectNode(0, 0);
    ASSERT_EQ(b.Browser.PhotoList->TileCount(), 4);
    // Toggling tile by tile would flip photo 101 twice and leave it unmarked. The checks require
    // each photo behind the tiles to flip exactly once, giving three marks.
    b.Browser.InvertMnu->trigger();
    // Every tile shows a mark, and every photo shown is marked.
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(b.Browser.PhotoList->Tile(t)->Selected()) << t;
    EXPECT_EQ(b.Db->Photos.SelCount, 3);
    EXPECT_TRUE(b.Db->Photos[1].Selected && b.Db->Photos[2].Selected && b.Db->Photos[3].Selected);
}

TEST(PhotoBrowser, WheelScrollsTheTilesFromAnywhere) {
    TBrowser b;
    b.T.WriteLibrary(350);
    ASSERT_TRUE(b.Load());
    b.Browser.FillTree();
    b.Browser.SelectFirstNode();
    QScrollBar* bar = b.Browser.PhotoList->verticalScrollBar();
    // A full page of 350 tiles must be tall enough to scroll by at least 240 pixels.
    ASSERT_GT(bar->maximum(), 400);
    // Sends a vertical wheel turn to the given widget. Negative deltas scroll down, and each 120
    // unit step moves the tile box by 120 pixels, as the values below trace.
    auto turn = [&](QWidget* over, int delta) {
        QWheelEvent wheel(QPointF(5, 5), over->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over->isWidgetType() ? over : nullptr, &wheel);
    };
    // The turn lands on the album tree, yet it is the tile box that scrolls: 0 becomes 240.
    turn(b.Browser.AlbumLstList->viewport(), -240);
    EXPECT_EQ(bar->value(), 240);
    // Over a tile, +120 scrolls back up: 240 becomes 120.
    turn(b.Browser.PhotoList->Tile(0), 120);
    EXPECT_EQ(bar->value(), 120);
    // Over the paging panel, -120 scrolls down again: 120 becomes 240.
    turn(b.Browser.PagePnl, -120);
    EXPECT_EQ(bar->value(), 240);
}

TEST(PhotoBrowser, KeyboardMovesBetweenTilesAndSpaceMarks) {
    TBrowser b;
    b.T.WriteLibrary(20);
    ASSERT_TRUE(b.Load());
    b.Browser.FillTree();
    b.Browser.SelectFirstNode();
    TPhotoTileBox* box = b.Browser.PhotoList;
    box->Tile(0)->setFocus();
    // Seven 64-pixel tiles to a row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), box->Tile(1));
    // One row down from tile 1 is tile 1 + 7 = 8.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), box->Tile(8));
    // Space marks tile 8, which is photo 108.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(box->Tile(8)->Selected());
    EXPECT_TRUE(b.Db->Photos[8].Selected);
    EXPECT_EQ(box->Tile(8)->accessibleName(), QStringLiteral("Photo 108, marked"));
    // The first Up goes from tile 8 to tile 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up); // no row above: stays
    EXPECT_EQ(QApplication::focusWidget(), box->Tile(1));
    // Two Spaces mark and then unmark photo 1, so only photo 8 stays marked.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(b.Db->Photos[1].Selected);
    EXPECT_EQ(b.Db->Photos.SelCount, 1);
}

TEST(PhotoBrowser, NoPageIsShownWhileATransferRuns) {
    TBrowser b;
    b.T.WriteLibrary(400, {Album(QStringLiteral("A"), {100})});
    b.T.WriteCamera(2);
    ASSERT_TRUE(b.Load());
    b.Browser.FillTree();
    b.Browser.SelectFirstNode();
    bool running = true;
    // While this returns true, every page change below is refused.
    b.Browser.TransferRunning = [&] { return running; };
    b.Browser.NxtBtnClick();
    b.Browser.ShowAlbumFirstPage(1);
    b.Browser.ShowCameraFirstPage();
    // Page 1 of the library stays shown, with the same 350 tiles.
    EXPECT_EQ(b.Browser.PhotoList->TileCount(), 350);
    EXPECT_EQ(b.Browser.SelectPage->text(), QStringLiteral("1"));
    running = false;
    // Once the transfer is over the arrow works again: page 2 holds 400 - 350 = 50 tiles.
    b.Browser.NxtBtnClick();
    EXPECT_EQ(b.Browser.PhotoList->TileCount(), 50);
}

TEST(PhotoBrowser, TilesAreCheckBoxesForScreenReaders) {
    TBrowser b;
    b.T.WriteLibrary(3);
    ASSERT_TRUE(b.Load());
    b.Browser.FillTree();
    b.Browser.SelectFirstNode();
    TPhotoControl* tile = b.Browser.PhotoList->Tile(1);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tile);
    ASSERT_NE(a, nullptr);
    // A tile is exposed as a check box. Its checked state follows the mark, and ", marked" is
    // added to its name.
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Photo 101"));
    EXPECT_FALSE(a->state().checked);
    // Toggling through the accessibility action marks the photo in the database and updates the
    // status, just as a click does.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(a->state().checked);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Photo 101, marked"));
    EXPECT_TRUE(b.Db->Photos[1].Selected);
    EXPECT_EQ(b.Status, QStringLiteral("3 photos  ( Selected 1 photos / Total 3 photos )"));
}

TEST(PhotoBrowser, CameraTilesShowEachKindOfFile) {
    const QRgb red = qRgb(210, 20, 20), blue = qRgb(20, 30, 210), green = qRgb(20, 190, 30);
    QByteArray png;
    {
        // A green PNG, so the case list can include a file kind other than JPEG and HEIC.
        QImage image(300, 200, QImage::Format_RGB888);
        image.fill(green);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    const struct {
        const char* Name;
        QByteArray Bytes;
        QByteArray Thumb;
        QRgb Shown;
    } cases[] = {
        // A camera JPEG shows its EXIF preview, a .THM preview wins over the file.
        {"IMG_0001.JPG", CameraJpeg(1200, 900, red, QSize(160, 120), blue), {}, blue},
        {"IMG_0002.JPG", CameraJpeg(1200, 900, red), SolidJpeg(160, 120, green), green},
        {"IMG_0003.JPG", CameraJpeg(1200, 900, red), {}, red},
        {"IMG_0004.HEIC", SolidHeic(160, 120, blue), {}, blue},
        {"IMG_0005.PNG", png, {}, green},
    };
    TBrowser b;
    QVector<TFixtureCameraFile> files;
    for (const auto& c : cases)
        files.append({QString::fromLatin1(c.Name), c.Bytes, c.Thumb, false});
    // Written straight through WriteCameraRoll so each file can carry its own bytes and optional
    // thumbnail.
    WriteCameraRoll(b.T.Root, files);
    ASSERT_TRUE(b.Load());
    b.Browser.FillTree();
    b.Browser.SelectFirstNode();
    ASSERT_EQ(b.Browser.PhotoList->TileCount(), 5);
    for (int t = 0; t < 5; ++t) {
        const QString name = b.Browser.PhotoList->Tile(t)->accessibleName();
        // Tiles are matched to their case by file name, so the test does not depend on the order
        // of the camera tiles.
        const auto& c = *std::find_if(std::begin(cases), std::end(cases),
                                      [&](const auto& k) { return name == QString::fromLatin1(k.Name); });
        const QImage& pic = b.Browser.PhotoList->Tile(t)->Picture();
        // Every tile picture is 75 by 75, whatever size the source picture has.
        ASSERT_EQ(pic.size(), QSize(75, 75)) << c.Name;
        const QRgb at = pic.pixel(37, 37);
        // The centre pixel must lie within a summed channel distance of 100 of the expected
        // colour, which allows for compression and scaling while still telling red, green and blue
        // apart.
        EXPECT_LE(qAbs(qRed(at) - qRed(c.Shown)) + qAbs(qGreen(at) - qGreen(c.Shown)) +
                      qAbs(qBlue(at) - qBlue(c.Shown)),
                  100)
            << c.Name;
    }
}
