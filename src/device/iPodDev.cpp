/*
 * Keeps track of one iPod, reached either as a mounted disk whose root holds iPod_Control/iTunes/
 * or as a mobile device through the TIosHelper bridge, and reads its database files from whichever
 * is in use. Mount events from the watcher are turned into device-change messages for WndProc,
 * while bridge events arrive on the library's thread and are queued onto this object's thread.
 * Both paths update the shared Connected, IsMobile, CanEject and Root flags and report through
 * OnChange(connected, mobile). A disk session, once connected, takes precedence over mobile
 * events, and a mobile session makes WndProc ignore volume messages.
 */
#include "iPodDev.h"
#include "IosHelper.h"

#include "CopyAhead.h"
#include "FileCopy.h"
#include "Folders.h"
#include "MemoryStream.h"
#include "MountTable.h"
#include "MountWatcher.h"
#include "UDisksEject.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <cstring>

TIpodDevice::TIpodDevice(TChangeEvent onChange, QObject* owner, bool watchMounts)
    : QObject(owner), OnChange(std::move(onChange)) {
    // The bridge gets a 3 MB transfer buffer, and its device events are routed to
    // MobileDeviceChanged.
    FBridge = std::make_unique<TIosHelper>(3, [this](bool c) { MobileDeviceChanged(c); });
    // Registered before Start, so a device announced right after subscribing already reaches this
    // bridge.
    CurrentIosHelper = FBridge.get();
    if (!FBridge->LibraryLoaded) {
        AddLog(QStringLiteral("Cannot load the mobile device library (libimobiledevice), requires the "
                              "packages libimobiledevice6 and libplist3."));
        MobileUnavailable = true;
    }
    // When the library failed to load, no subscription is tried, so Subscribed stays false and the
    // next check logs as well.
    FBridge->Start(MobileUnavailable);
    if (!FBridge->Subscribed) {
        AddLog(QStringLiteral("Cannot access iPhone/iTouch/iPad."));
        MobileUnavailable = true;
    }
    // BufferSize is 0 only when both the requested buffer and the smaller fallback could not be
    // allocated.
    if (FBridge->BufferSize == 0)
        AddLog(QStringLiteral("Internal - out of Memory"));
    if (watchMounts) {
        FWatcher = std::make_unique<TMountWatcher>();
        connect(FWatcher.get(), &TMountWatcher::Arrived, this, [this](const QString& mountPoint) {
            // Mount events take the same message form as system device messages, so WndProc
            // handles both alike.
            WndProc({WM_DEVICECHANGE, DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, mountPoint});
        });
        connect(FWatcher.get(), &TMountWatcher::Removed, this, [this](const QString& mountPoint) {
            WndProc({WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, mountPoint});
        });
    }
}

TIpodDevice::~TIpodDevice() {
    // The watcher goes first so that no mount event reaches WndProc while the rest is torn down.
    FWatcher.reset();
    CloseThumbFile();
    // Only a disk can be ejected; a mobile session has nothing to eject.
    if (EjectOnClose && !IsMobile)
        Eject();
    if (!WorkFile.isEmpty()) {
        QFile::remove(WorkFile);
        // The "-wal" companion is SQLite's write-ahead log for WorkFile, removed along with it.
        QFile::remove(WorkFile + QStringLiteral("-wal"));
    }
    // Cleared only if it still points at this bridge, so a newer session's registration is left in
    // place.
    if (CurrentIosHelper == FBridge.get())
        CurrentIosHelper = nullptr;
    FBridge.reset();
}

void TIpodDevice::AddLog(const QString& text) {
    Log += QStringLiteral("\r\n");
    Log += text;
}

bool TIpodDevice::TestDrive(const QString& root) { return IsRemovableDrive(root) && TakeDrive(root); }

bool TIpodDevice::TakeDrive(const QString& root) {
    // A root counts as an iPod only if it holds the iTunes folder; Root is then kept exactly as
    // given.
    if (!QFileInfo(root + QStringLiteral("/iPod_Control/iTunes/")).isDir())
        return false;
    IsMobile = false;
    Root = root;
    return true;
}

