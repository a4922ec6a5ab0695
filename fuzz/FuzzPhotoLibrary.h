#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Photo libraries of every export format (RGB, big-endian RGB, UYVY, YUV, JPEG, copy by
// path) written below root by the fixture writers: their thumbnail files stay in
// root/Photos/Thumbs, and the database of each is returned.
QVector<QByteArray> WriteFuzzPhotoLibraries(const QString& root);
