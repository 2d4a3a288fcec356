/*
 * Writes and flushes each text at once, so both streams keep their order; Progress remembers a
 * line it has shown, so clear() erases only that.
 */
#include "output.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

const char *const deployToolName = "vantrell-deploy";

void printLine(FILE *stream, const QString &text)
{
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

void failureLine(const QString &text)
{
    printLine(stderr, QString::fromLatin1(deployToolName) + QStringLiteral(": ") + text);
}

Progress::Progress() : m_shown(isatty(STDERR_FILENO) != 0) {}

void Progress::show(const QString &text)
{
    if (!m_shown)
        return;
    // The return and the erase to the line's end keep a shorter text from leaving the tail of a
    // longer one.
    std::fprintf(stderr, "\r\033[K%s", text.toLocal8Bit().constData());
    std::fflush(stderr);
    m_dirty = true;
}

void Progress::clear()
{
    if (m_dirty) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    m_dirty = false;
}
