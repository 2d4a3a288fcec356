// Which of Qt's translation catalogues a deployment takes: the catalogues of
// the deployed modules, in the languages asked for, and the "qt_" catalogues
// with everything they load.

#include "qttranslations.h"

#include <QtTest>

namespace {

// A .qm file whose dependencies section names dependencies (UTF-16, each
// after its byte count), as lrelease writes a meta catalogue.
QByteArray qmNaming(const QStringList &dependencies)
{
    // The fixed start of the file, ahead of its sections. The length is passed so that the array
    // does not hang on a closing zero.
    QByteArray qm("\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd", 16);
    QByteArray section;
    QDataStream out(&section, QIODevice::WriteOnly);
    for (const QString &name : dependencies) {
        // The count is in bytes and not in characters: "qtbase_de" has 9 characters, so 18 is
        // written, followed by 9 units of two bytes. QDataStream writes them big-endian by
        // default.
        out << quint32(name.size() * 2);
        for (const QChar c : name)
            out << quint16(c.unicode());
    }
    // Built after the section because it carries the section's size: one byte for the kind, then
    // four for the length, which is 22 for "qtbase_de" alone (4 + 18).
    QByteArray header;
    QDataStream h(&header, QIODevice::WriteOnly);
    h << quint8(0x96) << quint32(section.size());
    qm += header + section;
    // A numerus rules section after it, as in Qt's own files.
    qm += QByteArray("\x88\x00\x00\x00\x02\x01\x01", 7);
    return qm;
}

// True only when every byte was accepted. The file is closed on return, so the code under test can
// read it at once.
bool write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// Tests the steps of a plan one by one and then together: splitting a file name into catalogue and
// language, finding the catalogue of a module, parsing the languages asked for, and reading what a
// meta catalogue depends on. The plan test runs them all through planQtTranslations on a folder it
// writes itself, so its result does not depend on an installed Qt.
class TestQtTranslations : public QObject
{
    Q_OBJECT
private slots:
    void catalogueNames_data();
    void catalogueNames();
    void modules_data();
    void modules();
    void choices_data();
    void choices();
    void dependenciesOfQtsOwn();
    void plan_data();
    void plan();
};

void TestQtTranslations::catalogueNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("catalogue"); // empty: not a catalogue of a language
    QTest::addColumn<QString>("language");
    QTest::newRow("qtbase") << "qtbase_de.qm" << "qtbase" << "de";
    QTest::newRow("meta") << "qt_fr.qm" << "qt" << "fr";
    // Neither the first nor the last underscore alone marks the split: the first would make this
    // "qt" and "help_de", the last would make qt_pt_BR.qm "qt_pt" and "BR".
    QTest::newRow("help, not qt") << "qt_help_de.qm" << "qt_help" << "de";
    QTest::newRow("country") << "qt_pt_BR.qm" << "qt" << "pt_BR";
    QTest::newRow("help with country") << "qt_help_zh_TW.qm" << "qt_help" << "zh_TW";
    QTest::newRow("script") << "qtbase_sr_Latn.qm" << "qtbase" << "sr_Latn";
    QTest::newRow("not a qm") << "qtbase_de.ts" << "" << "";
    QTest::newRow("no language") << "qtbase.qm" << "" << "";
    QTest::newRow("locales folder") << "qtwebengine_locales" << "" << "";
}

void TestQtTranslations::catalogueNames()
{
    QFETCH(QString, file);
    QFETCH(QString, catalogue);
    QFETCH(QString, language);
    QString gotCatalogue, gotLanguage;
    // An empty catalogue in the table means the name must be refused; what the two outputs hold is
    // then not checked.
    QCOMPARE(splitCatalogueName(file, gotCatalogue, gotLanguage), !catalogue.isEmpty());
    if (!catalogue.isEmpty()) {
        QCOMPARE(gotCatalogue, catalogue);
        QCOMPARE(gotLanguage, language);
    }
}

