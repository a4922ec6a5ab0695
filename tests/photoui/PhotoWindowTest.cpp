// The photo window on its frame, driven by fixture iPods offscreen.
#include "CameraRollWriter.h"
#include "FrameParts.h"
#include "IpodQuenlorPhoto.h"
#include "PhotoBrowser.h"
#include "PhotoControl.h"
#include "PhotoDbWriter.h"
#include "PhotoTileBox.h"
#include "PicBtn.h"
#include "UiTestDevice.h"
#include "iPodDev.h"
#include "iPodPhoto.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <gtest/gtest.h>

using TState = TTransferFrame::TState;

namespace {

// Fills each picture with one 16-bit colour whose red part cycles through 30 steps by index, for
// example index 31 gives a red part of 8.
QByteArray Grey(const TFixtureFormat& f, int index) {
    return Rgb16Fill(f.Width, f.Height, Rgb565(8 * (index % 30), 90, 90));
}

// Photos of display format 1066 (350 tiles a page) with copy format 1015, the given
// albums and camera files, on the test device's tree; the drive becomes visible.
void WritePhotos(TUiTestDevice& d, int photos, const QVector<TFixtureAlbum>& albums, int cameraFiles) {
    // Makes the iTunes folder even when nothing else is written, so the "nothing at all" cases
    // still have a device tree.
    QDir().mkpath(d.Tree.ITunesFolder());
    if (photos > 0)
        WritePhotoLibrary(d.Tree.Root, {{1015, 130, 88, 130 * 88 * 2, 0}, {1066, 64, 64, 64 * 64 * 2, 0}},
                          photos, &Grey, 100, albums);
    QVector<TFixtureCameraFile> files;
    // Each camera file gets a slightly different green (100 + i), so no two files have the same
    // bytes.
    for (int i = 0; i < cameraFiles; ++i)
        files.append({QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')),
                      SolidJpeg(40, 30, qRgb(0, 100 + i, 0)),
                      {},
                      false});
    if (cameraFiles > 0) WriteCameraRoll(d.Tree.Root, files);
    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(d.Tree.Root));
}

TFixtureAlbum Album(const QString& name, QVector<quint32> ids) {
    TFixtureAlbum a;
    a.Name = name;
    a.ImageIds = std::move(ids);
    return a;
}

// Children are indented by two spaces here, where the browser test uses one.
QStringList TreeOf(const TIpodQuenlorPFrm& w) {
    QStringList nodes;
    for (QTreeWidgetItemIterator it(w.AlbumLstList); *it; ++it)
        nodes << ((*it)->parent() ? QStringLiteral("  ") : QString()) + (*it)->text(0);
    return nodes;
}

// Marks everything under the current node, then starts a copy to the PC into target.
void MarkAndStart(TIpodQuenlorPFrm& w, const QString& target) {
    w.Browser()->AllMnu->trigger();
    w.DestEdt->setText(target);
    w.ToPcBtn->click();
}

} // namespace

