#include "fault_png.h"
#include "main_window.h"
#include "png_decoding.h"
#include "window_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QThreadPool>
#include <QtTest>

// The image step of a map query: the decoding that runs while the window goes on answering.

namespace {

constexpr int kQueryBoundMs = 20'000;

// One pixel wide and tall enough that decoding it takes a while (about a second).
std::string SlowPicture()
{
    constexpr uint32_t kHeight = 16'000'000;
    return FaultPng::Bomb(1, kHeight);
}

} // namespace

class TestMapImage : public QObject {
    Q_OBJECT

private slots:
    void windowAnswersWhilePictureDecodes();
    void closingDuringDecodingIsSafe();
};

// The query stays busy until the picture is in, while the window goes on handling input.
void TestMapImage::windowAnswersWhilePictureDecodes()
{
    WindowFixture fixture;
    fixture.serveMap();
    fixture.server.route("/image.png", ScriptedResponse::ok(SlowPicture(), "image/png"));
    fixture.form->Button1->click();
    QTRY_VERIFY_WITH_TIMEOUT(fixture.form->findChild<PngDecoding*>(), kQueryBoundMs);

    QVERIFY(fixture.form->QueryBusy);
    QVERIFY(QApplication::overrideCursor());
    // Another press is ignored; other handlers run.
    fixture.form->Button1->click();
    fixture.form->ButtonPSImport->click();
    fixture.form->ButtonPSExport->click();
    QVERIFY(fixture.form->Points.inUse(3));
    QVERIFY2(fixture.form->findChild<PngDecoding*>(), "decoded before the window was tried");
    QVERIFY(fixture.form->QueryBusy);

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
    fixture->server.route("/image.png", ScriptedResponse::ok(SlowPicture(), "image/png"));
    fixture->form->Button1->click();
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
