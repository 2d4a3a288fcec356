/*
 * Turns the command line into a DeployOptions for main, or into a text for it to print. The
 * options are declared on a QCommandLineParser, whose help text also carries the long description
 * kept here as a constant. After parsing come the checks of which options go together, then the
 * conversion of single values, and last the program to start or the process to watch. The first
 * problem found ends the work with an Error and its message; nothing is printed or started here,
 * so a bad command line is refused before the run begins.
 */
#include "options.h"

#include "qtfolders.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>

namespace {

// Only text for --help: no code reads the rules in it, so a change of an exit status, a default or
// an exclusion has to be carried over here by hand. It is decoded with fromLatin1 below, so a
// character outside Latin-1 would come out garbled. The line breaks are part of the text.
const char *const kDescription =
    "Starts PROGRAM with ARGS (the bin folder, when given, last on its library path),\n"
    "watches it with every process it starts for their whole run and keeps every module\n"
    "they ever loaded; then sorts them into Bin, Plugins, QML (the qml folder beside the\n"
    "plugins folder), System and Other as the Vantrell window does and copies the checked\n"
    "ones (all of Bin, Plugins and QML, the compiler runtime and the MySQL client, and the\n"
    "groups named with --check) into DEST, with every executable of the run that loaded\n"
    "Qt, the files it read from the Qt installation and the licences of the packages the\n"
    "files come from. QML modules go whole into DEST/qml. It overwrites only what the\n"
    "last deployment into DEST placed, unchanged since, whose source changed (a rebuilt\n"
    "program: replaced), as the list of that deployment says (--list FILE, else DEST.json\n"
    "beside DEST, where it goes without --list).\n"
    "\n"
    "Without --bin or --plugins, the Qt of the QtCore the program loaded is taken (with\n"
    "--verify-only, or when it loaded none: that of the qmake or qmake6 on PATH), and\n"
    "one line names it.\n"
    "\n"
    "Exit status: 0 when every checked module was copied or was already there;\n"
    "1 when a copy, a fix-up of the folder, a licence or the writing of the list file\n"
    "failed, or two checked libraries go by one soname; 2 for bad input (a --list file\n"
    "in a folder that does not exist is one), or an interpreter running a script\n"
    "(nothing written); 3 when the program ended before it became ready (the modules\n"
    "read until then are still deployed); 4 when the program could not be started or\n"
    "the process could not be watched, when tracing is not allowed and PROGRAM is a\n"
    "script (nothing deployed), when what a process of the run loaded or opened\n"
    "could not be read (a non-dumpable process; the rest is still deployed), or,\n"
    "verifying, there is no display, the system allows no namespace to run it alone in,\n"
    "or the check's watch could not follow or read the whole run; 5 when --verify\n"
    "or --verify-only found that the folder does not run alone.\n"
    "\n"
    "vantrell-deploy --verify-only [--bin DIR --plugins DIR] [--timeout SECONDS]\n"
    "                [--expect FILE] [--desktops LIST] -- DEST/PROGRAM [ARGS...]\n"
    "checks a folder deployed before, by the window or by vantrell-deploy.\n"
    "\n"
    "The check starts the program on X11 and, for a program with a Qt GUI, on the\n"
    "other desktops that apply: Wayland without X (on the session's compositor or a\n"
    "headless weston of its own), QT_IM_MODULE=ibus and QT_QPA_PLATFORMTHEME=gtk3\n"
    "where the folder holds those plugins; on Windows on Windows alone.";

} // namespace

