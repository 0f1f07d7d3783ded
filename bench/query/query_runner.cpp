#include "query_runner.h"

#include "main_window.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

QueryRunner::QueryRunner(TForm1& form) : form_(form)
{
    form_.installEventFilter(this);
    form_.PaintBox1->installEventFilter(this);
}

QueryRunner::~QueryRunner()
{
    form_.PaintBox1->removeEventFilter(this);
    form_.removeEventFilter(this);
}

QueryRunner::Outcome QueryRunner::run(std::chrono::milliseconds limit)
{
    return run([this] { form_.Button1->click(); }, limit);
}

QueryRunner::Outcome QueryRunner::run(const std::function<void()>& action,
                                      std::chrono::milliseconds limit)
{
    QEventLoop loop;
    outcome_ = {};
    loop_ = &loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    watchdog.start(limit);
    action();
    // A query that failed at once has shown and answered its box inside the action, before
    // this loop could take the quit.
    outcome_.started = form_.QueryBusy || outcome_.ended;
    if (form_.QueryBusy)
        loop.exec();
    loop_ = nullptr;
    return outcome_;
}

bool QueryRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (!loop_)
        return false;
    // The repaint the query asked for comes after it cleared its busy mark.
    if (watched == form_.PaintBox1 && event->type() == QEvent::Paint && !form_.QueryBusy) {
        outcome_.ended = true;
        loop_->quit();
    } else if (watched == &form_ && event->type() == QEvent::ChildPolished) {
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
    outcome_.failedAt = std::chrono::steady_clock::now();
    outcome_.error = box->text();
    QMetaObject::invokeMethod(
        box,
        [this, box] {
            box->button(QMessageBox::Ok)->click();
            outcome_.ended = true;
            if (loop_)
                loop_->quit();
        },
        Qt::QueuedConnection);
}
