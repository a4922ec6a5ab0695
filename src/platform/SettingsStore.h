#pragma once

#include <QString>
#include <memory>

class QSettings;

// The user's stored settings: an INI file in the XDG config folder with one group,
// "Software/Quenlor". Strings are stored as strings and whole numbers as integers.
// Used on the UI thread only, while a window is created and while it closes.
class TSettingsStore {
public:
    // fileName: another INI file to use (empty: the user's own file).
    explicit TSettingsStore(const QString& fileName = {});
    ~TSettingsStore();
    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    // Whether the store can be read and written; when not, reads find nothing and
    // writes are dropped.
    bool Opened() const;
    bool Exists(const QString& name) const;
    // The stored text, or empty when the value is absent.
    QString ReadString(const QString& name) const;
    // False when the value is absent or does not hold a whole number.
    bool ReadInt(const QString& name, int& value) const;
    void WriteString(const QString& name, const QString& value);
    void WriteInt(const QString& name, int value);
    // Writes everything out now (also done when the store goes away).
    void Flush();

    // The path of the user's settings file.
    static QString DefaultFileName();

private:
    std::unique_ptr<QSettings> FSettings;
};

// text without its leading and trailing characters of codes 0 to 32.
QString TrimControls(const QString& text);