TEST(PhotoWindow, TreeForAlbumsAndCameraOnlyCameraAndNothing) {
    {
        TUiTestDevice d;
        WritePhotos(d, 5,
                    {Album(QStringLiteral("Holiday"), {100, 101}), Album(QStringLiteral("Cats"), {104})}, 2);
        TIpodQuenlorPFrm w(d.Options());
        EXPECT_EQ(w.State(), TState::Browsing);
        // The window fills the tree and shows the first node on its own when it is built, with no
        // call from the test.
        EXPECT_EQ(TreeOf(w), (QStringList{QStringLiteral("Pictures"), QStringLiteral("  Holiday"),
                                          QStringLiteral("  Cats"), QStringLiteral("Camera Photos")}));
        // The first node shows page 1 of the whole library.
        EXPECT_EQ(w.PhotoList->TileCount(), 5);
        // Five library tiles on the page, but the total of 7 counts the two camera files as well.
        EXPECT_EQ(w.StatusLb->text(), QStringLiteral("5 photos  ( Total 7 photos )"));
        EXPECT_TRUE(d.Messages.isEmpty());
    }
    {
        TUiTestDevice d;
        WritePhotos(d, 0, {}, 3);
        TIpodQuenlorPFrm w(d.Options());
        EXPECT_EQ(TreeOf(w), QStringList{QStringLiteral("Camera Photos")});
        EXPECT_EQ(w.PhotoList->TileCount(), 3);
    }
    {
        // Photos without any album list: loaded, yet nothing to show.
        TUiTestDevice d;
        WritePhotos(d, 0, {}, 0);
        TPhotoDbContent c;
        // A database with one image and no album list at all.
        c.Images = {{100,
                     {{1024, 0, 64, 320, 240, 0, 0, QStringLiteral(":Thumbs:F1024_1.ithmb"), false},
                      {1066, 0, 8192, 64, 64, 0, 0, QStringLiteral(":Thumbs:F1066_1.ithmb"), false}},
                     {}}};
        c.WithAlbumList = false;
        QDir().mkpath(d.Tree.Root + QStringLiteral("/Photos/Thumbs"));
        QFile db(d.Tree.Root + QStringLiteral("/Photos/Photo Database"));
        ASSERT_TRUE(db.open(QIODevice::WriteOnly));
        db.write(BuildPhotoDatabase(c));
        db.close();
        TIpodQuenlorPFrm w(d.Options());
        // The database loads, but with no album list there is nothing to show, so an error is
        // reported and both the tree and the tile box stay empty.
        EXPECT_EQ(d.Messages, QStringList{QStringLiteral("error: Cannot find photos in this iPod")});
        EXPECT_EQ(w.AlbumLstList->topLevelItemCount(), 0);
        EXPECT_EQ(w.PhotoList->TileCount(), 0);
    }
    {
        // Nothing at all: no message, an empty tree.
        TUiTestDevice d;
        WritePhotos(d, 0, {}, 0);
        TIpodQuenlorPFrm w(d.Options());
        EXPECT_TRUE(d.Messages.isEmpty());
        EXPECT_EQ(w.AlbumLstList->topLevelItemCount(), 0);
        EXPECT_EQ(w.State(), TState::Browsing);
    }
}

TEST(PhotoWindow, CheckMenuDropsFromCheckButtonWithTheNodeCaption) {
    TUiTestDevice d;
    WritePhotos(d, 3, {Album(QStringLiteral("Seventeen chars a"), {100})}, 0);
    TIpodQuenlorPFrm w(d.Options());
    w.show();
    w.AlbumLstList->setCurrentItem(w.AlbumLstList->topLevelItem(0)->child(0));
    w.ExportBtnClick();
    ASSERT_TRUE(w.GoPnl->isVisible());
    // Queued with zero delay, the close runs on the next pass of the event loop, after
    // CheckBtnClick has opened the popup.
    QTimer::singleShot(0, &w, [&] { w.SongPop->close(); });
    w.CheckBtnClick();
    // Opening the check menu hides the export panel that ExportBtnClick showed.
    EXPECT_FALSE(w.GoPnl->isVisible());
    // The 17-character album name is cut to 16 characters plus "..".
    EXPECT_EQ(w.Browser()->AllMnu->text(), QStringLiteral("Select all in \"Seventeen chars ..\""));
}

TEST(PhotoWindow, TransferWritesMarkedPhotosAndTheLogHasNoDoneLine) {
    TUiTestDevice d;
    WritePhotos(d, 3, {}, 2);
    TIpodQuenlorPFrm w(d.Options());
    // Marks the three library photos on the first node. MarkAndStart then marks the two camera
    // files, so five files are copied.
    w.Browser()->AllMnu->trigger();
    w.AlbumLstList->setCurrentItem(w.AlbumLstList->topLevelItem(1));
    MarkAndStart(w, d.Target);
    EXPECT_EQ(w.State(), TState::Transferring);
    // While it runs no page may be shown: the tiles stay as they are.
    const int tiles = w.PhotoList->TileCount();
    w.AlbumLstList->setCurrentItem(w.AlbumLstList->topLevelItem(0));
    w.Browser()->ShowAlbumFirstPage(0);
    w.Browser()->NxtBtnClick();
    // Neither the node change nor the paging calls rebuild the tiles while the transfer runs.
    EXPECT_EQ(w.PhotoList->TileCount(), tiles);
    EXPECT_TRUE(w.Browser()->SongPop->isEnabled());
    // Pumps events, waiting up to 50 ms at a time, until the transfer leaves its running state.
    while (w.State() == TState::Transferring)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(w.State(), TState::Ended);
    EXPECT_EQ(w.PgLb->text(), QStringLiteral("Done."));
    EXPECT_EQ(QDir(d.Target).entryList(QDir::Files).size(), 5);
    // The progress label says "Done." but the log does not; the log keeps one count line each for
    // the library and for the camera.
    const QString log = w.PhotoLog().Text;
    EXPECT_TRUE(log.startsWith(QStringLiteral("Quenlor 2.7\r\n[iPod]\r\n\r\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Copy pics: t3, c3")));
    EXPECT_TRUE(log.contains(QStringLiteral("Copy cam pics: t2, c2")));
    EXPECT_FALSE(log.contains(QStringLiteral("Done.")));
}

