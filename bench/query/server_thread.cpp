#include "server_thread.h"

#include <QMetaObject>

#include <exception>

ServerThread::ServerThread(const Script& script)
{
    thread_.start();
    anchor_ = new QObject;
    anchor_->moveToThread(&thread_);
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        anchor_,
        [this, &script, &failure] {
            try {
                server_ = std::make_unique<ScriptedHttpServer>();
            } catch (const std::exception&) {
                // Handed over to the caller's thread, where it can be reported.
                failure = std::current_exception();
                return;
            }
            port_ = server_->port();
            QObject::connect(server_.get(), &ScriptedHttpServer::requestReceived, server_.get(),
                             [this] {
                                 const auto now = Clock::now();
                                 const std::lock_guard lock(mutex_);
                                 arrivals_.push_back(now);
                             });
            if (script)
                script(*server_);
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        thread_.quit();
        thread_.wait();
        delete anchor_;
        std::rethrow_exception(failure);
    }
}

// The server's sockets belong to its thread and must die there.
ServerThread::~ServerThread()
{
    QMetaObject::invokeMethod(anchor_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete anchor_;
}

std::string ServerThread::base() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

void ServerThread::run(const Script& change)
{
    QMetaObject::invokeMethod(anchor_, [this, &change] { change(*server_); },
                              Qt::BlockingQueuedConnection);
}

std::vector<ServerThread::Clock::time_point> ServerThread::arrivals() const
{
    const std::lock_guard lock(mutex_);
    return arrivals_;
}

std::size_t ServerThread::arrivalCount() const
{
    const std::lock_guard lock(mutex_);
    return arrivals_.size();
}
