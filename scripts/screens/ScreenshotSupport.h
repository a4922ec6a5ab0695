#pragma once

// What both screenshot programs share: letting the windows settle, taking a window's
// picture with its rounded corners cut out, and saving it as a PNG in the output folder.
#include <QImage>
#include <QString>
#include <functional>

class QWidget;

void SetShotFolder(const QString& folder);
void Settle(int ms = 60);
bool WaitFor(const std::function<bool()>& done, int ms = 20000);
QImage Shot(QWidget* w, bool rounded = true);
void Save(const QImage& image, const char* name);
