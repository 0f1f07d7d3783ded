/*
 * Runs loadPng through QtConcurrent and passes the watcher's finish on as its own signal.
 */
#include "png_decoding.h"

#include "png_loader.h"

#include <QException>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

PngDecoding::PngDecoding(const std::string& path, QObject* parent) : QObject(parent)
{
    // Connected before setFuture, so even a decoding that ends at once is reported.
    connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, &PngDecoding::finished);
    m_watcher.setFuture(QtConcurrent::run([path] { return loadPng(path); }));
}

QImage PngDecoding::result() const
{
    try {
        return m_watcher.result();
    } catch (const QUnhandledException& failure) {
        // What the decoder threw, wrapped on its way across the threads.
        std::rethrow_exception(failure.exception());
    }
}
