/*
 * Presents a device file to TagLib as a read-only stream with its own position. Reads go through
 * TDeviceFilePieces in BlockSize-aligned blocks, kept in two cache slots that are refilled in
 * turn.
 */
#include "DeviceTagStream.h"

#include <QFile>

TDeviceTagStream::TDeviceTagStream(TDeviceFilePieces& file, const QString& name)
    : FFile(file), FName(QFile::encodeName(name)) {}

// The offset is rounded down to its block start; an offset of 2*BlockSize+5 uses the block at
// 2*BlockSize. On a miss, the slot used less recently is refilled. A failed or empty read marks
// that slot as empty and returns null.
const QByteArray* TDeviceTagStream::BlockAt(qint64 offset) {
    const qint64 start = offset - offset % BlockSize;
    for (int i = 0; i < 2; ++i)
        if (FBlockStart[i] == start) return &FBlocks[i];
    const int slot = FNextSlot;
    FNextSlot = 1 - FNextSlot;
    const qint64 count = qMin(BlockSize, FFile.Size() - start);
    FBlocks[slot].resize(qsizetype(count));
    if (count <= 0 || !FFile.ReadAt(start, FBlocks[slot].data(), count)) {
        FBlockStart[slot] = -1;
        return nullptr;
    }
    FBlockStart[slot] = start;
    return &FBlocks[slot];
}

// Stops at the first block that cannot be read, returning fewer bytes; the position advances only
// by the bytes returned.
TagLib::ByteVector TDeviceTagStream::readBlock(unsigned long length) {
    // Never more than the file holds, whatever a damaged header asks for.
    const qint64 wanted = qMin<qint64>(qint64(length), qMax<qint64>(0, FFile.Size() - FPosition));
    TagLib::ByteVector out;
    qint64 done = 0;
    while (done < wanted) {
        const qint64 at = FPosition + done;
        const QByteArray* block = BlockAt(at);
        if (!block) break;
        const qint64 inBlock = at % BlockSize;
        const qint64 n = qMin(wanted - done, qint64(block->size()) - inBlock);
        if (n <= 0) break;
        out.append(TagLib::ByteVector(block->constData() + inBlock, uint(n)));
        done += n;
    }
    FPosition += done;
    return out;
}

// A negative result is clamped to 0; a position past the end is kept, and reads from there return
// nothing.
void TDeviceTagStream::seek(long offset, Position p) {
    qint64 base = 0;
    if (p == Current)
        base = FPosition;
    else if (p == End)
        base = FFile.Size();
    FPosition = qMax<qint64>(0, base + offset);
}
