#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

class TIpodDevice;

// A disk-mode device tree in a temporary folder that lasts the whole fuzz run, with one
// device session on it and an empty target folder for exports. Each input is written
// into the tree as a device file, and the target runs the program's own load entry.
class TFuzzDevice {
public:
    // The one device of the process; the application object is made on first use.
    static TFuzzDevice& Get();

    QString Root;
    QString Target;
    TIpodDevice* Session = nullptr;

    // Writes bytes at a path below the device root ("/" form), creating folders.
    void Write(const QString& relative, const QByteArray& bytes);
    void Write(const QString& relative, const uint8_t* data, size_t size);
    void Remove(const QString& relative);
    // Removes everything an export left in the target folder.
    void EmptyTarget();

private:
    TFuzzDevice();
    struct TState;
    std::shared_ptr<TState> FState;
};

// Exports at most this many photos per input: each decoder's work is the same for every
// photo, and the time limit stays about the reader rather than the picture count.
constexpr int FuzzExportLimit = 4;
