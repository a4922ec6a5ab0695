// Pictures of the photo window in each state, for the documentation: an album page, a
// camera-roll page, the check menu, the transfer settings and a finished transfer.
// Usage: quenlor-photo-screenshots DEMO_DEVICE OUTPUT_FOLDER
#include "FrameParts.h"
#include "IpodQuenlorPhoto.h"
#include "PhotoBrowser.h"
#include "PhotoTileBox.h"
#include "PicBtn.h"
#include "SQLiteWrap.h"
#include "ScreenshotSupport.h"
#include "iPodDev.h"
#include "iPodPhoto.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <cstdio>

namespace {} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TSQLiteLibrary sqlite;
    if (argc < 3) {
        std::fprintf(stderr, "usage: quenlor-photo-screenshots DEMO_DEVICE OUTPUT_FOLDER\n");
        return 2;
    }
    const QString demo = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    SetShotFolder(QString::fromLocal8Bit(argv[2]));
    QTemporaryDir work;
    // A private home: the settings and the copies stay out of the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(work.filePath(QStringLiteral("Pictures"))));
    const QString target = work.filePath(QStringLiteral("Pictures/iPod Photos"));
    TFrameOptions options;
    options.WatchMounts = false;
    options.SettingsFile = work.filePath(QStringLiteral("config/Quenlor.ini"));
    options.Services.Message = [](QWidget*, TMsgKind, const QString& text, QMessageBox::StandardButtons) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return QMessageBox::No;
    };
    options.Services.PickFolder = [target](QWidget*, const QString&) { return target; };
    options.Services.OpenUrl = [](const QUrl&) { return true; };
    options.Services.ShowHelp = [](QWidget*, const QString&) {};
    options.Services.ShowLog = [](QWidget*, const QString&) {};

    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(demo));
    TIpodQuenlorPFrm photo(options);
    photo.show();
    Settle();
    // A few photos marked by hand.
    TPhotoBrowser* b = photo.Browser();
    for (int t : {1, 4})
        if (t < photo.PhotoList->TileCount()) photo.Database()->TileClick(t);
    Settle();
    Save(Shot(&photo), "photo-album");

    const int cameraNode = photo.AlbumLstList->topLevelItemCount() - 1;
    photo.AlbumLstList->setCurrentItem(photo.AlbumLstList->topLevelItem(cameraNode));
    if (photo.PhotoList->TileCount() > 0) photo.Database()->TileClick(0);
    Settle();
    Save(Shot(&photo), "photo-camera");

    // The check menu as it drops from the check button, drawn onto the window's picture.
    photo.AlbumLstList->setCurrentItem(photo.AlbumLstList->topLevelItem(0)->child(0));
    Settle();
    b->UpdateMenuCaptions();
    b->SongPop->popup(photo.CheckBtn->mapToGlobal(QPoint(0, photo.CheckBtn->height())));
    Settle();
    b->SongPop->setActiveAction(b->AllMnu);
    Settle();
    {
        QImage image = Shot(&photo);
        QPainter p(&image);
        p.drawImage(photo.mapFromGlobal(b->SongPop->pos()), b->SongPop->grab().toImage());
        p.end();
        Save(image, "photo-check-menu");
    }
    b->SongPop->hide();
    b->AllMnu->trigger();
    Settle();

    photo.DestEdt->setText(target);
    photo.ExportBtnClick();
    Settle();
    Save(Shot(&photo), "photo-settings");
    photo.ToPcBtn->click();
    WaitFor([&] { return photo.State() == TTransferFrame::TState::Ended; });
    Settle();
    Save(Shot(&photo), "photo-done");

    photo.CancelBtnClick();
    photo.close();
    return 0;
}
