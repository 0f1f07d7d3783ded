#include "opened_points_file.h"
#include "points_file.h"
#include "points_file_commands.h"
#include "points_model.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

// Saving onto a file system with no room left: the save fails with the system's reason, the
// old file stays as it was and the points stay marked unsaved.
class TestFullDisk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void saveOntoAFullDiskKeepsTheOldFile_data();
    void saveOntoAFullDiskKeepsTheOldFile();
    void saveBackOntoAFullDiskKeepsTheOldFile_data();
    void saveBackOntoAFullDiskKeepsTheOldFile();

private:
    QDir m_disk;
};

void TestFullDisk::initTestCase()
{
    const QByteArray folder = qgetenv("FULL_DISK_DIR");
    if (folder.isEmpty())
        QSKIP("run through with_full_disk.sh, which mounts the small file system");
    m_disk = QDir(QString::fromLocal8Bit(folder));

    // The old files first, then everything else the file system holds, up to its last block.
    for (const char* name : {"trip.txt", "trip.gpx", "trip.geojson", "trip.csv"}) {
        PointsModel before;
        before.addNamedPoint(47.5, 19.5);
        PointTable table = before.table();
        savePointsFile(m_disk.filePath(QString::fromLatin1(name)), table);
    }
    QFile filler(m_disk.filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    const QByteArray byte(1, 'x');
    while (filler.write(byte) == 1) {
    }
    QVERIFY(filler.error() != QFileDevice::NoError);
}

void TestFullDisk::saveOntoAFullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"trip.txt", "trip.gpx", "trip.geojson", "trip.csv"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestFullDisk::saveOntoAFullDiskKeepsTheOldFile()
{
    QFETCH(QString, name);
    const QString path = m_disk.filePath(name);
    const QByteArray before = fileBytes(path);
    QVERIFY(!before.isEmpty());

    PointsModel points;
    QWidget window;
    auto* commands = new PointsFileCommands(points, &window);
    for (int i = 0; i < 20; ++i)
        points.addNamedPoint(47 + i * 0.01, 19 + i * 0.01);
    try {
        commands->saveTo(path);
        QFAIL("the save onto a full disk reported success");
    } catch (const PointsFileError& failure) {
        const QString message = QString::fromUtf8(failure.what());
        QVERIFY2(message.contains(QStringLiteral("No space left on device")), qPrintable(message));
        QVERIFY2(message.contains(path), qPrintable(message));
    }
    QCOMPARE(fileBytes(path), before);
    QVERIFY(points.modified());
    QCOMPARE(commands->fileName(), QString());
    // No half-written copy is left beside it.
    QCOMPARE(m_disk.entryList(QDir::Files).size(), 5);
}

void TestFullDisk::saveBackOntoAFullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"trip.gpx", "trip.geojson"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Written back, the file is copied with the changes: a copy that finds no room fails the
// same way, and the file stays as it was.
void TestFullDisk::saveBackOntoAFullDiskKeepsTheOldFile()
{
    QFETCH(QString, name);
    const QString path = m_disk.filePath(name);
    const QByteArray before = fileBytes(path);
    const PointList list = readPointsFile(path);
    OpenedPointsFile opened(path, list);
    PointTable table;
    addPointsRead(list, table);
    for (int i = 0; i < 19; ++i)
        QVERIFY(table.addPoint(QStringLiteral("added %1").arg(i), QString(), 47 + i * 0.01, 19));
    QVERIFY(opened.keeps(table));
    try {
        opened.saveBack(table);
        QFAIL("the save back onto a full disk reported success");
    } catch (const PointsFileError& failure) {
        const QString message = QString::fromUtf8(failure.what());
        QVERIFY2(message.contains(QStringLiteral("No space left on device")), qPrintable(message));
    }
    QCOMPARE(fileBytes(path), before);
    QVERIFY(opened.keeps(table));
    QCOMPARE(m_disk.entryList(QDir::Files).size(), 5);
}

QTEST_MAIN(TestFullDisk)
#include "test_full_disk.moc"
