// What a deployment recorded as placed, read back: which files of a run
// from the deployed folder stand for their recorded sources, and which
// recorded places a list may name at all.

#include "placedfile.h"
#include "planlist.h"
#include "previousdeployment.h"

#include <QtTest>

namespace {

// Truncate lets a second call on the same path replace the content, which the tests use to change
// a file after it was recorded. A folder that could not be made shows up as a failed open, hence
// false.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace

// Each test function builds its own temporary folder for each data row, so no row sees files or
// records left by another.
class TestPlacedFiles : public QObject
{
    Q_OBJECT
private slots:
    void sourcesOfPlacedFiles_data();
    void sourcesOfPlacedFiles();
    void placesBelowTheRootOnly_data();
    void placesBelowTheRootOnly();
    void untouchedSincePlaced_data();
    void untouchedSincePlaced();
};

void TestPlacedFiles::sourcesOfPlacedFiles_data()
{
    QTest::addColumn<QString>("loaded");  // below the test's folder
    QTest::addColumn<QString>("change");  // what happened after the deployment
    QTest::addColumn<bool>("takenFor");   // taken for its recorded source
    QTest::newRow("placed, unchanged") << "deploy/platforms/libqxcb.so" << "" << true;
    // The edit lengthens the file from 20 to 28 bytes, so its size differs from the recorded one
    // however coarse the file times are.
    QTest::newRow("placed, changed since") << "deploy/platforms/libqxcb.so" << "there" << false;
    // The placed file itself is intact here, but the recorded source it would stand for no longer
    // exists.
    QTest::newRow("placed, its source gone") << "deploy/platforms/libqxcb.so" << "source" << false;
    QTest::newRow("in the folder, not placed") << "deploy/libmine.so" << "" << false;
    QTest::newRow("outside the folder") << "qt/plugins/platforms/libqxcb.so" << "" << false;
    // deploy2 begins with the root's own name: a prefix comparison that left out the separator
    // would count this file as inside.
    QTest::newRow("beside it, a name that starts alike") << "deploy2/platforms/libqxcb.so" << ""
                                                          << false;
}

void TestPlacedFiles::sourcesOfPlacedFiles()
{
    QFETCH(QString, loaded);
    QFETCH(QString, change);
    QFETCH(bool, takenFor);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + "/deploy";
    const QString source = dir.path() + "/qt/plugins/platforms/libqxcb.so";
    QVERIFY(writeFile(source, "the plugin"));
    QVERIFY(writeFile(root + "/platforms/libqxcb.so", "the plugin, fixed up"));
    QVERIFY(writeFile(root + "/libmine.so", "the user's"));
    QVERIFY(writeFile(dir.path() + "/deploy2/platforms/libqxcb.so", "the plugin, fixed up"));
    PlacedFiles before;
    // Recorded while both files exist and before the change below, since the record is what the
    // later state is measured against. The map goes by the place relative to the root, passed
    // through placedKey.
    before.insert(placedKey("platforms/libqxcb.so"),
                  recordPlaced(root, "platforms/libqxcb.so", source));
    if (change == "there")
        QVERIFY(writeFile(root + "/platforms/libqxcb.so", "the plugin, fixed up, edited"));
    if (change == "source")
        QVERIFY(QFile::remove(source));

    const QString path = dir.path() + "/" + loaded;
    // The result maps a loaded path to its source. A path that is not taken for one has no entry,
    // so contains() decides and the value is compared only where an entry is expected.
    const QHash<QString, QString> sources = sourcesOfPlaced({path}, root, before);
    QCOMPARE(sources.contains(path), takenFor);
    if (takenFor)
        QCOMPARE(sources.value(path), source);
}

void TestPlacedFiles::placesBelowTheRootOnly_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("read");
    QTest::newRow("a file in the root") << "app" << true;
    QTest::newRow("a plugin's sub-folder") << "platforms/libqxcb.so" << true;
    QTest::newRow("up and out") << "../elsewhere/victim" << false;
    // Joined to the root this ends at deploy/app, a place inside, and is still refused. The next
    // row has a dot-dot too but stays below the root all the way, and is read.
    QTest::newRow("up and back in") << "../deploy/app" << false;
    QTest::newRow("down and back") << "platforms/../app" << true;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("the root itself") << "." << false;
}

