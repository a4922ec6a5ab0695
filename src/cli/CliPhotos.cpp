/*
 * Implements the photos and copy-photos commands over the device's photo database. Both parse with
 * ParseCommand and then call LoadDevicePhotos, which finds the device and loads a TIpodPhotoDb;
 * photos prints that database as text or as one JSON document. copy-photos selects photos (all, or
 * one album's) and optionally the camera roll, checks the target folder, then runs a
 * TPhotoCopyThread. Meanwhile the Qt event loop turns Ctrl+C into a stop request and a
 * TCliProgress reports each file. The global PhotoDb points at the database while the copy is
 * prepared and runs, and the exit code comes from the thread's counts, its error text and the
 * database's log.
 */
#include "CliPhotos.h"

#include "CliOptions.h"
#include "CliProgress.h"
#include "CliSummary.h"
#include "PhotoCopyThread.h"
#include "QuenlorError.h"
#include "iPodDev.h"
#include "iPodPhoto.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <atomic>

namespace {

// These are the same fields FormatText prints, but a FormatId of 0 stays 0 here instead of
// becoming "none".
QJsonObject InfoJson(const TPhotoInfo& info) {
    return QJsonObject{{QStringLiteral("formatId"), info.FormatId},
                       {QStringLiteral("imageSize"), info.ImageSize},
                       {QStringLiteral("width"), info.Width},
                       {QStringLiteral("height"), info.Height},
                       {QStringLiteral("fileCount"), info.FileCount}};
}

QJsonObject DeviceJson(const TIpodDevice& device) {
    return QJsonObject{{QStringLiteral("root"), device.Root}, {QStringLiteral("mobile"), device.IsMobile}};
}

// Everything the reader found, used by photos --json and after a failed load. Photos carry their
// index in db.Photos and albums the image ids they hold. The camera folder and file list are empty
// when there is no camera roll.
QJsonObject PhotosJson(const TIpodDevice& device, const TIpodPhotoDb& db) {
    QJsonArray photos;
    for (int i = 0; i < db.Photos.Count(); ++i) {
        const TPhotoItem& p = db.Photos[i];
        // Ids, offsets and sizes are cast to double so each is stored as a JSON number.
        photos.append(QJsonObject{{QStringLiteral("index"), i},
                                  {QStringLiteral("imageId"), double(p.ImageId)},
                                  {QStringLiteral("fileIndex"), p.FileIndex},
                                  {QStringLiteral("offset"), double(p.Offset)},
                                  {QStringLiteral("size"), double(p.Size)},
                                  {QStringLiteral("thumbOffset"), double(p.ThumbOffset)},
                                  {QStringLiteral("path"), p.Path}});
    }
    QJsonArray albums;
    for (int i = 0; i < db.Albums.Count(); ++i) {
        const TPhotoAlbumItem& a = db.Albums.Items(i);
        QJsonArray ids;
        for (quint32 id : a.ImageIds)
            ids.append(double(id));
        albums.append(QJsonObject{{QStringLiteral("index"), i},
                                  {QStringLiteral("name"), a.Name},
                                  {QStringLiteral("key"), a.Key},
                                  {QStringLiteral("imageIds"), ids}});
    }
    QJsonArray files;
    if (db.CamPhotos)
        for (int i = 0; i < db.CamPhotos->Count(); ++i)
            files.append(db.CamPhotos->Items(i).FileName);
    return QJsonObject{
        {QStringLiteral("device"), DeviceJson(device)},
        {QStringLiteral("source"), db.Source},
        {QStringLiteral("copyByPath"), db.CopyByPath},
        {QStringLiteral("copyFormat"), InfoJson(db.CopyInfo)},
        {QStringLiteral("thumbFormat"), InfoJson(db.ThumbInfo)},
        {QStringLiteral("photos"), photos},
        {QStringLiteral("albums"), albums},
        {QStringLiteral("camera"),
         QJsonObject{{QStringLiteral("folder"), db.CamPhotos ? db.CamPhotos->Folder : QString()},
                     {QStringLiteral("files"), files}}},
        {QStringLiteral("log"), db.Log}};
}

void PrintJson(const QJsonObject& o) {
    // Compact output keeps the whole document on one line, ended by a newline.
    Out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

QString FormatText(const TPhotoInfo& info) {
    // A FormatId of 0 prints "none". Otherwise id 5, 100 x 80, 8000 bytes and 1 file give "5 (100
    // x 80, 8000 bytes, 1 file(s))".
    if (info.FormatId == 0) return QStringLiteral("none");
    return QStringLiteral("%1 (%2 x %3, %4 bytes, %5 file(s))")
        .arg(info.FormatId)
        .arg(info.Width)
        .arg(info.Height)
        .arg(info.ImageSize)
        .arg(info.FileCount);
}

void PrintPhotos(const TIpodDevice& device, const TIpodPhotoDb& db) {
    QString out;
    // A mobile device shows the word mobile instead of its root folder.
    out += QStringLiteral("Device: %1\n").arg(device.IsMobile ? QStringLiteral("mobile") : device.Root);
    out += QStringLiteral("Source: %1\n").arg(db.Source);
    out += QStringLiteral("Photos: %1 (%2)\n")
               .arg(db.Photos.Count())
               .arg(db.CopyByPath ? QStringLiteral("copied by path")
                                  : QStringLiteral("exported from thumbnails"));
    // The copy format is listed only when photos are exported from thumbnails; with copying by
    // path it is left out.
    if (!db.CopyByPath) out += QStringLiteral("Copy format: %1\n").arg(FormatText(db.CopyInfo));
    out += QStringLiteral("Tile format: %1\n\nAlbums:\n").arg(FormatText(db.ThumbInfo));
    for (int i = 0; i < db.Albums.Count(); ++i) {
        const TPhotoAlbumItem& a = db.Albums.Items(i);
        // Album 0 is reported with the total photo count instead of its own Count. This matches
        // copy-photos, which selects every photo for album 0.
        out += QStringLiteral("  %1 (%2 photos)\n")
                   .arg(Printable(a.Name))
                   .arg(i == 0 ? db.Photos.Count() : a.Count);
    }
    // cam is 0 when there is no camera roll, so the folder is named only when there is at least
    // one file.
    const int cam = db.CamPhotos ? db.CamPhotos->Count() : 0;
    out += QStringLiteral("\nCamera Photos: %1 files").arg(cam);
    if (cam > 0) out += QStringLiteral(" in %1").arg(db.CamPhotos->Folder);
    out += QLatin1Char('\n');
    for (int i = 0; i < cam; ++i)
        out += QStringLiteral("  %1\n").arg(Printable(db.CamPhotos->Items(i).FileName));
    Out(out);
}

// Finds the device and reads its photos; on failure prints why and gives the exit code.
std::unique_ptr<TIpodDevice> LoadDevicePhotos(const TCliOptions& options, std::unique_ptr<TIpodPhotoDb>& db,
                                              int& code) {
    QString log;
    std::unique_ptr<TIpodDevice> device = OpenDevice(options, log);
    if (!device) {
        Err(QStringLiteral("No iPod found. Connect the iPod, or name its folder with --device DIR.\n"));
        if (!log.isEmpty()) Err(LogText(log) + QLatin1Char('\n'));
        code = ExitNoDevice;
        return nullptr;
    }
    db = std::make_unique<TIpodPhotoDb>(device.get(), true);
    QString error;
    // Both LoadPhotos returning false and an EQuenlorError end as a message and ExitNoDevice, the
    // same code as a missing device.
    try {
        if (!db->LoadPhotos()) error = QStringLiteral("The device holds no photos that could be read.");
    } catch (const EQuenlorError& e) {
        error = QStringLiteral("The device's photo library is damaged: ") + e.Message();
    }
    if (!error.isEmpty()) {
        // With --json the partial database and its log still go to standard output, ahead of the
        // error on standard error.
        if (options.Json) PrintJson(PhotosJson(*device, *db));
        Err(error + QLatin1Char('\n'));
        if (!db->Log.isEmpty()) Err(LogText(db->Log) + QLatin1Char('\n'));
        code = ExitNoDevice;
        return nullptr;
    }
    code = ExitOk;
    return device;
}

// The size of each item in the order the transfer reports them: the selected photos,
// then the camera roll. Local files are asked on a disk-mode iPod; the database's sizes
// (or the size of one exported picture) serve otherwise.
QVector<qint64> PhotoSizes(const TIpodDevice& device, const TIpodPhotoDb& db) {
    QVector<qint64> sizes;
    for (int i = 0; i < db.Photos.Count(); ++i) {
        const TPhotoItem& p = db.Photos[i];
        if (!p.Selected) continue;
        // A photo copied by path counts its stored Size. Otherwise, or when Size is 0, it counts
        // one exported picture's ImageSize, clamped at 0; so Size 0 with ImageSize 4096 gives
        // 4096.
        sizes.append(db.CopyByPath && p.Size > 0 ? qint64(p.Size) : qint64(qMax(0, db.CopyInfo.ImageSize)));
    }
    if (db.CamPhotos)
        for (int i = 0; i < db.CamPhotos->Count(); ++i) {
            const TCamPhotoItem& item = db.CamPhotos->Items(i);
            if (!item.Selected) continue;
            // Camera files on a mobile device count as 0 bytes, so they add nothing to the
            // progress total.
            sizes.append(device.IsMobile ? 0 : QFileInfo(db.CamPhotos->Folder + item.FileName).size());
        }
    return sizes;
}

} // namespace

int RunPhotos(const QStringList& args) {
    static const TCliCommand command{
        QStringLiteral("photos"),
        QStringLiteral("photos [options]"),
        QStringLiteral(
            "Lists the connected device's photo source, thumbnail formats, albums and camera roll."),
        {},
        QStringLiteral("Exit codes: 0 listed, 2 bad usage, 3 no device or no readable photos.\n")};
    QCommandLineParser parser;
    TCliOptions options;
    // ParseCommand gives -1 to go on; any code of 0 or more (help shown, usage error) ends the
    // command here.
    if (const int code = ParseCommand(command, args, parser, options); code >= 0) return code;
    std::unique_ptr<TIpodPhotoDb> db;
    int code = ExitOk;
    const std::unique_ptr<TIpodDevice> device = LoadDevicePhotos(options, db, code);
    if (!device) return code;
    // JSON output carries the reader's log in its log field; the text output sends it to standard
    // error unless --quiet.
    if (options.Json) {
        PrintJson(PhotosJson(*device, *db));
    } else {
        PrintPhotos(*device, *db);
        // What the reader noticed (pictures that were never put on the device ...).
        if (!db->Log.isEmpty() && !options.Quiet) Err(LogText(db->Log) + QLatin1Char('\n'));
    }
    return ExitOk;
}

int RunCopyPhotos(const QStringList& args) {
    static const TCliCommand command{
        QStringLiteral("copy-photos"),
        QStringLiteral("copy-photos --to DIR [options]"),
        QStringLiteral("Exports the device's photos (all, or those of one album) into DIR as JPEG files, or\n"
                       "copies their own files; --camera also copies the camera roll."),
        {{{QStringLiteral("t"), QStringLiteral("to")},
          QStringLiteral("DIR"),
          QStringLiteral("target folder (created when missing)")},
         {{QStringLiteral("album")},
          QStringLiteral("NAME"),
          QStringLiteral("only the photos of this album (case-insensitive)")},
         {{QStringLiteral("camera")}, {}, QStringLiteral("also copy the camera roll")},
         {{QStringLiteral("n"), QStringLiteral("dry-run")},
          {},
          QStringLiteral("show what would be written where; write nothing")}},
        QStringLiteral("Ctrl+C stops after the file being copied. Files already in DIR are never\n"
                       "overwritten; copies keep the device files' modification times.\n\n"
                       "Exit codes: 0 every selected photo handled, 1 some failed, the copy was stopped\n"
                       "or nothing was selected, 2 bad usage or a target folder that cannot be used,\n"
                       "3 no device or no readable photos.\n")};
    QCommandLineParser parser;
    TCliOptions options;
    if (const int code = ParseCommand(command, args, parser, options); code >= 0) return code;
    QString target = parser.value(QStringLiteral("to"));
    if (target.isEmpty()) return UsageError(command, QStringLiteral("copy-photos needs --to DIR."));
    const bool hasAlbum = parser.isSet(QStringLiteral("album"));
    const QString albumName = parser.value(QStringLiteral("album"));
    const bool camera = parser.isSet(QStringLiteral("camera"));
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));

    std::unique_ptr<TIpodPhotoDb> db;
    int code = ExitOk;
    const std::unique_ptr<TIpodDevice> device = LoadDevicePhotos(options, db, code);
    if (!device) return code;
    // The global PhotoDb points at this database from here until the nothing-selected or
    // bad-target return, or until the transfer has ended.
    PhotoDb = db.get();

    if (hasAlbum) {
        // The exact name first, then without regard to case, as --playlist does.
        int album = -1;
        // The first pass takes an exact match and the second a case-insensitive one, each the
        // lowest matching index. So "Trip" picks an album named "Trip" even when "trip" comes
        // before it.
        for (int pass = 0; pass < 2 && album < 0; ++pass)
            for (int i = 0; i < db->Albums.Count() && album < 0; ++i)
                if (db->Albums.Items(i).Name.compare(albumName, pass == 0 ? Qt::CaseSensitive
                                                                          : Qt::CaseInsensitive) == 0)
                    album = i;
        // An unknown album exits with the usage code 2, before anything is selected or copied.
        if (album < 0) {
            Err(QStringLiteral("The device has no album named \"%1\".\n").arg(Printable(albumName)));
            return ExitUsage;
        }
        // Album 0 selects every photo instead of its ImageIds, as the listing counts it.
        if (album == 0) {
            for (int i = 0; i < db->Photos.Count(); ++i)
                db->Photos.SelectItem(i);
        } else {
            const QVector<quint32>& ids = db->Albums.Items(album).ImageIds;
            // A set of the album's ids turns each photo's check into a hash lookup instead of a
            // scan of the id list.
            const QSet<quint32> wanted(ids.begin(), ids.end());
            for (int i = 0; i < db->Photos.Count(); ++i)
                if (wanted.contains(db->Photos[i].ImageId)) db->Photos.SelectItem(i);
        }
    } else {
        for (int i = 0; i < db->Photos.Count(); ++i)
            db->Photos.SelectItem(i);
    }
    // The camera roll is selected only with --camera and only when the device has one.
    if (camera && db->CamPhotos)
        for (int i = 0; i < db->CamPhotos->Count(); ++i)
            db->CamPhotos->SelectItem(i);

    const int total = db->Photos.SelCount + (db->CamPhotos ? db->CamPhotos->SelCount : 0);
    // Nothing selected exits with 1, not 2, as the epilog states.
    if (total == 0) {
        PhotoDb = nullptr;
        Err(QStringLiteral("Nothing to transfer.\n"));
        return ExitItemsFailed;
    }
    // DryRun is set on the device before the thread starts; the plan comes back in
    // device->PlannedNames.
    device->DryRun = dryRun;
    // The absolute path is what CheckDestDir checks and what the dry-run message and summary show,
    // whatever the working directory.
    target = QDir(target).absolutePath();
    if (!db->CheckDestDir(target)) {
        PhotoDb = nullptr;
        Err(LogText(target) + QLatin1Char('\n'));
        return ExitUsage;
    }

    // The transfer log as the photo window composes it.
    QString transferLog = QStringLiteral("Quenlor 2.7\r\n");
    // Only a disk-mode device adds the [iPod] line to the log.
    if (!device->IsMobile) transferLog += QStringLiteral("[iPod]\r\n");

    // A dry run gets no byte sizes, and --quiet or a dry run silences the per-file progress.
    TCliProgress progress(dryRun ? QVector<qint64>{} : PhotoSizes(*device, *db), options.Quiet || dryRun);
    const qint64 startNs = FileClockNs();
    QObject receiver;
    TPhotoCopyThread thread(&receiver);
    // Each file's line is written by the worker itself, as for the music.
    thread.HandOver = THandOverMode::Direct;
    // number is atomic because OnFile runs on the copying thread, while this thread reads the
    // count after wait.
    std::atomic<int> number{0};
    bool interrupted = false;
    // The pre-increment makes the first file show as 1/total.
    thread.OnFile = [&](const QString& name) { progress.Update(++number, total, name); };
    // Quitting the event loop makes exec return, so the code after it runs once the transfer is
    // done.
    thread.OnDone = [&] { QCoreApplication::quit(); };
    // The handler outlives this function; it reaches the transfer only while it runs.
    static std::function<void()> onInterrupt;
    // Sets interrupted, asks the thread to stop after its current file, and reports Cancelling on
    // a line of its own.
    onInterrupt = [&] {
        interrupted = true;
        thread.requestInterruption();
        progress.Status(QStringLiteral("Cancelling ..."));
    };
    // The installed lambda captures nothing and calls through the static onInterrupt. That
    // function is emptied after the transfer, so a later Ctrl+C reaches none of this function's
    // locals.
    InstallInterruptHandler([] {
        if (onInterrupt) onInterrupt();
    });
    thread.Resume(false);
    QCoreApplication::exec();
    // wait joins the worker before its counters, ErrorText and db->Log are read.
    thread.wait();
    onInterrupt = nullptr;
    progress.Finish();
    transferLog += db->Log;
    PhotoDb = nullptr;

    TRunSummary summary = PhotoSummary(*device, *db, number, total, interrupted, startNs, progress.Seconds());
    // The copied count from PhotoSummary is replaced by the thread's photo and camera counts.
    summary.Copied = thread.PhotoCount + thread.CameraCount;
    // Besides a stop, an error text or failed items, errors the copy only wrote to the log also
    // count: the log is searched for three markers.
    const bool failed = interrupted || !thread.ErrorText.isEmpty() || summary.Failed > 0 ||
                        db->Log.contains(QStringLiteral(": Error ")) ||
                        db->Log.contains(QStringLiteral("Cannot open ")) ||
                        db->Log.contains(QStringLiteral("Too many error"));
    if (options.Json) {
        QJsonObject json{
            {QStringLiteral("device"), DeviceJson(*device)},
            {QStringLiteral("target"), db->DestDir},
            {QStringLiteral("photos"), QJsonObject{{QStringLiteral("selected"), db->Photos.SelCount},
                                                   {QStringLiteral("copied"), thread.PhotoCount}}},
            {QStringLiteral("camera"),
             QJsonObject{{QStringLiteral("selected"), db->CamPhotos ? db->CamPhotos->SelCount : 0},
                         {QStringLiteral("copied"), thread.CameraCount}}},
            {QStringLiteral("cancelled"), interrupted},
            {QStringLiteral("error"), thread.ErrorText},
            {QStringLiteral("log"), transferLog}};
        if (dryRun) {
            // The planned names are sorted so the list has a stable order; with --json they go out
            // as an array, and the summary is left out in a dry run.
            QStringList planned = device->PlannedNames.keys();
            planned.sort();
            json.insert(QStringLiteral("dryRun"), true);
            json.insert(QStringLiteral("planned"), QJsonArray::fromStringList(planned));
        }
        PrintJson(json);
        if (!dryRun) Err(SummaryText(summary));
        return failed ? ExitItemsFailed : ExitOk;
    }
    if (dryRun) {
        QStringList planned = device->PlannedNames.keys();
        planned.sort();
        QString text;
        // Each line gives the map's value, then an arrow, then its key, in key order.
        for (const QString& p : planned)
            text += Printable(device->PlannedNames.value(p)) + QStringLiteral(" -> ") + Printable(p) +
                    QLatin1Char('\n');
        Out(text);
        if (options.Verbose) Out(LogText(transferLog) + QLatin1Char('\n'));
        Err(QStringLiteral("Dry run: %1 files would be written into %2; nothing was written.\n")
                .arg(planned.size())
                .arg(db->DestDir));
        return failed ? ExitItemsFailed : ExitOk;
    }
    // WrittenFiles gets the start time taken just before the thread was created.
    if (options.Verbose) Out(WrittenFiles(db->DestDir, startNs));
    if (!options.Quiet) Out(LogText(transferLog) + QLatin1Char('\n'));
    if (!thread.ErrorText.isEmpty())
        Err(QStringLiteral("The transfer ended early: ") + thread.ErrorText + QLatin1Char('\n'));
    Err(SummaryText(summary));
    return failed ? ExitItemsFailed : ExitOk;
}
