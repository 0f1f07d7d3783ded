#pragma once

#include <QByteArray>
#include <QString>

// The whole file; when it cannot be read, a text naming it that no expected content equals,
// so a comparison fails with the reason in view.
QByteArray fileBytes(const QString& path);

// Writes the whole file, replacing what was there; false when any of it could not be written.
bool writeFile(const QString& path, const QByteArray& bytes);
