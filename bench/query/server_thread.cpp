#include "server_thread.h"

#include <QMetaObject>

#include <exception>

ServerThread::ServerThread(const Script& script)
{
    m_thread.start();
    m_anchor = new QObject;
    m_anchor->moveToThread(&m_thread);
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        m_anchor,
        [this, &script, &failure] {
            try {
                m_server = std::make_unique<ScriptedHttpServer>();
            } catch (const std::exception&) {
                // Handed over to the caller's thread, where it can be reported.
                failure = std::current_exception();
                return;
            }
            m_port = m_server->port();
            QObject::connect(m_server.get(), &ScriptedHttpServer::requestReceived, m_server.get(),
                             [this] {
                                 const auto now = Clock::now();
                                 const std::lock_guard lock(m_mutex);
                                 m_arrivals.push_back(now);
                             });
            if (script)
                script(*m_server);
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        m_thread.quit();
        m_thread.wait();
        delete m_anchor;
        std::rethrow_exception(failure);
    }
}

// The server's sockets belong to its thread and must die there.
ServerThread::~ServerThread()
{
    QMetaObject::invokeMethod(m_anchor, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_anchor;
}

std::string ServerThread::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void ServerThread::run(const Script& change)
{
    QMetaObject::invokeMethod(m_anchor, [this, &change] { change(*m_server); },
                              Qt::BlockingQueuedConnection);
}

std::vector<ServerThread::Clock::time_point> ServerThread::arrivals() const
{
    const std::lock_guard lock(m_mutex);
    return m_arrivals;
}

std::size_t ServerThread::arrivalCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_arrivals.size();
}
