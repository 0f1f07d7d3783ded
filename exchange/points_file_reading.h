#pragma once

#include "point_list.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

// Reads a points file (readPointsFile) on a pooled thread, so the thread that asks never
// waits for a file, however large or slow. Starts at once, reports how far it got, and
// emits finished() exactly once, later, from the asking thread's event loop. Destroyed
// before that, it emits nothing, and the reading stops after its current chunk.
class PointsFileReading : public QObject {
    Q_OBJECT

public:
    static constexpr int kProgressEnd = 1000;

    // Keeps the first points the table takes, or those at the wanted places (readPointsFile).
    explicit PointsFileReading(const QString& path, QObject* parent = nullptr,
                               PointPlaces wanted = std::nullopt);
    ~PointsFileReading() override;

    const QString& path() const { return m_path; }
    // The points read, or the reading's failure (PointsFileError) thrown again. Only once
    // finished() has come.
    PointList result() const;

signals:
    // How much of the file is read, 0 ... kProgressEnd.
    void progressed(int done);
    void finished();

private:
    QString m_path;
    QFutureWatcher<PointList> m_watcher;
};
