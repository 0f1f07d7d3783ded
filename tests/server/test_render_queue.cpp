/*
 * Checks how picture work is let in, run and finished. A caller asks tryAdmit with a client name
 * and a pixel count, receives an Admission or null, and passes the Admission to run with the work.
 * The limits are given in the order threads, waiting places, pixel budget and places per client.
 * An Admission holds its share from the moment it is granted, even if nothing has been run with
 * it.
 */
#include "render_queue.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <future>
#include <mutex>

using namespace mapserver;

class RenderQueueTest : public QObject {
    Q_OBJECT

private slots:
    void admitsWithinEveryLimit_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("perClient");
        QTest::addColumn<QStringList>("clients");
        QTest::addColumn<QList<int>>("pixels");
        QTest::addColumn<QList<bool>>("admitted");
        QTest::newRow("queue full") << 1 << 1 << 1000 << 9 << QStringList{"a", "b", "c"}
                                    << QList<int>{1, 1, 1} << QList<bool>{true, true, false};
        // 60 fits, 50 more would make 110 and is refused, and 40 then brings the sum to exactly
        // 100, which is allowed. A refused request therefore uses up none of the budget.
        QTest::newRow("pixel budget") << 4 << 4 << 100 << 9 << QStringList{"a", "b", "c"}
                                      << QList<int>{60, 50, 40} << QList<bool>{true, false, true};
        QTest::newRow("one client's share")
            << 4 << 4 << 1000 << 1 << QStringList{"a", "a", "b"} << QList<int>{1, 1, 1}
            << QList<bool>{true, false, true};
        QTest::newRow("too large alone")
            << 1 << 1 << 100 << 9 << QStringList{"a"} << QList<int>{101} << QList<bool>{false};
    }

    void admitsWithinEveryLimit()
    {
        QFETCH(int, threads);
        QFETCH(int, waiting);
        QFETCH(int, budget);
        QFETCH(int, perClient);
        QFETCH(QStringList, clients);
        QFETCH(QList<int>, pixels);
        QFETCH(QList<bool>, admitted);
        RenderQueue queue({static_cast<size_t>(threads), static_cast<size_t>(waiting), budget,
                           static_cast<size_t>(perClient)});
        // Keeps the granted places alive. If they were dropped at the end of each turn, the next
        // request would find the queue empty and no limit would be reached.
        std::vector<std::unique_ptr<RenderQueue::Admission>> held;
        for (qsizetype i = 0; i < clients.size(); ++i) {
            auto admission = queue.tryAdmit(clients[i].toStdString(), pixels[i]);
            QCOMPARE(admission != nullptr, admitted[i]);
            if (admission)
                held.push_back(std::move(admission));
        }
        QCOMPARE(queue.current().refused, static_cast<uint64_t>(admitted.count(false)));
        // Places given back unused free everything they held.
        held.clear();
        QCOMPARE(queue.current().pixels, int64_t{0});
        // Each Admission here is a temporary that dies with its check, so the requests no longer
        // compete with one another.
        for (qsizetype i = 0; i < clients.size(); ++i)
            if (admitted[i])
                QVERIFY(queue.tryAdmit(clients[i].toStdString(), pixels[i]));
    }

    void runsAdmittedWorkAndFreesItsPlace()
    {
        RenderQueue queue({1, 0, 100, 1});
        std::promise<void> started, release;
        std::shared_future<void> go = release.get_future().share();
        auto first = queue.tryAdmit("a", 10);
        QVERIFY(first);
        std::promise<void> done;
        queue.run(*first, [&] {
            started.set_value();
            go.wait();
            done.set_value();
        });
        // Waits until the work is on its thread; otherwise the count of running work below could
        // still be 0.
        started.get_future().wait();
        QCOMPARE(queue.current().running, size_t{1});
        QVERIFY(!queue.tryAdmit("b", 10)); // the one thread is busy and no one may wait
        release.set_value();
        done.get_future().wait();
        first.reset();
        std::unique_ptr<RenderQueue::Admission> next;
        // The work sets done before it returns, so its thread may count as busy a little longer,
        // hence the retries. The macro evaluates its condition again after success; without "next
        // ||" a second request would be refused while the first is held.
        QTRY_VERIFY(next || (next = queue.tryAdmit("b", 10)));
    }

    // Qt keeps a fill painted on its own pool's threads in one piece, rather than spreading it
    // over threads that are busy with pictures of their own.
    void drawsOnQtsPoolAndFinishesBeforeItGoes()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        // Read before the queue exists, because building the queue raises this process-wide number
        // by its two threads.
        const int places = pool->maxThreadCount();
        bool ran = false, onPool = false;
        {
            RenderQueue queue({2, 0, 100, 2});
            QCOMPARE(pool->maxThreadCount(), places + 2);
            // Declared after the queue, so it is destroyed first, while the queue still exists.
            auto admission = queue.tryAdmit("a", 1);
            QVERIFY(admission);
            queue.run(*admission, [&] {
                onPool = pool->contains(QThread::currentThread());
                ran = true;
            });
        }
        // Both flags are plain variables written on another thread. Reading them here is sound
        // only because the queue's destructor has to wait for the work.
        QVERIFY(ran);
        QVERIFY(onPool);
        QCOMPARE(pool->maxThreadCount(), places);
    }
};

QTEST_GUILESS_MAIN(RenderQueueTest)
#include "test_render_queue.moc"
