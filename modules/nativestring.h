#pragma once

// Paths cross the operating-system layer in its native form; these convert
// them to and from Qt's strings, once, at the border.

#include "platform.h"

#include <QFile>
#include <QString>

inline QString fromNative(const NativeString &s)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(s);
#else
    return QFile::decodeName(QByteArray(s.data(), int(s.size())));
#endif
}

inline NativeString toNative(const QString &s)
{
#ifdef Q_OS_WIN
    return s.toStdWString();
#else
    return QFile::encodeName(s).toStdString();
#endif
}
