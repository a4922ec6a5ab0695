#pragma once

#include "CliCommon.h"

class TIpodMusicDb;
class TIpodDevice;

// quenlor-cli list: the device's categories, playlists and tracks.
int RunList(const QStringList& args);

// Loads the music database of a found device; false (with a message that names
// --rescue) when it cannot be read. rescue: read the music files themselves instead.
bool LoadMusic(TIpodMusicDb& db, QString& error, bool rescue = false);

// The line a failed load ends with.
extern const char* const RescueHint;

// The name of the device: its master playlist's name.
QString DeviceName(const TIpodMusicDb& db);
