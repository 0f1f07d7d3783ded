#pragma once

#include <QByteArray>
#include <QString>

// The text of a file that must be UTF-8, a leading byte order mark dropped;
// PointsFormatError naming the first line that is not UTF-8. Lines end at CR LF, LF or CR.
QString decodeUtf8Text(const QByteArray& bytes);
