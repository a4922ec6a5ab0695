/*
 * Sets up the shared environment for the photo UI tests, then runs every gtest in one
 * QApplication.
 */
#include "SQLiteWrap.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // A private home: user folders and settings stay the test's own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(home.path() + QStringLiteral("/Pictures")));
    // Runs offscreen unless the caller has already chosen a Qt platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TSQLiteLibrary sqlite;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
