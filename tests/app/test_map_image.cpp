#include "fault_png.h"
#include "main_window.h"
#include "permission_checks.h"
#include "png_decoding.h"
#include "test_files.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>

// The image step of a map query: what may be at "map.png" when the image is fetched, and
// the decoding that runs while the window goes on answering.

namespace {

constexpr char kMapFile[] = "map.png";
constexpr char kInsideTarget[] = "inside.txt";
constexpr char kTargetText[] = "a file the client must not write";
constexpr char kNotFoundBody[] = "<html>no such image</html>";
constexpr int kQueryBoundMs = 20'000;

// What is at "map.png" before the query.
enum class AtName {
    RegularFile,
    LinkInside,
    LinkOutside,
    DanglingLink,
    Pipe,
    Directory,
    ReadOnlyFile,
};

// How the service answers the image request.
enum class ImageAnswer {
    Png,
    NotFound,
    // The service goes away after the page: the image request finds nobody listening.
    Refused,
};

// One pixel wide and tall enough that decoding it takes a while (about a second).
std::string slowPicture()
{
    constexpr uint32_t kHeight = 16'000'000;
    return FaultPng::bomb(1, kHeight);
}

} // namespace

Q_DECLARE_METATYPE(AtName)
Q_DECLARE_METATYPE(ImageAnswer)

class TestMapImage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void whatIsAtTheName_data();
    void whatIsAtTheName();
    void windowAnswersWhilePictureDecodes();
    void closingDuringDecodingIsSafe();

private:
    QTemporaryDir m_outside;
};

void TestMapImage::init()
{
    QVERIFY(m_outside.isValid());
    cleanup();
}

void TestMapImage::cleanup()
{
    // Whatever the case left at the name, the link targets included.
    const QFileInfo atName(kMapFile);
    if (atName.isDir() && !atName.isSymLink())
        QDir(kMapFile).removeRecursively();
    else
        QFile::remove(kMapFile);
    QFile::remove(kInsideTarget);
    QFile::remove(m_outside.filePath("target.txt"));
    QFile::remove(m_outside.filePath("absent.txt"));
}

void TestMapImage::whatIsAtTheName_data()
{
    QTest::addColumn<AtName>("atName");
    QTest::addColumn<ImageAnswer>("answer");
    // Empty: the query succeeds.
    QTest::addColumn<QString>("message");

    const struct {
        const char* name;
        AtName kind;
        QString message;
    } kinds[] = {
        {"regular file", AtName::RegularFile, {}},
        {"link to a file in the folder", AtName::LinkInside,
         "Cannot create file map.png: it is a symbolic link."},
        {"link to a file outside the folder", AtName::LinkOutside,
         "Cannot create file map.png: it is a symbolic link."},
        {"dangling link", AtName::DanglingLink,
         "Cannot create file map.png: it is a symbolic link."},
        {"named pipe", AtName::Pipe, "Cannot create file map.png: it is not a regular file."},
        {"directory", AtName::Directory, "Cannot create file map.png: it is a directory."},
        {"read-only file", AtName::ReadOnlyFile, "Cannot create file map.png."},
    };
    const struct {
        const char* name;
        ImageAnswer answer;
        QString regularFileMessage;
    } answers[] = {
        {"200 PNG", ImageAnswer::Png, {}},
        {"404 with a body", ImageAnswer::NotFound, "404 Not Found."},
        {"refused connection", ImageAnswer::Refused,
         "Could not connect to 127.0.0.1 port {port}: Connection refused (error 111)"},
    };
    for (const auto& kind : kinds)
        for (const auto& answer : answers)
            QTest::addRow("%s, %s", kind.name, answer.name)
                << kind.kind << answer.answer
                << (kind.kind == AtName::RegularFile ? answer.regularFileMessage : kind.message);
}