bool TIpodDevice::ScanDrives() {
    // The roots listed are removable drives already: no need to ask the system again.
    for (const QString& root : RemovableDriveRoots()) {
        if (TakeDrive(root)) {
            Connected = true;
            CanEject = true;
            if (OnChange)
                OnChange(true, false);
            return true;
        }
    }
    return false;
}

qintptr TIpodDevice::WndProc(const TDeviceMessage& message) {
    // While a mobile device is in use, disk messages are ignored entirely.
    if (message.Msg != WM_DEVICECHANGE || (Connected && IsMobile))
        return 0;
    switch (message.Event) {
    case DBT_DEVICEARRIVAL:
        if (!Connected && message.DeviceType == DBT_DEVTYP_VOLUME && TestDrive(message.MountPoint)) {
            Connected = true;
            CanEject = true;
            if (OnChange)
                OnChange(true, false);
        }
        return 0;
    case DBT_DEVICEQUERYREMOVE:
        // Removal is refused while connected unless the session is set to eject on close.
        if (Connected)
            return EjectOnClose ? 0 : BROADCAST_QUERY_DENY;
        return 0;
    case DBT_DEVICEREMOVECOMPLETE:
        // Only the removal of the drive in use ends the session; other volumes leaving are
        // ignored.
        if (Connected && message.DeviceType == DBT_DEVTYP_VOLUME && !Root.isEmpty() &&
            QDir::cleanPath(message.MountPoint) == Root) {
            AddLog(QStringLiteral("[!]: Lost iPod, please connect iPod to try again"));
            Connected = false;
            CanEject = false;
            IsMobile = false;
            Root.clear();
            if (OnChange)
                OnChange(false, false);
        }
        return 0;
    default:
        return 0;
    }
}

void TIpodDevice::MobileDeviceChanged(bool connected) {
    // The bridge calls from its own thread; the flags and OnChange belong to ours.
    // A queued call keeps the events' order and is dropped if the session is gone.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, connected] { HandleMobileChange(connected); }, Qt::QueuedConnection);
        return;
    }
    HandleMobileChange(connected);
}

void TIpodDevice::HandleMobileChange(bool connected) {
    // A connected disk wins: mobile arrivals and departures do not disturb it.
    if (Connected && !IsMobile)
        return;
    Connected = connected;
    IsMobile = connected;
    // A mobile device cannot be ejected; on disconnect CanEject is left as it was.
    if (connected)
        CanEject = false;
    if (OnChange)
        OnChange(connected, true);
}

bool TIpodDevice::Eject() {
    if (IsMobile)
        return true;
    if (Root.isEmpty() || !IsRemovableDrive(Root)) {
        AddLog(QStringLiteral("Eject: no removable disk is connected."));
        return false;
    }
    TUDisksEject ejector(UDisksBus());
    if (ejector.Eject(Root))
        return true;
    AddLog(QStringLiteral("Eject: ") + ejector.Error);
    return false;
}