TEST(PhotoWindow, StartRefusalsInTheirOrder) {
    TUiTestDevice d;
    WritePhotos(d, 2, {}, 0);
    TIpodQuenlorPFrm w(d.Options());
    // Nothing is marked yet, so the first refusal is about the selection and the target folder is
    // not checked.
    w.ToPcBtn->click();
    EXPECT_EQ(d.Messages.value(0), QStringLiteral("information: No photo has been selected to transfer."));
    w.Browser()->AllMnu->trigger();
    w.DestEdt->setText(QStringLiteral("   "));
    w.ToPcBtn->click();
    // A target of spaces only gives two warnings and one call to the folder picker. The window
    // stays in Browsing, so the picker's result does not start a copy.
    EXPECT_EQ(d.Messages.mid(1),
              (QStringList{
                  QStringLiteral("warning: Please choose a traget folder to save the photo files."),
                  QStringLiteral(
                      "warning: You need to choose a folder in your PC to save the transferred photos.")}));
    EXPECT_EQ(d.PickerCalls, 1);
    EXPECT_EQ(w.State(), TState::Browsing);
}

TEST(PhotoWindow, RemovalDuringATransferStopsItAndShowsTheNoDevicePanel) {
    TUiTestDevice d;
    WritePhotos(d, 40, {}, 0);
    TIpodQuenlorPFrm w(d.Options());
    // Forty photos take long enough to copy that the removal comes in the middle of the transfer.
    MarkAndStart(w, d.Target);
    ASSERT_EQ(w.State(), TState::Transferring);
    d.Remove(w);
    EXPECT_EQ(w.State(), TState::NoDevice);
    EXPECT_TRUE(w.ErrPnl->isVisibleTo(&w));
    EXPECT_EQ(w.StatusLb->text(), QStringLiteral("Lost connection with iPod, operation abort."));
    EXPECT_EQ(w.AlbumLstList->topLevelItemCount(), 0);
    EXPECT_FALSE(w.TransferInProgress());
    EXPECT_EQ(w.PgLb->text(), QStringLiteral("Done."));
    // The removal stops the copy before every photo is written.
    EXPECT_LT(QDir(d.Target).entryList(QDir::Files).size(), 40);
    EXPECT_FALSE(w.PhotoLog().Text.contains(QStringLiteral("Done.")));
    // The last page's tiles stay under the panel until the next device.
    EXPECT_EQ(w.PhotoList->TileCount(), 40);
    d.Arrive(w);
    EXPECT_EQ(w.State(), TState::Browsing);
    // After a new device arrives the window browses again, with no photo marked.
    EXPECT_EQ(w.Database()->Photos.SelCount, 0);
}

TEST(PhotoWindow, WheelAnywhereScrollsTheTiles) {
    TUiTestDevice d;
    WritePhotos(d, 350, {}, 0);
    TIpodQuenlorPFrm w(d.Options());
    w.show();
    QScrollBar* bar = w.PhotoList->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 240);
    for (QWidget* over :
         {static_cast<QWidget*>(w.StatusLb), static_cast<QWidget*>(w.AlbumLstList->viewport())}) {
        // Reset before each widget, so each turn must reach exactly 240 on its own.
        bar->setValue(0);
        QWheelEvent wheel(QPointF(2, 2), over->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, -240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
        EXPECT_EQ(bar->value(), 240) << over->objectName().toStdString();
    }
}

TEST(PhotoWindow, SettingsDefaultFolderAndHelpTopic) {
    TUiTestDevice d;
    WritePhotos(d, 1, {}, 0);
    {
        TIpodQuenlorPFrm w(d.Options());
        // The default folder sits under the private home set in main.
        EXPECT_EQ(w.DestEdt->text(), QDir::homePath() + QStringLiteral("/Pictures/iPod Photos/"));
        Q_EMIT w.DiskLink->clicked();
        EXPECT_EQ(d.HelpTopics, QStringList{QStringLiteral("ipp")});
        // Leading and trailing spaces are saved as typed but trimmed when the next window reads
        // them back.
        w.DestEdt->setText(QStringLiteral("  /tmp/elsewhere "));
        w.close();
    }
    QSettings s(d.SettingsFile, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("Software/Quenlor/POutpath")).toString(),
              QStringLiteral("  /tmp/elsewhere "));
    // The folder is stored under its own key only.
    EXPECT_FALSE(s.contains(QStringLiteral("Software/Quenlor/Outpath")));
    TIpodQuenlorPFrm again(d.Options());
    EXPECT_EQ(again.DestEdt->text(), QStringLiteral("/tmp/elsewhere"));
}

