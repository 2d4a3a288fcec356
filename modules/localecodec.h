#pragma once

// Names and arguments on Linux are bytes, not always UTF-8. Qt converts them
// with the locale's codec (QFile::encodeName and decodeName, the arguments of
// QCoreApplication and QProcess, folder listings); this one makes that
// conversion lossless, so that every name reaches the system call as it came.

#include <QTextCodec>

// UTF-8 as Qt reads and writes it, except that a byte that is no part of a
// valid sequence becomes a lone surrogate U+DC80..U+DCFF of its own and is
// written back as that byte. Every byte string decodes to a string that
// encodes back to it. Other lone surrogates are written as '?'.
class LosslessUtf8Codec : public QTextCodec
{
public:
    QByteArray name() const override;
    int mibEnum() const override;

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override;
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override;
};

// Makes LosslessUtf8Codec the locale's codec where names are bytes (Linux),
// before the application object is made; Windows names and arguments are
// UTF-16 already, and nothing changes there. Once per process; later calls
// do nothing.
void useLosslessLocaleCodec();
