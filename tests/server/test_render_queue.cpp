#include "render_queue.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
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
        // The budget holds drawing back, not waiting: only what could never be drawn is refused.
        QTest::newRow("pixel budget")
            << 4 << 4 << 100 << 9 << QStringList{"a", "b", "c", "d"} << QList<int>{60, 50, 100, 101}
            << QList<bool>{true, true, true, false};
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
        queue.run(
            *first,
            [&] {
                started.set_value();
                go.wait();
                done.set_value();
            },
            [] {});
        started.get_future().wait();
        QCOMPARE(queue.current().running, size_t{1});
        QVERIFY(!queue.tryAdmit("b", 10)); // the one thread is busy and no one may wait
        release.set_value();
        done.get_future().wait();
        first.reset();
        std::unique_ptr<RenderQueue::Admission> next;
        QTRY_VERIFY(next || (next = queue.tryAdmit("b", 10)));
    }

    // With every place taken, a newcomer pushes out the newest picture of the client with the
    // most waiting, which is refused; then the turns go by client, not by arrival.
    void makesRoomFromTheClientWithTheMostWaiting()
    {
        RenderQueue queue({1, 3, 1000, 9, 100});
        std::mutex mutex;
        QStringList events;
        const auto note = [&](const QString& event) {
            const std::lock_guard lock(mutex);
            events << event;
        };
        std::promise<void> started, release;
        std::shared_future<void> go = release.get_future().share();
        std::vector<std::unique_ptr<RenderQueue::Admission>> held;
        const auto queueUp = [&](const QString& name, std::function<void()> draw = {}) {
            auto admission = queue.tryAdmit(name.left(1).toStdString(), 100);
            if (!admission)
                return false;
            queue.run(
                *admission,
                [=] {
                    if (draw)
                        draw();
                    note(name);
                },
                [=] { note("refused " + name); });
            held.push_back(std::move(admission));
            return true;
        };
        QVERIFY(queueUp("a0", [&] {
            started.set_value();
            go.wait();
        }));
        started.get_future().wait();
        for (const char* name : {"a1", "a2", "a3"})
            QVERIFY(queueUp(name));
        QVERIFY(queueUp("b1"));  // a3 goes
        QVERIFY(queueUp("c1"));  // a2 goes
        QVERIFY(!queueUp("b2")); // no one has more waiting than b
        QCOMPARE(queue.current().refused, uint64_t{3});
        release.set_value();
        const auto seen = [&] {
            const std::lock_guard lock(mutex);
            return events;
        };
        QTRY_COMPARE(seen().size(), 6);
        QCOMPARE(seen(), (QStringList{"a0", "refused a3", "refused a2", "a1", "b1", "c1"}));
    }

    // Pixels count from drawing until the answer is given back, so a picture that does
    // not fit beside those in flight waits for them rather than being refused; a small
    // one passes it within what the budget leaves beside it.
    void pixelBudgetHoldsDrawingBack()
    {
        RenderQueue queue({2, 2, 100, 9, 10});
        std::atomic<bool> secondStarted{false}, smallDrawn{false};
        auto first = queue.tryAdmit("a", 60);
        auto second = queue.tryAdmit("b", 50);
        auto small = queue.tryAdmit("c", 10);
        QVERIFY(first && second && small);
        std::promise<void> firstDrawn;
        queue.run(
            *first, [&] { firstDrawn.set_value(); }, [] {});
        firstDrawn.get_future().wait();
        queue.run(
            *second, [&] { secondStarted = true; }, [] {});
        queue.run(
            *small, [&] { smallDrawn = true; }, [] {});
        QTRY_VERIFY(smallDrawn);
        QVERIFY(!secondStarted);
        QCOMPARE(queue.current().pixels, int64_t{70});
        first.reset(); // the first answer sent
        QTRY_VERIFY(secondStarted);
    }

    // Qt keeps a fill painted on its own pool's threads in one piece, rather than spreading it
    // over threads that are busy with pictures of their own.
    void drawsOnQtsPoolAndFinishesBeforeItGoes()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        const int places = pool->maxThreadCount();
        bool ran = false, onPool = false;
        {
            RenderQueue queue({2, 0, 100, 2});
            QCOMPARE(pool->maxThreadCount(), places + 2);
            auto admission = queue.tryAdmit("a", 1);
            QVERIFY(admission);
            queue.run(
                *admission,
                [&] {
                    onPool = pool->contains(QThread::currentThread());
                    ran = true;
                },
                [] {});
        }
        QVERIFY(ran);
        QVERIFY(onPool);
        QCOMPARE(pool->maxThreadCount(), places);
    }
};

QTEST_GUILESS_MAIN(RenderQueueTest)
#include "test_render_queue.moc"
