#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>

#include <string>

// Decodes a PNG file (loadPng) on a pooled thread, so the thread that asks never waits
// for it: a picture at the size limit takes seconds. Starts at once; finished() is emitted
// exactly once, later, from the asking thread's event loop. Destroyed before that, it
// emits nothing; the decoding then runs to its end on its own, touching nothing of it.
class PngDecoding : public QObject {
    Q_OBJECT

public:
    explicit PngDecoding(const std::string& path, QObject* parent = nullptr);

    // The picture, or the decoder's failure thrown again. Only once finished() has come.
    QImage result() const;

signals:
    void finished();

private:
    QFutureWatcher<QImage> m_watcher;
};
