/*
 * Wraps a QSettings INI file whose keys all sit below one group, which the constructor enters once
 * so that callers pass bare names. Every read and write first checks Opened(); when the file
 * cannot be used, reads return nothing and writes are dropped. Changes reach disk through Flush or
 * the destructor.
 */
#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
const QString Group = QStringLiteral("Software/Quenlor");
}

TSettingsStore::TSettingsStore(const QString& fileName) {
    const QString file = fileName.isEmpty() ? DefaultFileName() : fileName;
    // Creating the folder stands for creating a missing key.
    QDir().mkpath(QFileInfo(file).absolutePath());
    FSettings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    // Every later name is relative to this group, so "Volume" is stored under
    // Software/Quenlor/Volume.
    FSettings->beginGroup(Group);
}

TSettingsStore::~TSettingsStore() {
    if (Opened()) FSettings->sync();
}

QString TSettingsStore::DefaultFileName() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quenlor/Quenlor.ini");
}

bool TSettingsStore::Opened() const {
    return FSettings->status() == QSettings::NoError;
}

bool TSettingsStore::Exists(const QString& name) const {
    return Opened() && FSettings->contains(name);
}

QString TSettingsStore::ReadString(const QString& name) const {
    if (!Exists(name)) return {};
    return FSettings->value(name).toString();
}

bool TSettingsStore::ReadInt(const QString& name, int& value) const {
    if (!Exists(name)) return false;
    // INI files give every value back as text; only a whole number counts.
    bool ok = false;
    // Surrounding blanks are ignored, so " 42 " gives 42. Text such as "4x" or "" gives false and
    // leaves value as it was.
    const int read = FSettings->value(name).toString().trimmed().toInt(&ok);
    if (ok) value = read;
    return ok;
}

void TSettingsStore::WriteString(const QString& name, const QString& value) {
    if (Opened()) FSettings->setValue(name, value);
}

void TSettingsStore::WriteInt(const QString& name, int value) {
    if (Opened()) FSettings->setValue(name, value);
}

void TSettingsStore::Flush() {
    if (Opened()) FSettings->sync();
}

// Codes up to 32 include the space: "\t a b \n" becomes "a b", and text made only of such
// characters becomes empty.
QString TrimControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}