bool TIpodDevice::CheckDestFolder(QString& folder, qint64 bytesNeeded) {
    // The folder may not exist yet, so checks run on its nearest existing ancestor.
    const QString existing = NearestExistingAncestor(folder);
    if (Connected && !IsMobile && !Root.isEmpty() && !existing.isEmpty()) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        const QString root = QFileInfo(Root).canonicalFilePath();
        // Canonical paths keep symlinks from hiding the device; with Root "/media/ipod",
        // "/media/ipod/Music" is below it, but "/media/ipodx" is not, thanks to the '/' suffix.
        const bool below = canonical == root || canonical.startsWith(root + QLatin1Char('/'));
        // If Root is a mount point, any folder on the same file system also counts as the iPod.
        const bool rootIsMount = MountPointOf(Root) == Root;
        if (below || (rootIsMount && SameFileSystem(existing, Root))) {
            // On failure, folder is replaced by the message text for the caller to show.
            folder = Root + QStringLiteral(" is your iPod.\rYou cannot transfer the files from iPod to iPod. "
                                           "Please choose another folder in your computer.");
            return false;
        }
    }
    const qint64 free = FreeBytes(folder);
    // Free space equal to the need also fails, so some space always remains.
    if (free <= bytesNeeded) {
        const QString drive = existing.isEmpty() ? folder : MountPointOf(existing);
        folder = drive + QStringLiteral(" hasn't enough free disk space to save all the selected items.\r"
                                        "Please choose another place to try again.");
        return false;
    }
    if (DryRun) {
        // Nothing is created: the nearest existing folder must take the new ones.
        const QFileInfo info(existing);
        // A dry run creates nothing, so the nearest existing ancestor must be a writable folder.
        if (existing.isEmpty() || !info.isDir() || !info.isWritable()) {
            folder = QStringLiteral("Can not create the folder: ") + folder +
                     QStringLiteral("\rPlease choose another place.");
            return false;
        }
        if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        return true;
    }
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        folder = QStringLiteral("Can not create the folder: ") + folder + QStringLiteral("\rPlease choose another place.");
        return false;
    }
    // A folder nothing can be written into would fail every item, one by one.
    if (const int error = ProbeWritable(folder); error != 0) {
        folder = QStringLiteral("Can not write into the folder: ") + folder + QStringLiteral(" (") +
                 ErrorText(error) +
                 QStringLiteral(")\rPlease choose another place.");
        return false;
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return true;
}

QString TIpodDevice::ShellFolderPath(int csidl) {
    if (csidl == CSIDL_MYPICTURES)
        return UserPicturesFolder();
    if (csidl == CSIDL_MYMUSIC)
        return UserMusicFolder();
    return {};
}

QString TIpodDevice::SpecialFolder(bool pictures) {
    return ShellFolderPath(pictures ? CSIDL_MYPICTURES : CSIDL_MYMUSIC);
}

QString TIpodDevice::SizeText(qint64 bytes) {
    // Example: 1536 bytes give "1.50 KB"; exactly 1073741824 gives "1024.00 MB", because the MB
    // branch includes its upper bound.
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024, 'f', 2) + QStringLiteral(" KB");
    if (bytes <= 1073741824)
        return QString::number(double(bytes) / 1048576, 'f', 2) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1073741824, 'f', 2) + QStringLiteral(" GB");
}

bool TIpodDevice::ReadFileToStream(const QString& path, TMemoryStream& stream) {
    stream.Clear();
    if (IsMobile) {
        // The bridge is read through CurrentIosHelper and may be absent; its error text is read
        // through LastErrorText because the library's thread may write it.
        if (CurrentIosHelper && CurrentIosHelper->CopyToStream(path, stream)) {
            stream.Position = 0;
            return true;
        }
        AddLog(CurrentIosHelper ? CurrentIosHelper->LastErrorText() : QString());
        return false;
    }
    // The disk path is rebuilt from its parts, so a path from the device's databases cannot leave
    // Root.
    const QString local = Root + CleanDevicePath(path);
    if (!QFileInfo(local).isFile()) {
        AddLog(QStringLiteral("Not found: ") + path);
        return false;
    }
    if (!stream.LoadFromFile(local)) {
        stream.Clear();
        AddLog(QStringLiteral("iPod not found, connect iPod to try again."));
        return false;
    }
    stream.Position = 0;
    return true;
}

bool TIpodDevice::ReadMusicDatabase(TMemoryStream& stream, bool& compressed) {
    // compressed stays true only when iTunesCDB was read; a failed first attempt still leaves its
    // line in Log even if iTunesDB then loads.
    compressed = true;
    if (ReadFileToStream(Folders().MusicDatabase + QStringLiteral("iTunesCDB"), stream))
        return true;
    compressed = false;
    return ReadFileToStream(Folders().MusicDatabase + QStringLiteral("iTunesDB"), stream);
}

bool TIpodDevice::LoadPhotoDatabase(TMemoryStream& stream) {
    return ReadFileToStream(Folders().PhotoDatabase + QStringLiteral("Photo Database"), stream);
}
