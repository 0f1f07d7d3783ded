#include "query_runner.h"

#include "main_window.h"
#include "map_overlay_widget.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

QueryRunner::QueryRunner(MainWindow& form) : m_form(form)
{
    m_form.installEventFilter(this);
    m_form.mapOverlay->installEventFilter(this);
}

QueryRunner::~QueryRunner()
{
    m_form.mapOverlay->removeEventFilter(this);
    m_form.removeEventFilter(this);
}

QueryRunner::Outcome QueryRunner::run(std::chrono::milliseconds limit)
{
    return run([this] { m_form.queryButton->click(); }, limit);
}

QueryRunner::Outcome QueryRunner::run(const std::function<void()>& action,
                                      std::chrono::milliseconds limit)
{
    QEventLoop loop;
    m_outcome = {};
    m_loop = &loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    watchdog.start(limit);
    action();
    // A query that failed at once has shown and answered its box inside the action, before
    // this loop could take the quit.
    m_outcome.started = m_form.isQueryRunning() || m_outcome.ended;
    if (m_form.isQueryRunning())
        loop.exec();
    m_loop = nullptr;
    return m_outcome;
}

bool QueryRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_loop)
        return false;
    // The repaint the query asked for comes after it cleared its busy mark.
    if (watched == static_cast<QObject*>(m_form.mapOverlay) && event->type() == QEvent::Paint && !m_form.isQueryRunning()) {
        m_outcome.ended = true;
        m_loop->quit();
    } else if (watched == &m_form && event->type() == QEvent::ChildPolished) {
        answerBox(static_cast<QChildEvent*>(event)->child());
    }
    return false;
}

// The box is polished just before its modal loop starts; the answer is queued into that loop.
void QueryRunner::answerBox(QObject* child)
{
    auto* box = qobject_cast<QMessageBox*>(child);
    if (!box)
        return;
    m_outcome.failedAt = std::chrono::steady_clock::now();
    m_outcome.error = box->text();
    QMetaObject::invokeMethod(
        box,
        [this, box] {
            box->button(QMessageBox::Ok)->click();
            m_outcome.ended = true;
            if (m_loop)
                m_loop->quit();
        },
        Qt::QueuedConnection);
}
