#pragma once

#include <QString>

// Texts of the photo window that follow rules of their own.
namespace PhotoTexts {

// The status text: the tiles on the page, then the totals of photos and camera-roll
// files; the marked ones appear only when something is marked.
QString Counts(const QString& pagePrefix, int selPhotos, int selCamera, int photos, int cameraFiles);

// A check menu caption: prefix ("Select all in"), a blank and the tree node's caption in
// double quotes, cut to 16 characters and two dots when the quoted tail grows past 17.
QString MenuCaption(const QString& prefix, const QString& nodeCaption);

} // namespace PhotoTexts
