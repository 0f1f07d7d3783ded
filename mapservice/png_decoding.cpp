#include "png_decoding.h"

#include "png_loader.h"

#include <QException>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

PngDecoding::PngDecoding(const std::string& path, QObject* parent) : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<QImage>::finished, this, &PngDecoding::finished);
    watcher_.setFuture(QtConcurrent::run([path] { return LoadPng(path); }));
}

QImage PngDecoding::result() const
{
    try {
        return watcher_.result();
    } catch (const QUnhandledException& failure) {
        // What the decoder threw, wrapped on its way across the threads.
        std::rethrow_exception(failure.exception());
    }
}