TEST(PhotoWindow, ATransferEndedByAnErrorSaysSoInTheLog) {
    TUiTestDevice d;
    // The copy-size pictures are far shorter than their format: the decoder gives up.
    WritePhotos(d, 0, {}, 0);
    WritePhotoLibrary(d.Tree.Root, {{1024, 320, 240, 64, 0}, {1066, 64, 64, 64 * 64 * 2, 0}}, 2, &Grey);
    TIpodQuenlorPFrm w(d.Options());
    MarkAndStart(w, d.Target);
    while (w.State() == TState::Transferring)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The progress label still ends with "Done."; only the log records that the transfer stopped
    // early.
    EXPECT_EQ(w.PgLb->text(), QStringLiteral("Done."));
    EXPECT_TRUE(w.PhotoLog().Text.contains(QStringLiteral("\r\n[X] The transfer ended early: ")))
        << w.PhotoLog().Text.toStdString();
}

// A page serves events between its tiles; a device change or a close that comes then
// waits until the page is built, as the page still reads through the database object.
TEST(PhotoWindow, DeviceChangesAndCloseDuringAPageWaitForThePage) {
    TUiTestDevice d;
    WritePhotos(d, 700, {}, 0);
    TIpodQuenlorPFrm w(d.Options());
    w.show();
    TIpodPhotoDb* first = w.Database();
    first->DestDir = QStringLiteral("the first object");
    // The original callback is kept and called after the hook, so the page still counts its tiles.
    auto counter = first->OnTileLoaded;
    bool sent = false;
    first->OnTileLoaded = [&](int n) {
        // At tile 100 of page 2 the device leaves and returns. The database object must stay the
        // same until the page is finished.
        if (n == 100 && !sent) {
            sent = true;
            d.Remove(w);
            d.Arrive(w);
            EXPECT_EQ(w.Database(), first);
        }
        counter(n);
    };
    // With 700 photos, page 2 is a full 350 tiles.
    w.Browser()->NxtBtnClick();
    EXPECT_TRUE(sent);
    EXPECT_EQ(w.PhotoList->TileCount(), 350);
    // Two passes of the event loop let the device change that waited for the page take effect.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // A new object (it may take the old one's memory).
    EXPECT_NE(w.Database()->DestDir, QStringLiteral("the first object"));
    EXPECT_EQ(w.State(), TState::Browsing);
    EXPECT_EQ(w.Browser()->Page(), 1);

    TIpodPhotoDb* second = w.Database();
    counter = second->OnTileLoaded;
    bool closed = false;
    second->OnTileLoaded = [&](int n) {
        if (n == 100 && !closed) {
            closed = true;
            // The window stays visible while the page is still being built; it closes afterwards.
            w.close();
            EXPECT_TRUE(w.isVisible());
        }
        counter(n);
    };
    w.Browser()->NxtBtnClick();
    EXPECT_EQ(w.PhotoList->TileCount(), 350);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
    // Once closed, the window no longer holds a database.
    EXPECT_EQ(w.Database(), nullptr);
}

TEST(PhotoWindow, EveryControlTheUserCanReachHasAName) {
    TUiTestDevice d;
    // With 351 photos there are two pages, so the Next arrow is shown; one camera file adds the
    // camera node.
    WritePhotos(d, 351, {}, 1);
    TIpodQuenlorPFrm w(d.Options());
    // Both panels are shown so that their controls are included in the search.
    w.GoPnl->show();
    w.CopyPnl->show();
    QStringList unnamed;
    for (QWidget* child : w.findChildren<QWidget*>()) {
        // Skips widgets that cannot take focus, are hidden, or pass focus to another widget, since
        // the user never reaches those directly.
        if (child->focusPolicy() == Qt::NoFocus || !child->isVisibleTo(&w) || child->focusProxy()) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(child);
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(child->objectName() + QLatin1Char(':') +
                           QString::fromLatin1(child->metaObject()->className()));
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.NxtBtn)->text(QAccessible::Name),
              QStringLiteral("Next page"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.DestEdt)->text(QAccessible::Name),
              QStringLiteral("Save photos and pictures to:"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w.PhotoList->Tile(0))->text(QAccessible::Name),
              QStringLiteral("Photo 100"));
    w.CopyPnl->hide();
    w.close();
}
