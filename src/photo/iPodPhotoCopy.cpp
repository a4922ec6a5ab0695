// Copying the selected photos: thumbnail export or copy by path.
#include "iPodPhoto.h"

#include "FileCopy.h"
#include "iPodDev.h"

#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <set>

// Leaves folder empty when no pictures folder is known; otherwise the result is that folder
// followed by "iPod Photos/".
void TIpodPhotoDb::DefaultDestDir(QString& folder) const {
    const QString pictures = TIpodDevice::SpecialFolder(true);
    folder = pictures.isEmpty() ? QString() : pictures + QStringLiteral("iPod Photos/");
}

// Estimates the bytes the copy needs. For example, with SelBytes 0, ImageSize 0 and 10 selected
// photos, the estimate is 10 × 819200 = 8192000, and 5 selected camera-roll files add 5 × 600000.
// DestDir changes only when CheckDestFolder accepts.
bool TIpodPhotoDb::CheckDestDir(QString& folderOrMessage) {
    qint64 needed = Photos.SelBytes;
    if (needed <= 0) {
        // The quint32 cast keeps the product non-negative. A 0 result falls back to 819200 bytes
        // per photo.
        needed = qint64(quint32(CopyInfo.ImageSize)) * Photos.SelCount;
        if (needed == 0) needed = qint64(Photos.SelCount) * 819200;
    }
    if (HasCamera) needed += qint64(CamPhotos->SelCount) * 600000;
    if (!Device->CheckDestFolder(folderOrMessage, needed)) return false;
    DestDir = folderOrMessage;
    return true;
}

int TIpodPhotoDb::CopySelected() {
    // ByName picks a copy by path from the device. Otherwise the copy uses the photo database's
    // own formats.
    return ThumbInfo.ByName ? CopyIosPhotos() : CopyPhotos();
}

int TIpodPhotoDb::CopyPhotos() {
    Cancelled = false;
    // When the database names full-size files by path, there is no thumbnail file to read.
    if (CopyByPath) return CopyByPaths(false);
    // Each format brings its decoder and open-failure text. Its read size is UyvyRawSize, -1 for
    // CopyInfo.ImageSize, or 0 for each JPEG photo's own Size.
    switch (CopyInfo.FormatId) {
    case FormatUyvy:
        return ExportThumbnails(&TIpodPhotoDb::DecodeUyvy, QStringLiteral("Cannot open uYUV DB: "),
                                UyvyRawSize);
    case FormatNanoRgb:
        BuildBmpHeader(false);
        return ExportThumbnails(&TIpodPhotoDb::DecodeNanoRgb, QStringLiteral("Cannot open nRGB DB: "), -1);
    case FormatYuv:
        return ExportThumbnails(&TIpodPhotoDb::DecodeYuv, QStringLiteral("Cannot open Yuv DB: "), -1);
    case FormatJpeg:
        return ExportThumbnails(&TIpodPhotoDb::DecodeJpeg, QStringLiteral("Cannot open Jpg DB: "), 0);
    default:
        BuildBmpHeader(false);
        return ExportThumbnails(&TIpodPhotoDb::DecodeRgb, QStringLiteral("Cannot open RGB DB: "), -1);
    }
}

