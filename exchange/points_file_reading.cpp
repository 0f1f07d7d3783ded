#include "points_file_reading.h"

#include "points_file.h"

#include <QException>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

PointsFileReading::PointsFileReading(const QString& path, QObject* parent, PointPlaces wanted)
    : QObject(parent), m_path(path)
{
    connect(&m_watcher, &QFutureWatcherBase::progressValueChanged, this,
            &PointsFileReading::progressed);
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &PointsFileReading::finished);
    m_watcher.setFuture(QtConcurrent::run([path, wanted](QPromise<PointList>& promise) {
        promise.setProgressRange(0, kProgressEnd);
        promise.addResult(readPointsFile(
            path,
            [&promise](qint64 done, qint64 size) {
                promise.setProgressValue(static_cast<int>(done * kProgressEnd / size));
                return !promise.isCanceled();
            },
            wanted));
    }));
}

PointsFileReading::~PointsFileReading()
{
    m_watcher.cancel();
}

PointList PointsFileReading::result() const
{
    try {
        return m_watcher.result();
    } catch (const QUnhandledException& failure) {
        // What the reading threw, wrapped on its way across the threads.
        std::rethrow_exception(failure.exception());
    }
}
