/*
 * Tests Decode64, a decoder for a Base64-like text with its own alphabet: each character carries
 * six bits, and leftover bits that do not fill a byte are dropped. Decoding stops at the first
 * character outside the alphabet and returns the byte count, or Decode64Codec::overflow when the
 * output would not fit the given capacity. Both the QStringView and the char-pointer overloads are
 * checked against the same rows, and a round trip runs through the test-side encodeChunk.
 */
#include "protocol/Decode64.h"
#include "support/ChunkEncoder.h"

#include <QRandomGenerator>
#include <QtTest>

#include <vector>

namespace {
// Decodes into a fresh buffer of the given capacity and turns a negative result into the text
// "overflow", so rows can compare bytes directly.
QByteArray decoded(const QString& text, qsizetype capacity = 5120)
{
    std::vector<uchar> buffer(capacity);
    const qsizetype n = Decode64(QStringView(text), buffer.data(), capacity);
    if (n < 0)
        return QByteArrayLiteral("overflow");
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), int(n));
}
} // namespace

class TestDecode64 : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // 0=000000 1=000001 2=000010 3=000011
        QTest::newRow("digits are 0..9") << "0123" << QByteArray::fromHex("001083");
        // A=10, a=36: 001010 100100 -> one byte, four bits dropped
        QTest::newRow("A is 10, a is 36") << "Aa" << QByteArray::fromHex("2a");
        // +=62, /=63: 111110 111111
        QTest::newRow("+ is 62, / is 63") << "+/" << QByteArray::fromHex("fb");
        // Each z is 111101; four give 24 bits, exactly three bytes.
        QTest::newRow("z is 61") << "zzzz" << QByteArray::fromHex("f7df7d");
        // The alphabet differs from standard Base64, so a standard encoding decodes to other
        // bytes.
        QTest::newRow("standard Base64 reads differently") << "QUJD" << QByteArray::fromHex("69e4cd");
        // Six bits fill no byte, so nothing is written.
        QTest::newRow("one character is no byte") << "a" << QByteArray();
        QTest::newRow("three characters give two bytes") << "012" << QByteArray::fromHex("0010");
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("no fill character: = stops") << "0123==" << QByteArray::fromHex("001083");
        // AB gives 12 bits and one byte; CD after the line break is never read.
        QTest::newRow("stops at a line break") << "AB\r\nCD" << QByteArray::fromHex("28");
        // Eight characters give 48 bits and six bytes; the minus ends decoding, so 89 is lost.
        QTest::newRow("stops inside a group") << "01234567-89" << QByteArray::fromHex("001083105187");
        QTest::newRow("stops at a blank") << "0123 4567" << QByteArray::fromHex("001083");
        // Decoding stops at the accented letter after 0 and 1, whose 12 bits make the single byte
        // 00.
        QTest::newRow("Latin-1 letter is foreign") << QString::fromUtf8("01\xc3\xa9"
                                                                        "23")
                                                   << QByteArray::fromHex("00");
        // This text has no Latin-1 form, so decodes checks only the QStringView overload for it.
        QTest::newRow("character beyond 8 bits is foreign") << QString::fromUtf8("0123\xc4\xb0"
                                                                                 "0")
                                                            << QByteArray::fromHex("001083");
    }
    void decodes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(decoded(text), bytes);
        const QByteArray latin1 = text.toLatin1();
        // The Latin-1 round trip holds only if every character fits in 8 bits; only then does the
        // char overload see the same text.
        if (QString::fromLatin1(latin1) == text) {
            std::vector<uchar> buffer(5120);
            const qsizetype n = Decode64(latin1.constData(), latin1.size(), buffer.data(), 5120);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer.data()), int(n)), bytes);
        }
    }

    void roundTrip()
    {
        // A fixed seed keeps the random bytes the same on every run.
        QRandomGenerator random(7);
        // Lengths 1 to 7 cover every remainder of three bytes; 5120 equals decoded's default
        // capacity, so it fills the buffer exactly.
        for (int length : {1, 2, 3, 4, 5, 6, 7, 100, 1760, 5119, 5120}) {
            QByteArray bytes(length, Qt::Uninitialized);
            for (char& b : bytes)
                b = char(random.bounded(256));
            QCOMPARE(decoded(QString::fromLatin1(encodeChunk(bytes))), bytes);
        }
    }

    // 6827 characters make 5120 bytes; 6828 make 5121, which must not land past the buffer.
    void overflowIsRejectedWithoutWritingPastTheBuffer_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<qsizetype>("result");
        QTest::newRow("fills the buffer") << 6827 << qsizetype(5120);
        QTest::newRow("one byte too many") << 6828 << Decode64Codec::overflow;
        QTest::newRow("far too many") << 20000 << Decode64Codec::overflow;
        QTest::newRow("too many before a line break") << 7000 << Decode64Codec::overflow;
    }
    void overflowIsRejectedWithoutWritingPastTheBuffer()
    {
        QFETCH(int, characters);
        QFETCH(qsizetype, result);
        // The CRLF and zzzz after the run check that decoding stops at the break; for 6827
        // characters reading past it would exceed 5120.
        const QString text = QString(characters, u'z') + QStringLiteral("\r\nzzzz");
        // Sixteen bytes past the 5120 capacity are prefilled with 0xA5, and the loop checks that
        // each one is unchanged.
        std::vector<uchar> memory(5120 + 16, 0xA5);
        QCOMPARE(Decode64(QStringView(text), memory.data(), 5120), result);
        for (size_t i = 5120; i < memory.size(); ++i)
            QCOMPARE(memory[i], uchar(0xA5));
    }
};

QTEST_APPLESS_MAIN(TestDecode64)
#include "tst_decode64.moc"
