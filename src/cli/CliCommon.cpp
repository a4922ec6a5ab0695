#include "CliCommon.h"
#include <algorithm>

#include "IosHelper.h"
#include "iPodDev.h"
#include "itmobiledev.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <cstring>

std::unique_ptr<TIpodDevice> OpenDevice(const TCliOptions& options, QString& log) {
    if (!options.DeviceDir.isEmpty()) {
        // The folder named is the device wanted: another one found instead would be
        // copied without the user knowing.
        const QString dir = QDir(options.DeviceDir).absolutePath();
        if (!QFileInfo(dir).isDir()) {
            log = QStringLiteral("\r\nThe folder given with --device does not exist: ") + dir;
            return nullptr;
        }
        if (!QFileInfo(dir + QStringLiteral("/iPod_Control/iTunes")).isDir()) {
            log = QStringLiteral(
                      "\r\nThe folder given with --device holds no iPod (no iPod_Control/iTunes in it): ") +
                  dir;
            return nullptr;
        }
        // The folder counts as a removable drive, tested before all others.
        QByteArray roots = QFile::encodeName(dir);
        const QByteArray old = qgetenv("QUENLOR_DEVICE_ROOTS");
        if (!old.isEmpty()) roots += ':' + old;
        qputenv("QUENLOR_DEVICE_ROOTS", roots);
    }
    bool mobileArrived = false;
    auto device = std::make_unique<TIpodDevice>(
        [&mobileArrived](bool connected, bool mobileEvent) { mobileArrived = connected && mobileEvent; },
        nullptr, false);
    if (device->ScanDrives()) return device;
    if (options.DeviceDir.isEmpty() && !device->MobileUnavailable) {
        // A mobile device is announced by the device library a moment after the session
        // subscribed: give it a few seconds, with the event loop running.
        bool ok = false;
        const int waitMs = qEnvironmentVariableIntValue("QUENLOR_MOBILE_WAIT_MS", &ok);
        QElapsedTimer timer;
        timer.start();
        while (!mobileArrived && timer.elapsed() < (ok ? waitMs : 3000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        if (mobileArrived && device->IsMobile) {
            device->OnChange = nullptr;
            return device;
        }
    }
    log = device->Log;
    if (device->MobileUnavailable)
        log += QStringLiteral(
                   "\r\nMobile devices (iPhone, iPod touch, iPad) cannot be served: the mobile device "
                   "library is missing (%1). Install the packages libimobiledevice6 and usbmuxd.")
                   .arg(QString::fromStdString(MobileLib::LoadFailure()));
    else if (const QString error = CurrentIosHelper ? CurrentIosHelper->LastErrorText() : QString();
             !error.isEmpty()) {
        log += QStringLiteral("\r\nA mobile device was found but cannot be used: ") + error;
        if (error.contains(QLatin1String("pair"), Qt::CaseInsensitive))
            log +=
                QStringLiteral("\r\nThe device is not paired with this computer: unlock it, answer \"Trust\" "
                               "when it asks whether to trust this computer, then connect it again.");
    }
    return nullptr;
}

void Out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Err(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString Printable(const QString& text) {
    // Most texts have nothing to escape: hand them back shared, without a copy.
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u != 0x7F;
    });
    if (plain) return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != 0x7F) {
            out += c;
            continue;
        }
        switch (u) {
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
            break;
        }
    }
    return out;
}

QString LogText(const QString& log) {
    // CR LF separates the log's lines and a lone CR breaks a message's text; anything
    // else is the device's text and is shown escaped.
    QStringList lines = log.split(QStringLiteral("\r\n"));
    for (QString& line : lines) {
        QStringList parts = line.split(QLatin1Char('\r'));
        for (QString& part : parts)
            part = Printable(part);
        line = parts.join(QLatin1Char('\n'));
    }
    QString text = lines.join(QLatin1Char('\n'));
    if (text.startsWith(QLatin1Char('\n'))) text.remove(0, 1);
    return text;
}
