/*
 * Checks that width() of the small and the city style equals the advance given by the style's own
 * font metrics, on the first call and on a repeated one.
 */
#include "text_styles.h"

#include <QTest>

class TextStylesTest : public QObject {
    Q_OBJECT

private slots:
    void widthIsTheShapedAdvance_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("ascii") << QByteArray("Budapest");
        QTest::newRow("accents") << QByteArray("Mez\xC5\x91k\xC3\xB6vesd");
        QTest::newRow("kerned pair") << QByteArray("AVA");
        QTest::newRow("empty") << QByteArray();
    }

    // Asked again, the remembered width is still the one the font gives.
    void widthIsTheShapedAdvance()
    {
        QFETCH(QByteArray, utf8);
        const std::string text = utf8.toStdString();
        for (const TextStyle* style : {&textStyles().small, &textStyles().city}) {
            const double shaped = style->metrics.horizontalAdvance(QString::fromUtf8(utf8));
            QCOMPARE(style->width(text), shaped);
            QCOMPARE(style->width(text), shaped);
        }
        // Empty text is 0 wide in both styles, so the strict comparison can hold only where there
        // is something to draw.
        if (!utf8.isEmpty())
            QVERIFY(textStyles().city.width(text) > textStyles().small.width(text));
    }
};

QTEST_MAIN(TextStylesTest)
#include "test_text_styles.moc"