// readSize: bytes read per photo; -1 for CopyInfo.ImageSize, 0 for each photo's own Size.
int TIpodPhotoDb::ExportThumbnails(TDecoder decoder, const QString& openFailText, qint64 readSize) {
    // Only DecodeRgb gets the BMP header placed ahead of the pixel bytes in Buffer.
    const bool withHeader = decoder == &TIpodPhotoDb::DecodeRgb;
    auto bytesFor = [&](const TPhotoItem& p) -> qint64 {
        // With readSize -1 and ImageSize 19200, every photo reads 19200 bytes.
        return readSize < 0 ? qint64(CopyInfo.ImageSize) : readSize == 0 ? qint64(p.Size) : readSize;
    };
    // Only the thumbnail files that photos name are opened, so a damaged file number
    // cannot make the loop try billions of files.
    std::set<int> fileNumbers;
    // The set holds each file number once and visits them in ascending order.
    for (int i = 0; i < Photos.Count(); ++i)
        if (Photos[i].FileIndex >= 1 && Photos[i].FileIndex <= CopyInfo.FileCount)
            fileNumbers.insert(Photos[i].FileIndex);
    int written = 0;
    for (const int n : fileNumbers) {
        // FormatId 1019 and file 2 give "F1019_2".
        const QString name =
            QStringLiteral("F") + QString::number(CopyInfo.FormatId) + QLatin1Char('_') + QString::number(n);
        // The open size covers every read of this pass (the camera roll's "Jpg" photos
        // carry their own sizes); reads beyond the sane limit are refused.
        qint64 openSize = qMax<qint64>(0, CopyInfo.ImageSize);
        // If ImageSize is 0 and the selected photos need 30000 and 45000 bytes, the file opens at
        // 45000. A photo above MaxPictureRead does not raise the size and later fails the count
        // check.
        for (int i = 0; i < Photos.Count(); ++i)
            if (Photos[i].Selected && Photos[i].FileIndex == n && bytesFor(Photos[i]) <= MaxPictureRead)
                openSize = qMax(openSize, bytesFor(Photos[i]));
        openSize = qMin(openSize, MaxPictureRead);
        // A file that cannot be opened skips all of its photos. The loop then goes on with the
        // next file.
        if (!Device->OpenThumbFile(name, int(openSize))) {
            AddLog(openFailText + QString::number(CopyInfo.FormatId) + QLatin1Char('_') + QString::number(n));
            AddLog(Device->Log);
            continue;
        }
        for (int i = 0; i < Photos.Count(); ++i) {
            const TPhotoItem& photo = Photos[i];
            if (photo.Selected && photo.FileIndex == n) {
                const QString fileName = QString::number(photo.ImageId) + QStringLiteral(".jpg");
                const QString outFile = DestDir + fileName;
                const bool there = QFileInfo::exists(outFile);
                // In a dry run nothing is read. Each output name is recorded once with its source
                // file and offset, and counted as written.
                if (!there && Device->DryRun) {
                    // A second photo of the same id finds the first one's file in a real run.
                    if (!Device->PlannedNames.contains(outFile)) {
                        Device->PlannedNames.insert(outFile, name + QStringLiteral(" at ") +
                                                                 QString::number(photo.Offset));
                        ++written;
                    }
                } else if (!there) {
                    const qint64 count = bytesFor(photo);
                    // The buffer is emptied before and after each read, so the decoder sees only
                    // this photo's bytes.
                    EmptyBuffer();
                    if (withHeader) Buffer.Write(BmpHeader, BmpHeaderSize);
                    if (count >= 0 && count <= openSize &&
                        Device->ReadThumb(int(count), Buffer, photo.Offset)) {
                        if ((this->*decoder)(outFile)) ++written;
                    }
                    EmptyBuffer();
                }
                // OnFile is called for every selected photo of this file, whether it was written,
                // already present or failed.
                if (OnFile) OnFile(fileName);
            }
            if (Cancelled) break;
        }
        // The file is closed even when cancelling, before the outer loop stops.
        Device->CloseThumbFile();
        if (Cancelled) break;
    }
    return written;
}

int TIpodPhotoDb::CopyIosPhotos() {
    Cancelled = false;
    return CopyByPaths(true);
}

int TIpodPhotoDb::CopyByPaths(bool ios) {
    Cancelled = false;
    int copied = 0;
    int errors = 0;
    for (int i = 0; i < Photos.Count() && !Cancelled; ++i) {
        const TPhotoItem& photo = Photos[i];
        if (!photo.Selected) continue;
        // iOS paths are used as given. Otherwise the path is placed under ":Photos:".
        const QString source = ios ? photo.Path : QStringLiteral(":Photos:") + photo.Path;
        // The name from the device never climbs out of the target folder.
        QString name = SafeFileName(photo.Path, ios ? QStringLiteral("/") : QStringLiteral(":\\/"));
        if (OnFile) OnFile(name.isEmpty() ? photo.Path : name);
        int code = CopyErrorInvalidParameter;
        if (!name.isEmpty()) {
            bool skipped = false;
            int n = 0;
            // A same-named file of equal, non-zero size counts as already copied. Otherwise a
            // counter is prefixed each turn: "IMG.JPG" becomes "1_IMG.JPG", then "2_1_IMG.JPG".
            while (QFileInfo::exists(DestDir + name)) {
                const qint64 local = TIpodDevice::LocalFileSize(DestDir + name);
                if (local > 0 && local == Device->DeviceFileSize(source)) {
                    skipped = true;
                    break;
                }
                name = QString::number(++n) + QLatin1Char('_') + name;
            }
            if (skipped) continue;
            code = Device->CopyFromDevice(source, DestDir + name);
            // Each copy is retried once after a two-second wait. An empty name never tries a copy
            // and ends as an error.
            if (code == CopyErrorInvalidParameter) {
                QThread::msleep(2000);
                code = Device->CopyFromDevice(source, DestDir + name);
            }
        }
        if (code == 0) {
            ++copied;
            continue;
        }
        // 2 is ENOENT on a disk-mode iPod and any failure on a mobile device: the device
        // is asked. A photo whose file is not there is lost alone and stops nothing.
        if (code == ENOENT && !name.isEmpty() && Device->MissingOnDevice(source)) {
            AddLog(photo.Path + QStringLiteral(": Error 2, not on the device"));
            continue;
        }
        // A full target ends the whole run, since every later file would fail the same way.
        if (IsTargetFullError(code)) {
            AddLog(QStringLiteral("[X] Copy stopped at: ") + photo.Path + QStringLiteral(": Error ") +
                   QString::number(code) + QStringLiteral(", ") + TargetFullText(code) + QLatin1Char('.'));
            break;
        }
        ++errors;
        AddLog(photo.Path + QStringLiteral(": Error ") + QString::number(code));
        // The 21st ordinary error aborts the run.
        if (errors > 20) {
            AddLog(QStringLiteral("Too many error, transfer abort."));
            break;
        }
    }
    // Files skipped as already present are not counted.
    return copied;
}
