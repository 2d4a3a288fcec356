#pragma once

// What vantrell-deploy writes on its streams: lines on standard output, one
// line per failure on standard error, and a progress line on a terminal.

#include <QString>

#include <cstdio>

// vantrell-deploy's name, as it starts each failure line.
extern const char *const deployToolName;

void printLine(FILE *stream, const QString &text);

// A path as the user reads it: with the system's own separators.
QString shown(const QString &path);

// One line on standard error: a failure, or the reason for the exit status.
void failureLine(const QString &text);

// A line that is rewritten in place, on a terminal only.
class Progress
{
public:
    Progress();
    void show(const QString &text);
    void clear();

private:
    bool m_shown;
    bool m_dirty = false;
};