// The file is made ready before the image request goes out: nothing at the name is
// followed or waited for, no byte goes through a link, and one message says why.
void TestMapImage::whatIsAtTheName()
{
    QFETCH(AtName, atName);
    QFETCH(ImageAnswer, answer);
    QFETCH(QString, message);

    const QString outsideTarget = m_outside.filePath("target.txt");
    const QString absentTarget = m_outside.filePath("absent.txt");
    QVERIFY(writeFile(kInsideTarget, kTargetText));
    QVERIFY(writeFile(outsideTarget, kTargetText));
    const QByteArray previous = "an earlier picture";
    switch (atName) {
    case AtName::RegularFile:
        QVERIFY(writeFile(kMapFile, previous));
        break;
    case AtName::LinkInside:
        QVERIFY(QFile::link(kInsideTarget, kMapFile));
        break;
    case AtName::LinkOutside:
        QVERIFY(QFile::link(outsideTarget, kMapFile));
        break;
    case AtName::DanglingLink:
        QVERIFY(QFile::link(absentTarget, kMapFile));
        break;
    case AtName::Pipe:
        QCOMPARE(::mkfifo(kMapFile, 0600), 0);
        break;
    case AtName::Directory:
        QVERIFY(QDir().mkdir(kMapFile));
        break;
    case AtName::ReadOnlyFile:
        QVERIFY(writeFile(kMapFile, previous));
        QVERIFY(QFile::setPermissions(kMapFile, QFile::ReadOwner));
        break;
    }
    const PermissionChecksEnforced permissionChecks;
    if (atName == AtName::ReadOnlyFile && QFile(kMapFile).open(QIODevice::Append))
        QSKIP("file permissions cannot be enforced on this thread");

    WindowFixture fixture;
    fixture.serveMap();
    const std::string png = pngBytes(400, 300, qRgb(40, 120, 200));
    switch (answer) {
    case ImageAnswer::Png:
        break;
    case ImageAnswer::NotFound:
        fixture.server.route("/image.png", ScriptedResponse::send(
                                               httpResponseBytes("404 Not Found", kNotFoundBody)));
        break;
    case ImageAnswer::Refused:
        connect(&fixture.server, &ScriptedHttpServer::requestReceived, &fixture.server,
                [&fixture](int index) {
                    if (fixture.server.requests()[std::size_t(index)].path() == "/map")
                        fixture.server.stopListening();
                });
        break;
    }

    fixture.form->queryButton->click();
    QVERIFY2(fixture.waitIdle(kQueryBoundMs), "the query did not end");
    QTest::qWait(50);

    const bool fails = !message.isEmpty();
    QCOMPARE(fixture.watcher.boxes.size(), std::size_t(fails ? 1 : 0));
    if (fails)
        QCOMPARE(fixture.watcher.boxes.front().text,
                 QString(message).replace("{port}", QString::number(fixture.server.port())));
    const bool imageRequested = atName == AtName::RegularFile && answer != ImageAnswer::Refused;
    QCOMPARE(fixture.server.requests().size(), std::size_t(imageRequested ? 3 : 2));

    // Nothing was written through a link, and what was at the name is still there.
    QCOMPARE(fileBytes(kInsideTarget), QByteArray(kTargetText));
    QCOMPARE(fileBytes(outsideTarget), QByteArray(kTargetText));
    QVERIFY(!QFileInfo::exists(absentTarget));
    const QFileInfo info(kMapFile);
    switch (atName) {
    case AtName::RegularFile: {
        const QByteArray expected = answer == ImageAnswer::Png ? QByteArray::fromStdString(png)
                                    : answer == ImageAnswer::NotFound ? QByteArray(kNotFoundBody)
                                                                      : QByteArray();
        QCOMPARE(fileBytes(kMapFile), expected);
        break;
    }
    case AtName::LinkInside:
    case AtName::LinkOutside:
    case AtName::DanglingLink:
        QVERIFY(info.isSymLink());
        break;
    case AtName::Pipe: {
        struct stat status {};
        QCOMPARE(::lstat(kMapFile, &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));
        break;
    }
    case AtName::Directory:
        QVERIFY(info.isDir());
        break;
    case AtName::ReadOnlyFile:
        QCOMPARE(fileBytes(kMapFile), previous);
        break;
    }
    QVERIFY(!fixture.form->isQueryRunning());
    QVERIFY(!QApplication::overrideCursor());
}

// The query stays busy until the picture is in, while the window goes on handling input.
void TestMapImage::windowAnswersWhilePictureDecodes()
{
    WindowFixture fixture;
    fixture.serveMap();
    fixture.server.route("/image.png", ScriptedResponse::ok(slowPicture(), "image/png"));
    fixture.form->queryButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.form->findChild<PngDecoding*>(), kQueryBoundMs);

    QVERIFY(fixture.form->isQueryRunning());
    QVERIFY(QApplication::overrideCursor());
    // Another press is ignored; other handlers run.
    fixture.form->queryButton->click();
    fixture.form->importButton->click();
    fixture.form->exportButton->click();
    QVERIFY(fixture.form->points().inUse(3));
    QVERIFY2(fixture.form->findChild<PngDecoding*>(), "decoded before the window was tried");
    QVERIFY(fixture.form->isQueryRunning());

    QVERIFY(fixture.waitIdle(kQueryBoundMs));
    QVERIFY(fixture.watcher.boxes.empty());
    QCOMPARE(fixture.form->picture().size(), QSize(1, 16'000'000));
    QCOMPARE(fixture.server.requests().size(), std::size_t(3));
    QVERIFY(!QApplication::overrideCursor());
}

void TestMapImage::closingDuringDecodingIsSafe()
{
    auto fixture = std::make_unique<WindowFixture>();
    fixture->serveMap();
    fixture->server.route("/image.png", ScriptedResponse::ok(slowPicture(), "image/png"));
    fixture->form->queryButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->form->findChild<PngDecoding*>(), kQueryBoundMs);

    fixture->form.reset();
    // The decoding runs to its end with nobody to tell.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    QVERIFY(fixture->watcher.boxes.empty());
    // The window went mid-query, so its wait cursor is still set.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

QTEST_MAIN(TestMapImage)
#include "test_map_image.moc"
