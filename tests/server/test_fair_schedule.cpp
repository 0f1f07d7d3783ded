#include "fair_schedule.h"

#include <QTest>

using namespace mapserver;

// Steps: "a1:300" queues picture a1 of client a with 300 pixels, "-" takes the next
// picture, "-150" the next of at most 150 pixels, "!c" makes room for client c. What the steps
// gave: the pictures taken
// ("none" once when nothing waits), "out:a2" for a picture pushed out, "out:none".
class FairScheduleTest : public QObject {
    Q_OBJECT

private slots:
    void order_data()
    {
        QTest::addColumn<int>("quantum");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("gave");
        const QStringList popAll(12, "-");
        QTest::newRow("one client keeps its order")
            << 100 << QStringList{"a1:50", "a2:500", "a3:10", "-", "-", "-", "-"}
            << QStringList{"a1", "a2", "a3", "none"};
        QTest::newRow("clients take turns")
            << 100 << QStringList{"a1:100", "a2:100", "a3:100", "b1:100", "b2:100"} + popAll
            << QStringList{"a1", "b1", "a2", "b2", "a3", "none"};
        QTest::newRow("a small picture passes huge ones queued before it")
            << 100 << QStringList{"h1:1000", "h2:1000", "s1:100"} + popAll
            << QStringList{"s1", "h1", "h2", "none"};
        QTest::newRow("shares by pixels, not pictures")
            << 100
            << QStringList{"h1:300", "h2:300", "s1:100", "s2:100",
                           "s3:100", "s4:100", "s5:100", "s6:100"} +
                   popAll
            << QStringList{"s1", "s2", "h1", "s3", "s4", "s5", "h2", "s6", "none"};
        QTest::newRow("a turn draws while the credit lasts")
            << 250
            << QStringList{"a1:100", "a2:100", "a3:100", "b1:100", "b2:100", "b3:100"} + popAll
            << QStringList{"a1", "a2", "b1", "b2", "a3", "b3", "none"};
        QTest::newRow("rounds skipped keep the turns' order")
            << 1 << QStringList{"a1:1000", "b1:999", "c1:1000"} + popAll
            << QStringList{"b1", "a1", "c1", "none"};
        QTest::newRow("a newcomer takes its turn after those waiting")
            << 100 << QStringList{"a1:100", "a2:100", "-", "b1:100", "-", "-"}
            << QStringList{"a1", "b1", "a2"};
        QTest::newRow("credit goes when a client runs dry")
            << 100 << QStringList{"a1:50", "-", "a2:150", "b1:100", "-", "-"}
            << QStringList{"a1", "b1", "a2"};
        QTest::newRow("a bound passes over larger pictures, which keep their turns")
            << 100 << QStringList{"h1:1000", "s1:100", "s2:100", "-150", "-150", "-150", "-"}
            << QStringList{"s1", "s2", "none", "h1"};
        QTest::newRow("room from the client with the most waiting, its newest")
            << 100 << QStringList{"a1:10", "a2:10", "a3:10", "b1:10", "!c", "-", "-", "-", "-"}
            << QStringList{"out:a3", "a1", "a2", "b1", "none"};
        QTest::newRow("no room from a client with no more waiting than the asker")
            << 100 << QStringList{"a1:10", "b1:10", "!b", "!a"}
            << QStringList{"out:none", "out:none"};
        QTest::newRow("room for a client with fewer waiting")
            << 100 << QStringList{"a1:10", "a2:10", "b1:10", "!b", "!b"}
            << QStringList{"out:a2", "out:none"};
        QTest::newRow("among equals, room from the one with the most pixels")
            << 100 << QStringList{"a1:10", "b1:500", "c1:20", "!d", "!d"}
            << QStringList{"out:b1", "out:c1"};
        QTest::newRow("no room when nothing waits")
            << 100 << QStringList{"!a"} << QStringList{"out:none"};
        QTest::newRow("a client pushed out to nothing leaves the turns")
            << 100 << QStringList{"h1:1000", "s1:10", "!c", "-", "-"}
            << QStringList{"out:h1", "s1", "none"};
    }

    void order()
    {
        QFETCH(int, quantum);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, gave);
        FairSchedule schedule(quantum);
        QStringList names;
        const auto nameOf = [&](std::optional<uint64_t> id) {
            return id ? names.at(static_cast<qsizetype>(*id)) : QString("none");
        };
        QStringList results;
        size_t queued = 0;
        for (const QString& step : steps) {
            if (step.startsWith('-')) {
                const QString taken =
                    nameOf(step == "-" ? schedule.pop() : schedule.pop(step.mid(1).toLongLong()));
                queued -= taken != "none";
                if (taken != "none" || results.isEmpty() || results.back() != "none")
                    results << taken;
            } else if (step.startsWith('!')) {
                const QString out = nameOf(schedule.pushOutFor(step.mid(1).toStdString()));
                queued -= out != "none";
                results << "out:" + out;
            } else {
                const QString name = step.section(':', 0, 0);
                schedule.push(name.left(1).toStdString(), static_cast<uint64_t>(names.size()),
                              step.section(':', 1).toLongLong());
                names << name;
                ++queued;
            }
            QCOMPARE(schedule.waiting(), queued);
        }
        QCOMPARE(results, gave);
    }
};

QTEST_GUILESS_MAIN(FairScheduleTest)
#include "test_fair_schedule.moc"