void TestQtTranslations::modules_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("catalogue");
    QTest::newRow("Linux Core") << "/opt/qt/lib/libQt5Core.so.5" << "qtbase";
    QTest::newRow("Linux Widgets, real name") << "/usr/lib/x86_64-linux-gnu/libQt5Widgets.so.5.15.8" << "qtbase";
    QTest::newRow("Qt 6") << "/opt/qt6/lib/libQt6Gui.so.6" << "qtbase";
    QTest::newRow("Quick") << "/x/libQt5Quick.so.5" << "qtdeclarative";
    QTest::newRow("Controls 2") << "/x/libQt5QuickControls2.so.5" << "qtquickcontrols2";
    QTest::newRow("Multimedia") << "/x/libQt5Multimedia.so.5" << "qtmultimedia";
    QTest::newRow("WebEngine") << "/x/libQt5WebEngineCore.so.5" << "qtwebengine";
    QTest::newRow("Help") << "/x/libQt5Help.so.5" << "qt_help";
    // Backslashes must part the folders on Linux too, where Qt's own path functions do not take
    // them as separators.
    QTest::newRow("Windows") << "C:\\Qt\\bin\\Qt5Widgets.dll" << "qtbase";
    // The d at the end marks a debug DLL and is no part of the module's name.
    QTest::newRow("Windows debug") << "C:/Qt/bin/Qt5Quickd.dll" << "qtdeclarative";
    // A QML plugin without the Qt5 prefix of a library, so it has to be known by its own file
    // name.
    QTest::newRow("Controls 1 plugin") << "/d/qml/QtQuick/Controls/libqtquickcontrolsplugin.so"
                                       << "qtquickcontrols";
    QTest::newRow("platform plugin") << "/x/plugins/platforms/libqxcb.so" << "";
    QTest::newRow("not Qt") << "/usr/lib/libicuuc.so.72" << "";
    QTest::newRow("unknown Qt module") << "/x/libQt5Designer.so.5" << "";
}

void TestQtTranslations::modules()
{
    QFETCH(QString, module);
    QFETCH(QString, catalogue);
    QCOMPARE(cataloguesOfModule(module), catalogue.isEmpty() ? QStringList() : QStringList{catalogue});
}

void TestQtTranslations::choices_data()
{
    QTest::addColumn<QString>("text");
    // Parsing must succeed for every row, "none" included; false here marks the row whose choice
    // takes no language at all.
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("all") << "all" << true << QStringList{"de", "pt_BR"} << QStringList();
    QTest::newRow("none") << "none" << false << QStringList() << QStringList{"de", "en"};
    QTest::newRow("one") << "de" << true << QStringList{"de"} << QStringList{"fr", "da"};
    // A bare language covers its countries, but a language with a country covers only itself, as
    // the next row shows.
    QTest::newRow("language takes its countries")
        << "pt,fr" << true << QStringList{"pt_BR", "pt_PT", "fr"} << QStringList{"de"};
    QTest::newRow("country only its own") << "zh_TW" << true << QStringList{"zh_TW"} << QStringList{"zh_CN"};
    QTest::newRow("spaces") << " de , fr " << true << QStringList{"de", "fr"} << QStringList{"en"};
}

void TestQtTranslations::choices()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QStringList, taken);
    QFETCH(QStringList, left);
    TranslationChoice choice;
    QString error;
    QVERIFY2(TranslationChoice::parse(text, choice, error), qPrintable(error));
    // The kind is None for the text "none" and for no other row.
    QCOMPARE(choice.kind == TranslationChoice::Kind::None, !valid && text == "none");
    for (const QString &language : taken)
        QVERIFY2(choice.takes(language), qPrintable(language));
    for (const QString &language : left)
        QVERIFY2(!choice.takes(language), qPrintable(language));

    // Texts that name no language are refused with a reason.
    for (const QString &bad : {QString(), QStringLiteral(","), QStringLiteral("de,../x"),
                               QStringLiteral("German"), QStringLiteral("de;fr")}) {
        // Cleared each time, so that the reason left by one text cannot pass for the next. In
        // "de,../x" one bad part refuses the whole list, the good "de" with it.
        error.clear();
        QVERIFY2(!TranslationChoice::parse(bad, choice, error), qPrintable(bad));
        QVERIFY(!error.isEmpty());
    }
}

// Qt's own meta catalogue, where the machine has it.
void TestQtTranslations::dependenciesOfQtsOwn()
{
    QCOMPARE(qmDependencies(qmNaming({"qtbase_de", "qtmultimedia_de"})),
             QStringList({"qtbase_de", "qtmultimedia_de"}));
    QCOMPARE(qmDependencies("not a catalogue"), QStringList());
    // A count running past the end of the file is not read.
    QByteArray cut = qmNaming({"qtbase_de"});
    // Seven of the 12 bytes are the numerus section and five come from the name: 13 bytes are left
    // where the count still says 18. The name must be dropped, not returned in part.
    cut.chop(12);
    QCOMPARE(qmDependencies(cut), QStringList());

    // The checks above need no installed Qt and have already run when this one is skipped.
    QFile real(QStringLiteral("/usr/share/qt5/translations/qt_de.qm"));
    if (!real.open(QIODevice::ReadOnly))
        QSKIP("no qt_de.qm of Qt's own here");
    QVERIFY(qmDependencies(real.readAll()).contains(QStringLiteral("qtbase_de")));
}

