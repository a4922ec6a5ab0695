#pragma once

#include "DeviceMusicFiles.h"

#include <QByteArray>
#include <taglib/tiostream.h>

// A device file as TagLib's read-only stream. TagLib reads small pieces (atom headers,
// frame headers, the last 128 bytes), so the stream reads whole blocks and keeps the
// two last ones: a file's tags cost a handful of round trips to the device.
class TDeviceTagStream : public TagLib::IOStream {
public:
    TDeviceTagStream(TDeviceFilePieces& file, const QString& name);

    TagLib::FileName name() const override { return FName.constData(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return FFile.IsOpen(); }
    void seek(long offset, Position p = Beginning) override;
    void clear() override {}
    long tell() const override { return long(FPosition); }
    long length() override { return long(FFile.Size()); }
    void truncate(long) override {}

private:
    static constexpr qint64 BlockSize = 64 * 1024;
    // The cached block holding offset, read when needed; null when it cannot be read.
    const QByteArray* BlockAt(qint64 offset);

    TDeviceFilePieces& FFile;
    QByteArray FName;
    qint64 FPosition = 0;
    qint64 FBlockStart[2] = {-1, -1};
    QByteArray FBlocks[2];
    int FNextSlot = 0;
};
