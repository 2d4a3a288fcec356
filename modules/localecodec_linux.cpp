#include "localecodec.h"

void useLosslessLocaleCodec()
{
    // Qt owns its codecs from their making on and deletes them at exit.
    static QTextCodec *const codec = new LosslessUtf8Codec;
    QTextCodec::setCodecForLocale(codec);
}
