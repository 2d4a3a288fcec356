// A folder's entries listed with every name, UTF-8 or not, as the QML copy
// and the check of a folder list them.

#include "folderentries.h"
#include "localecodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

// Builds a temporary folder of plain, hidden and non-UTF-8 names, nested folders and two symbolic
// links, then compares what folderEntries gives for one level and filesBelow for the whole tree.
// The entries are made by system calls on raw bytes, while the lists come back as Qt strings.
// QFile's conversions between the two go through the locale's codec, so main sets the lossless one
// before any name is converted.
class TestFolderEntries : public QObject
{
    Q_OBJECT
private slots:
    void everyName();
};

void TestFolderEntries::everyName()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray top = QFile::encodeName(tmp.path());
    // Removed by its bytes: Qt's own removal lists the folder as Qt does.
    struct Removal
    {
        QByteArray folder;
        // Runs before tmp's own destructor, since removal is declared after tmp, and also when a
        // failed check returns early. FTW_DEPTH empties a folder before removing it; FTW_PHYS
        // removes to-folder as a link instead of walking into its target.
        ~Removal()
        {
            ::nftw(folder.constData(), [](const char *p, const struct stat *, int, FTW *) { return ::remove(p); },
                   16, FTW_DEPTH | FTW_PHYS);
        }
    } removal{top};
    const auto path = [&](const QByteArray &name) { return top + '/' + name; };
    for (const QByteArray &folder : {QByteArray("d\376"), QByteArray("d\376/e")})
        QVERIFY(::mkdir(path(folder).constData(), 0700) == 0);
    for (const QByteArray &file : {QByteArray("plain"), QByteArray("a\377b"), QByteArray(".hidden"),
                                   QByteArray("d\376/x\375"), QByteArray("d\376/e/deep")}) {
        const int fd = ::open(path(file).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // A relative target is resolved from the link's own folder, so to-folder leads to the folder
    // beside it, while nothing named none is ever made.
    QVERIFY(::symlink("d\376", path("to-folder").constData()) == 0);
    QVERIFY(::symlink("none", path("dangling").constData()) == 0);

    QStringList names;
    for (const QFileInfo &entry : folderEntries(QFile::decodeName(top)))
        names << entry.fileName();
    QStringList expected;
    // In the order of the strings: "d\376" decodes to 'd' and U+DCFE.
    for (const QByteArray &name : {QByteArray(".hidden"), QByteArray("a\377b"), QByteArray("dangling"),
                                   QByteArray("d\376"), QByteArray("plain"), QByteArray("to-folder")})
        expected << QFile::decodeName(name);
    QCOMPARE(names, expected);

    // Folders are not expected themselves, and to-folder counts as one entry: nothing is listed
    // through it.
    QByteArrayList below;
    for (const QFileInfo &file : filesBelow(QFile::decodeName(top)))
        below << QFile::encodeName(file.filePath()).mid(top.size() + 1);
    // Both lists are sorted, so the order filesBelow gives is left open.
    std::sort(below.begin(), below.end());
    QByteArrayList expectedBelow{".hidden", "a\377b", "d\376/e/deep", "d\376/x\375", "dangling",
                                 "plain", "to-folder"};
    std::sort(expectedBelow.begin(), expectedBelow.end());
    QCOMPARE(below, expectedBelow);
    QVERIFY(folderEntries(QFile::decodeName(path("none"))).isEmpty());
}

int main(int argc, char **argv)
{
    useLosslessLocaleCodec();
    QCoreApplication app(argc, argv);
    TestFolderEntries test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_folderentries.moc"
