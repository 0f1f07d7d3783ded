#include "service_log.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

std::vector<ServedQuery> readServedQueries(const QString& logPath)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression line(
        QStringLiteral("^\\S+ \\S+ GET /(map|image\\.png)\\?\\S* 200 \\d+ B ([0-9.]+) ms$"));
    // Queries follow one another, but a request is logged once its answer has gone out, so
    // the image of one query may be logged after the page of the next.
    std::vector<double> pages;
    std::vector<double> images;
    while (!log.atEnd()) {
        const auto match = line.match(QString::fromLatin1(log.readLine()).trimmed());
        if (!match.hasMatch())
            continue;
        (match.captured(1) == QLatin1String("map") ? pages : images)
            .push_back(match.captured(2).toDouble());
    }
    std::vector<ServedQuery> served;
    for (std::size_t i = 0; i < std::min(pages.size(), images.size()); ++i)
        served.push_back({pages[i], images[i]});
    return served;
}