void TestQtTranslations::plan_data()
{
    QTest::addColumn<QStringList>("modules");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("files");
    const QStringList widgets{"/q/lib/libQt5Core.so.5", "/q/lib/libQt5Widgets.so.5",
                              "/q/plugins/platforms/libqxcb.so"};
    // No module here uses multimedia: its catalogues come along because qt_de.qm and qt_fr.qm name
    // them. The qtdeclarative, qt_help and designer files lie in the folder too but stay behind.
    QTest::newRow("widgets, all languages")
        << widgets << "all"
        << QStringList{"qt_de.qm", "qt_fr.qm", "qtbase_da.qm", "qtbase_de.qm", "qtbase_fr.qm",
                       "qtmultimedia_de.qm", "qtmultimedia_fr.qm"};
    QTest::newRow("widgets, German")
        << widgets << "de" << QStringList{"qt_de.qm", "qtbase_de.qm", "qtmultimedia_de.qm"};
    QTest::newRow("none") << widgets << "none" << QStringList();
    // Quick brings qtdeclarative_fr.qm, which the meta catalogue does not name.
    QTest::newRow("quick adds its own")
        << (QStringList(widgets) << "/q/lib/libQt5Quick.so.5") << "fr"
        << QStringList{"qt_fr.qm", "qtbase_fr.qm", "qtdeclarative_fr.qm", "qtmultimedia_fr.qm"};
    // Without a Qt module the meta catalogues stay behind too, even with all languages asked for.
    QTest::newRow("no Qt module") << QStringList{"/usr/lib/libfoo.so.1"} << "all" << QStringList();
    // qt_da.qm names a catalogue that is not there: it would not load, so
    // it is left out; the catalogues of the modules still go.
    QTest::newRow("incomplete meta catalogue")
        << widgets << "da" << QStringList{"qtbase_da.qm"};
}

void TestQtTranslations::plan()
{
    QFETCH(QStringList, modules);
    QFETCH(QString, choice);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString t = dir.path();
    for (const char *lang : {"de", "fr"}) {
        const QString l = QLatin1String(lang);
        QVERIFY(write(t + "/qt_" + l + ".qm", qmNaming({"qtbase_" + l, "qtmultimedia_" + l})));
        // These are no real catalogues, only 100 bytes each: the plan has to take them by name and
        // size.
        for (const char *catalogue : {"qtbase", "qtmultimedia", "qtdeclarative", "qt_help", "designer"})
            QVERIFY(write(t + '/' + catalogue + '_' + l + ".qm", QByteArray(100, 'x')));
    }
    // qtscript_da is never written, which makes this meta catalogue incomplete.
    QVERIFY(write(t + "/qt_da.qm", qmNaming({"qtbase_da", "qtscript_da"})));
    QVERIFY(write(t + "/qtbase_da.qm", QByteArray(10, 'x')));
    // A folder that lies among the catalogues and must not appear in the plan.
    QVERIFY(QDir(t).mkdir("qtwebengine_locales"));

    TranslationChoice chosen;
    QString error;
    QVERIFY(TranslationChoice::parse(choice, chosen, error));
    const TranslationPlan plan = planQtTranslations(t, modules, chosen);
    QStringList names;
    qint64 bytes = 0;
    for (const TranslationFile &file : plan.files) {
        names << file.name;
        QCOMPARE(file.source, t + '/' + file.name);
        bytes += file.size;
    }
    // Compares the order as well: the plan lists its files sorted by name.
    QCOMPARE(names, files);
    QCOMPARE(plan.bytes, bytes);
    // One takes the singular and everything else the plural: "1 file", but "0 files" and "7
    // files".
    const auto counted = [](int n, const char *one) {
        return QString::number(n) + ' ' + one + (n == 1 ? "" : "s");
    };
    // Only the two ends of the line are checked; the size in MB between them is left open.
    const QString line = translationsLine(plan);
    QVERIFY2(line.startsWith("Qt translations: " + counted(files.size(), "file") + ", "),
             qPrintable(line));
    QVERIFY2(line.endsWith(" MB, " + counted(plan.languages.size(), "language")), qPrintable(line));
    // Danish counts as a language although only its qtbase catalogue is taken.
    if (choice == "all" && !files.isEmpty())
        QCOMPARE(plan.languages, QStringList({"da", "de", "fr"}));
}

QTEST_GUILESS_MAIN(TestQtTranslations)
#include "test_qttranslations.moc"
