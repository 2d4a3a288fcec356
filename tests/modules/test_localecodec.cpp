// The locale's codec that keeps every byte: names decode as UTF-8 where they
// are, each other byte as a lone surrogate of its own, and encode back to
// the same bytes, whole or in pieces.

#include "localecodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QTextDecoder>
#include <QTextEncoder>

#include <memory>

namespace {

QString units(std::initializer_list<ushort> list)
{
    QString s;
    for (ushort u : list)
        s += QChar(u);
    return s;
}

} // namespace

class TestLocaleCodec : public QObject
{
    Q_OBJECT
private slots:
    void bytesRoundTrip_data();
    void bytesRoundTrip();
    void stringsThatAreNoBytes_data();
    void stringsThatAreNoBytes();
};

void TestLocaleCodec::bytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("/usr/lib/libQt5Core.so.5") << QString("/usr/lib/libQt5Core.so.5");
    QTest::newRow("two, three and four bytes")
        << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")
        << units({0x00e9, 0x20ac, 0xd83d, 0xde00});
    QTest::newRow("a byte alone") << QByteArray("a\377b") << units({'a', 0xdcff, 'b'});
    QTest::newRow("a continuation byte alone") << QByteArray("\x80") << units({0xdc80});
    QTest::newRow("an overlong slash") << QByteArray("\xc0\xaf") << units({0xdcc0, 0xdcaf});
    QTest::newRow("an encoded surrogate") << QByteArray("\xed\xa0\x80")
                                          << units({0xdced, 0xdca0, 0xdc80});
    QTest::newRow("the escape's own encoding") << QByteArray("\xed\xb3\xbf")
                                               << units({0xdced, 0xdcb3, 0xdcbf});
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80")
                                    << units({0xdcf4, 0xdc90, 0xdc80, 0xdc80});
    QTest::newRow("a sequence cut short") << QByteArray("\xe2\x82" "A") << units({0xdce2, 0xdc82, 'A'});
    QTest::newRow("a sequence cut at the end") << QByteArray("x\xf0\x9f\x98") << units({'x', 0xdcf0, 0xdc9f, 0xdc98});
    QTest::newRow("a byte order mark is kept") << QByteArray("\xef\xbb\xbfname") << units({0xfeff, 'n', 'a', 'm', 'e'});
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << units({'c', 'a', 'f', 0xdce9});
}

void TestLocaleCodec::bytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // As Qt converts names and arguments.
    QCOMPARE(QFile::decodeName(bytes), text);
    QCOMPARE(QFile::encodeName(text), bytes);
    QCOMPARE(QString::fromLocal8Bit(bytes), text);
    // In pieces, a byte at a time, as a stream reads (a line at a time: a
    // sequence open at the end waits for the next piece); the mark that
    // starts a stream is skipped there, as Qt's UTF-8 skips it.
    const QByteArray bom("\xef\xbb\xbf");
    const QString streamed = (bytes.startsWith(bom) ? text.mid(1) : text) + QLatin1Char('\n');
    const std::unique_ptr<QTextDecoder> decoder(QTextCodec::codecForLocale()->makeDecoder());
    QString pieces;
    for (char c : bytes + '\n')
        pieces += decoder->toUnicode(&c, 1);
    QCOMPARE(pieces, streamed);
    const std::unique_ptr<QTextEncoder> encoder(
        QTextCodec::codecForLocale()->makeEncoder(QTextCodec::IgnoreHeader));
    QByteArray encoded;
    for (QChar c : text)
        encoded += encoder->fromUnicode(&c, 1);
    QCOMPARE(encoded, bytes);
}

void TestLocaleCodec::stringsThatAreNoBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("an escape below 0x80 is no slash") << units({'a', 0xdc2f, 'b'}) << QByteArray("a?b");
    QTest::newRow("a high surrogate alone") << units({0xd800, 'x'}) << QByteArray("?x");
    QTest::newRow("a high surrogate at the end") << units({'x', 0xd800}) << QByteArray("x?");
    QTest::newRow("a low surrogate alone") << units({0xdc00}) << QByteArray("?");
    QTest::newRow("escapes that make a sequence") << units({0xdcc3, 0xdca9}) << QByteArray("\xc3\xa9");
}

void TestLocaleCodec::stringsThatAreNoBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(QFile::encodeName(text), bytes);
}

int main(int argc, char **argv)
{
    useLosslessLocaleCodec();
    QCoreApplication app(argc, argv);
    TestLocaleCodec test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_localecodec.moc"