// Gives Run with options filled, Help with a text for standard output in message, or Error with
// the reason in message. The options are written as the checks go along, so after an Error they
// can be half filled and must not be used; main reads them only on Run. Options not given mostly
// leave their field untouched, so the defaults are those DeployOptions starts with.
ParseResult parseDeployArguments(const QStringList &arguments, DeployOptions &options,
                                 QString &message)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    // Declared by hand with the long name alone, so -v is an unknown option and an error here,
    // where Qt's own addVersionOption would accept it.
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Displays the version."));
    const QCommandLineOption bin(QStringLiteral("bin"),
                                 QStringLiteral("The Qt library folder; by default the folder "
                                                "of the QtCore the program loaded, else "
                                                "qmake's on PATH."),
                                 QStringLiteral("DIR"));
    const QCommandLineOption plugins(QStringLiteral("plugins"),
                                     QStringLiteral("The Qt plugins folder; by default "
                                                    "the one the program's QtCore names, "
                                                    "else qmake's on PATH."),
                                     QStringLiteral("DIR"));
    // The placeholders are not replaced in this function: the destination is passed on as typed.
    const QCommandLineOption to(QStringLiteral("to"),
                                QStringLiteral("The destination folder (required); <ExeDir> "
                                               "and <BaseName> stand for the executable's "
                                               "folder and base name."),
                                QStringLiteral("DEST"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Stop watching after SECONDS; a program "
                                                    "started here is then asked to end, then "
                                                    "killed, with every process it started."),
                                     QStringLiteral("SECONDS"));
    // Meant to be repeated, so it has to stay out of the list of options refused when given twice;
    // its values are read together with values().
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Also copy every module of GROUP (Bin, "
                                                  "Plugins, QML, System, Other); may be repeated."),
                                   QStringLiteral("GROUP"));
    // Without a value name as the last argument an option is a plain flag: --dry-run=yes is a
    // parse error, and isSet() is all there is to ask.
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("Copy nothing; print what would be copied."));
    const QCommandLineOption list(QStringLiteral("list"),
                                  QStringLiteral("Write the classified modules (group, path, "
                                                 "checked) and the files placed to FILE as "
                                                 "JSON (without it: DEST.json beside DEST)."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption pid(QStringLiteral("pid"),
                                 QStringLiteral("Watch the running process PID instead of "
                                                "starting PROGRAM."),
                                 QStringLiteral("PID"));
    const QCommandLineOption verify(QStringLiteral("verify"),
                                    QStringLiteral("After the copy, start the deployed program "
                                                   "with the same arguments, the source's Qt "
                                                   "out of sight, and check that it runs from "
                                                   "the folder alone."));
    const QCommandLineOption verifyOnly(QStringLiteral("verify-only"),
                                        QStringLiteral("Copy nothing: only check that PROGRAM "
                                                       "runs from its folder alone (no --to)."));
    const QCommandLineOption expect(QStringLiteral("expect"),
                                    QStringLiteral("With --verify-only: the checked modules of "
                                                   "FILE (written by --list) must be loaded from "
                                                   "the folder."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption translations(
        QStringLiteral("translations"),
        QStringLiteral("Qt's own translations of the deployed Qt modules: all (the default), "
                       "none, or the languages named (de,pt_BR)."),
        QStringLiteral("LANGUAGES"));
    const QCommandLineOption licenses(
        QStringLiteral("licenses"),
        QStringLiteral("The licences of the packages the deployed files come from, into "
                       "DEST/licenses: all (the default) or none."),
        QStringLiteral("WHICH"));
    const QCommandLineOption byModule(
        QStringLiteral("plugins-by-module"),
        QStringLiteral("yes (the default): also copy the plugins Qt loads on demand for the Qt "
                       "modules deployed (other desktops' platforms, input methods, themes, "
                       "printing); no: only the plugins the run loaded."),
        QStringLiteral("yes|no"));
    const QCommandLineOption layout(
        QStringLiteral("layout"),
        QStringLiteral("flat: the program, its libraries and plugins at the top of DEST; "
                       "prefix: DEST/bin/PROGRAM, DEST/lib, DEST/plugins, DEST/share/NAME, for "
                       "a program that finds its data beside its executable. Without it: "
                       "prefix where the run read the program's own data below its prefix, "
                       "else flat."),
        QStringLiteral("flat|prefix"));
    const QCommandLineOption desktops(
        QStringLiteral("desktops"),
        QStringLiteral("With --verify or --verify-only: the desktops to start the folder on, "
                       "of x11, wayland, ibus, gtk3, windows (default: all that apply)."),
        QStringLiteral("LIST"));
    // An option missing from this list is unknown to the parser, however it is declared above:
    // parsing it would fail and isSet() would find nothing.
    parser.addOptions({help, version, bin, plugins, to, timeout, check, dryRun, list, pid, verify,
                       verifyOnly, expect, translations, licenses,
                       byModule, layout, desktops});
    // The positional arguments are described for the help text only; the parser does not insist on
    // them, so their presence is checked at the end. The "--" matters because the parser otherwise
    // takes options after PROGRAM as its own: "app --fast" would fail as an unknown option, "--
    // app --fast" passes it on.
    parser.addPositionalArgument(QStringLiteral("PROGRAM"),
                                 QStringLiteral("The program to start, after \"--\"."),
                                 QStringLiteral("-- PROGRAM"));
    parser.addPositionalArgument(QStringLiteral("ARGS"), QStringLiteral("Its arguments."),
                                 QStringLiteral("[ARGS...]"));

    // parse() only reports a failure, where process() would print and exit by itself; this way
    // main chooses the output and the exit status. A failed parse wins over --help: "--help
    // --nope" is an Error.
    if (!parser.parse(arguments)) {
        message = parser.errorText();
        return ParseResult::Error;
    }
    // Asked before the checks for required options, so that --help and --version work with neither
    // --to nor a program.
    if (parser.isSet(help)) {
        message = parser.helpText();
        return ParseResult::Help;
    }
    if (parser.isSet(version)) {
        // Name and version are those main sets on the application, which therefore has to happen
        // before this call. The line end is added here because main writes the text with fputs,
        // which adds none.
        message = QCoreApplication::applicationName() + QLatin1Char(' ')
            + QCoreApplication::applicationVersion() + QLatin1Char('\n');
        // Help stands for any text to print with a successful exit, so the version takes the same
        // way.
        return ParseResult::Help;
    }

    // An option given twice would silently lose one of its values.
    for (const QCommandLineOption *single :
         {&bin, &plugins, &to, &timeout, &list, &pid, &expect, &translations, &licenses,
          &byModule, &desktops}) {
        // value() returns the last value alone: with "--bin a --bin b" the a would vanish
        // unnoticed. An option not given has no values, as none is declared with a default, and
        // passes.
        if (parser.values(*single).size() > 1) {
            message = QStringLiteral("--%1 given more than once").arg(single->names().first());
            return ParseResult::Error;
        }
    }
    options.verify = parser.isSet(verify);
    options.verifyOnly = parser.isSet(verifyOnly);
    // Options that steer a copy or a watch are refused here instead of being ignored:
    // "--verify-only --to out" ends with "--verify-only and --to exclude each other". As --verify
    // is among them, the two check modes are never both on past this block.
    if (options.verifyOnly) {
        for (const QCommandLineOption *other :
             {&to, &check, &dryRun, &list, &pid, &verify, &translations, &licenses,
              &byModule}) {
            if (parser.isSet(*other)) {
                message = QStringLiteral("--verify-only and --%1 exclude each other")
                              .arg(other->names().first());
                return ParseResult::Error;
            }
        }
        options.expectFile = parser.value(expect);
        // value() is empty both for an option not given and for one given as "", so isSet() has to
        // tell the two apart.
        if (parser.isSet(expect) && options.expectFile.isEmpty()) {
            message = QStringLiteral("--expect needs a file name");
            return ParseResult::Error;
        }
    } else if (parser.isSet(expect)) {
        message = QStringLiteral("--expect goes with --verify-only");
        return ParseResult::Error;
    }
    if (options.verify) {
        // The check after the copy needs a copied folder, which a dry run does not make, and a
        // program with its arguments, which a --pid run does not fill in.
        for (const QCommandLineOption *other : {&dryRun, &pid}) {
            if (parser.isSet(*other)) {
                message = QStringLiteral("--verify and --%1 exclude each other")
                              .arg(other->names().first());
                return ParseResult::Error;
            }
        }
    }
    if (parser.isSet(desktops)) {
        if (!options.verify && !options.verifyOnly) {
            message = QStringLiteral("--desktops goes with --verify or --verify-only");
            return ParseResult::Error;
        }
        // No message is set on this failure path; parseDesktops gets message to fill in itself.
        if (!parseDesktops(parser.value(desktops), options.desktops, message))
            return ParseResult::Error;
    }
    // An empty --to counts as missing. With --verify-only there is nothing to ask for, since --to
    // was refused above.
    if (!options.verifyOnly && (!parser.isSet(to) || parser.value(to).isEmpty())) {
        message = QStringLiteral("--to is required");
        return ParseResult::Error;
    }
    // Not given, they are found later (see qtfound.h); given, never empty.
    for (const QCommandLineOption *folder : {&bin, &plugins}) {
        // Catches --bin "", as a build script with an unset variable would pass it.
        if (parser.isSet(*folder) && parser.value(*folder).isEmpty()) {
            message = QStringLiteral("--%1 needs a folder").arg(folder->names().first());
            return ParseResult::Error;
        }
    }
    // Absolute and clean from here on: every step compares and joins them.
    if (parser.isSet(bin))
        options.bin = absoluteFolder(parser.value(bin));
    if (parser.isSet(plugins))
        options.plugins = absoluteFolder(parser.value(plugins));
    options.destination = parser.value(to);

    if (parser.isSet(timeout)) {
        bool ok = false;
        const double seconds = parser.value(timeout).toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds * 1000 > 4.0e9) {
            message = QStringLiteral("--timeout needs a number of seconds above 0, not \"%1\"")
                          .arg(parser.value(timeout));
            return ParseResult::Error;
        }
        // 1.5 becomes 1500. A tiny time such as 0.0001 rounds to 0 and is lifted to 1, so a
        // timeout that was given never turns into 0.
        options.timeoutMs = unsigned(std::max(1.0, std::round(seconds * 1000)));
    }
    for (const QString &name : parser.values(check)) {
        ModuleGroup group;
        // group has no value until groupFromName succeeds, so it may be read only after this test.
        if (!groupFromName(name, group)) {
            message = QStringLiteral("--check needs Bin, Plugins, QML, System or Other, not \"%1\"")
                          .arg(name);
            return ParseResult::Error;
        }
        // Naming a group twice is harmless: "--check QML --check QML" adds it once, and the groups
        // keep the order of their first mention.
        if (!options.checkGroups.contains(group))
            options.checkGroups << group;
    }
    if (parser.isSet(translations)) {
        QString reason;
        // The reason goes into a string of its own so that the option's name can be put before it.
        if (!TranslationChoice::parse(parser.value(translations), options.translations, reason)) {
            message = QStringLiteral("--translations: ") + reason;
            return ParseResult::Error;
        }
    }
    if (parser.isSet(licenses)) {
        const QString which = parser.value(licenses);
        // The comparison is exact, so "All" is refused. Once only two words are left, one
        // comparison below settles the flag.
        if (which != QLatin1String("all") && which != QLatin1String("none")) {
            message = QStringLiteral("--licenses needs all or none, not \"%1\"").arg(which);
            return ParseResult::Error;
        }
        options.licenses = which == QLatin1String("all");
    }
    if (parser.isSet(byModule)) {
        const QString value = parser.value(byModule);
        if (value != QLatin1String("yes") && value != QLatin1String("no")) {
            message = QStringLiteral("--plugins-by-module needs yes or no, not \"%1\"").arg(value);
            return ParseResult::Error;
        }
        options.pluginsByModule = value == QLatin1String("yes");
    }
    if (parser.isSet(layout)) {
        const QString value = parser.value(layout);
        FolderLayout asked;
        if (!layoutFromName(value, asked)) {
            message = QStringLiteral("--layout needs flat or prefix, not \"%1\"").arg(value);
            return ParseResult::Error;
        }
        // Refused while reading the command line, before the program is started and watched for a
        // layout that could not be made.
        if (asked == FolderLayout::Prefix && !prefixLayoutSupported()) {
            message = QStringLiteral("--layout prefix is not supported on this system");
            return ParseResult::Error;
        }
        // The request is a type of its own, set only when --layout is given; otherwise it keeps
        // its initial value and, as the help says, the run decides.
        options.layout = asked == FolderLayout::Prefix ? LayoutRequest::Prefix : LayoutRequest::Flat;
    }
    options.dryRun = parser.isSet(dryRun);
    if (parser.isSet(list)) {
        options.listFile = parser.value(list);
        if (options.listFile.isEmpty()) {
            message = QStringLiteral("--list needs a file name");
            return ParseResult::Error;
        }
    }

    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(pid)) {
        bool ok = false;
        const qulonglong value = parser.value(pid).toULongLong(&ok);
        // Accepts 1 to 4294967295. A larger number is refused here and not left to the conversion
        // to ProcessId, which might cut it down to another process's id.
        if (!ok || value == 0 || value > 0xffffffffull) {
            message = QStringLiteral("--pid needs a process id, not \"%1\"").arg(parser.value(pid));
            return ParseResult::Error;
        }
        if (!positional.isEmpty()) {
            message = QStringLiteral("--pid and a program to start exclude each other");
            return ParseResult::Error;
        }
        options.pid = ProcessId(value);
        // Leaves program and arguments unset, so later steps have to go by the pid. The --to check
        // has been passed by now, and neither check mode can get here.
        return ParseResult::Run;
    }
    if (positional.isEmpty() || positional.first().isEmpty()) {
        message = QStringLiteral("no program to start: give \"-- PROGRAM [ARGS...]\" or --pid");
        return ParseResult::Error;
    }
    options.program = positional.first();
    // Everything after the program, options included: "-- app -x a.txt" gives "-x" and "a.txt",
    // and a program alone gives an empty list.
    options.arguments = positional.mid(1);
    return ParseResult::Run;
}
