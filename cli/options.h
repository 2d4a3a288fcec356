#pragma once

// The command line of vantrell-deploy.

#include "classification.h"
#include "desktops.h"
#include "platform.h"
#include "prefixlayout.h"
#include "qttranslations.h"

#include <QList>
#include <QString>
#include <QStringList>

struct DeployOptions
{
    QString bin;              // the Qt library folder, absolute and clean; empty: not given
    QString plugins;          // the Qt plugins folder, absolute and clean; empty: not given
    QString destination;      // the destination text; <ExeDir> and <BaseName> work
    unsigned timeoutMs = 0;   // 0: watch until the program ends
    QList<ModuleGroup> checkGroups; // groups checked in full besides the defaults
    bool dryRun = false;
    QString listFile;         // where the classified list goes as JSON; empty: nowhere
    ProcessId pid = 0;        // the running process to watch, or 0
    QString program;          // the program to start, when pid is 0
    QStringList arguments;    // its arguments
    bool verify = false;      // after the deployment, check that the folder runs alone
    bool verifyOnly = false;  // only check the folder of PROGRAM (no --to, nothing copied)
    QString expectFile;       // with verifyOnly: the --list JSON of the deployment's run
    TranslationChoice translations; // Qt's translations: all languages unless told
    bool licenses = true;     // the packages' licences into DEST/licenses (--licenses none: not)
    bool pluginsByModule = true; // the plugins Qt loads on demand for the deployed modules too
    LayoutRequest layout = LayoutRequest::Chosen; // --layout flat|prefix; else chosen by the run
    QList<Desktop> desktops;  // the check's desktops (--desktops); empty: all that apply
};

enum class ParseResult {
    Run,   // options complete: go on
    Help,  // --help or --version: message holds the text, for standard output
    Error  // message holds the reason, for standard error
};

// Reads the command line (arguments[0] is this program). Checks the form of
// every option; whether the folders and the program exist is checked later.
ParseResult parseDeployArguments(const QStringList &arguments, DeployOptions &options,
                                 QString &message);
