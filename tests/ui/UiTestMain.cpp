// The window tests' main: an application object for widgets (offscreen) and a private
// home, so the user's folders and settings stay ours.
#include "SQLiteWrap.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_MUSIC_DIR", QFile::encodeName(home.path() + QStringLiteral("/Music")));
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(home.path() + QStringLiteral("/Pictures")));
    QDir().mkpath(home.path() + QStringLiteral("/Music"));
    QDir().mkpath(home.path() + QStringLiteral("/Pictures"));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TSQLiteLibrary sqlite;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