// A list edited by hand names no file outside the root for a later
// deployment to replace.
void TestPlacedFiles::placesBelowTheRootOnly()
{
    QFETCH(QString, target);
    QFETCH(bool, read);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + "/deploy";
    // Neither target nor source exists on disk, and size, hash and times are filler, so the rows
    // differ by the spelling of the target alone.
    const QJsonObject list{
        {"executable", root + "/app"},
        {"destination", root},
        {"modules", QJsonArray()},
        {"placed", QJsonArray{QJsonObject{{"target", target},
                                          {"source", dir.path() + "/build/app"},
                                          {"size", 3},
                                          {QLatin1String(placedHashName), "00"},
                                          {"sourceSize", 3},
                                          {"sourceModified", 0}}}}};
    QVERIFY(writeFile(root + ".json", QJsonDocument(list).toJson()));
    const PlacedFiles placed = placedFromList(root + ".json", root);
    QCOMPARE(placed.size(), read ? 1 : 0);
    // The list gives deploy as its destination. Read for another root it yields nothing, also in
    // the rows that are accepted above.
    QCOMPARE(placedFromList(root + ".json", dir.path() + "/other").size(), 0);
}

// A file is its deployment's while nothing wrote it since (its times as
// recorded), or, where the deployment took its hash, while it holds the
// same bytes.
void TestPlacedFiles::untouchedSincePlaced_data()
{
    QTest::addColumn<bool>("hashed");
    QTest::addColumn<QByteArray>("written"); // written again afterwards, with an older time
    QTest::addColumn<bool>("unchanged");
    QTest::newRow("hashed, untouched") << true << QByteArray() << true;
    QTest::newRow("hashed, the same bytes written again") << true << QByteArray("placed") << true;
    // "edited" is six bytes long like "placed", so the size cannot tell the two apart and the hash
    // has to.
    QTest::newRow("hashed, edited") << true << QByteArray("edited") << false;
    QTest::newRow("times only, untouched") << false << QByteArray() << true;
    QTest::newRow("times only, the same bytes written again") << false << QByteArray("placed")
                                                               << false;
    QTest::newRow("times only, edited") << false << QByteArray("edited") << false;
}

void TestPlacedFiles::untouchedSincePlaced()
{
    QFETCH(bool, hashed);
    QFETCH(QByteArray, written);
    QFETCH(bool, unchanged);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + "/deploy", file = root + "/libq.so";
    QVERIFY(writeFile(dir.path() + "/src/libq.so", "source"));
    QVERIFY(writeFile(file, "placed"));
    const PlacedFile record = recordPlaced(root, "libq.so", dir.path() + "/src/libq.so", hashed);
    // A record made without hashing has an empty hash and is left with the times to go by.
    QCOMPARE(record.hash.isEmpty(), !hashed);
    // An empty array means no rewrite, so the untouched rows keep the times they were recorded
    // with.
    if (!written.isEmpty()) {
        QVERIFY(writeFile(file, written));
        QFile f(file);
        // File times can be set only while the file is open. ReadWrite keeps the bytes just
        // written, where WriteOnly alone would truncate them.
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Two days back makes the time differ for certain, even if both writes fall within one
        // clock tick, and shows that a time need not be newer to count as a change.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-2),
                              QFileDevice::FileModificationTime));
    }
    QCOMPARE(unchangedSincePlaced(record, file), unchanged);
}

QTEST_MAIN(TestPlacedFiles)
#include "test_placed_files.moc"
