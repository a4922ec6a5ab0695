// Pictures of the windows in each state, for the documentation: the start window, the
// music window without a device, browsing, with the settings drop-down, with the check
// menu, transferring and done, the log window and the help window.
// Usage: quenlor-screenshots DEMO_DEVICE OUTPUT_FOLDER
#include "FrameParts.h"
#include "HelpWindow.h"
#include "IpodLog.h"
#include "IpodQuenlorMain.h"
#include "IpodQuenlorMusic.h"
#include "PicBtn.h"
#include "SQLiteWrap.h"
#include "ScreenshotSupport.h"
#include "TrackView.h"
#include "iPodDev.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QTreeWidget>
#include <cstdio>

namespace {

TFrameOptions QuietOptions(const QString& picked) {
    TFrameOptions o;
    o.WatchMounts = false;
    // The worker waits in each item's call, so the transfer can be caught halfway.
    o.ProgressHandOver = THandOverMode::Blocking;
    o.Services.Message = [](QWidget*, TMsgKind, const QString& text, QMessageBox::StandardButtons) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return QMessageBox::No;
    };
    o.Services.PickFolder = [picked](QWidget*, const QString&) { return picked; };
    o.Services.OpenUrl = [](const QUrl&) { return true; };
    o.Services.ShowHelp = [](QWidget*, const QString&) {};
    o.Services.ShowLog = [](QWidget*, const QString&) {};
    return o;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TSQLiteLibrary sqlite;
    if (argc < 3) {
        std::fprintf(stderr, "usage: quenlor-screenshots DEMO_DEVICE OUTPUT_FOLDER\n");
        return 2;
    }
    const QString demo = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    SetShotFolder(QString::fromLocal8Bit(argv[2]));
    QTemporaryDir work;
    // A private home: the settings and the copies stay out of the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    qputenv("XDG_MUSIC_DIR", QFile::encodeName(work.filePath(QStringLiteral("Music"))));
    const QString target = work.filePath(QStringLiteral("Music/Quenlor"));
    TFrameOptions options = QuietOptions(target);
    options.SettingsFile = work.filePath(QStringLiteral("config/Quenlor.ini"));

    TIpodQuenlorFrm start(options);
    start.show();
    Settle();
    Save(Shot(&start, true), "start");
    start.hide();

    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(work.filePath(QStringLiteral("absent"))));
    TIpodQuenlorMFrm music(options);
    music.show();
    Settle();
    Save(Shot(&music, true), "music-no-device");

    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(demo));
    music.Device()->WndProc({WM_DEVICECHANGE, DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, demo});
    music.MusicList->setFocus();
    music.MusicList->selectRow(1);
    Settle();
    Save(Shot(&music, true), "music-browsing");

    music.DestEdt->setText(target);
    music.ExportBtnClick();
    Settle();
    Save(Shot(&music, true), "music-settings");
    music.GoPnl->hide();

    // The check menu with its submenu open, drawn onto the window's picture.
    music.SetPlMnuCaption();
    music.SongPop->popup(
        music.mapToGlobal(QPoint(music.CheckBtn->x(), music.CheckBtn->y() + music.CheckBtn->height())));
    Settle();
    music.SongPop->setActiveAction(music.PlMnu->menuAction());
    music.PlMnu->popup(music.SongPop->mapToGlobal(
        QPoint(music.SongPop->width() - 4, music.SongPop->actionGeometry(music.PlMnu->menuAction()).top())));
    Settle();
    {
        QImage image = Shot(&music, true);
        QPainter p(&image);
        const QPoint menuAt = music.mapFromGlobal(music.SongPop->pos());
        const QPoint subAt = music.mapFromGlobal(music.PlMnu->pos());
        p.drawImage(menuAt, music.SongPop->grab().toImage());
        p.drawImage(subAt, music.PlMnu->grab().toImage());
        p.end();
        Save(image, "music-check-menu");
    }
    music.PlMnu->hide();
    music.SongPop->hide();

    // The transfer, caught halfway: the worker waits in each item's call until it is served.
    music.ToPcBtn->click();
    const int half = std::max(1, music.CopyPrgs->maximum() / 2);
    WaitFor([&] { return music.CopyPrgs->value() >= half || !music.TransferInProgress(); });
    Save(Shot(&music, true), "music-transferring");
    WaitFor([&] { return music.State() == TTransferFrame::TState::Ended; });
    Settle();
    Save(Shot(&music, true), "music-done");

    TIpodLogFrm log(&music);
    log.AddLog(music.MusicLog().Text);
    log.show();
    Settle();
    Save(Shot(&log, false), "log");
    log.hide();

    THelpWindow* help = ShowHelp(&music, QStringLiteral("index"));
    Settle(150);
    Save(Shot(help, false), "help");
    help->hide();

    music.CancelBtn->click();
    music.close();
    return 0;
}
