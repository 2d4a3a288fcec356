// A Qt Multimedia program for the deployment tests: decodes an audio file
// (QAudioDecoder, through the platform's media framework; no sound device)
// and says how many samples it got.
//   audio_app FILE [--stay]
// prints "decoded N samples" and "loaded" when the decoder finished ("no
// audio: ..." on an error), then quits, or with --stay waits to be ended.
// Started without arguments (as the window's Run starts a program), it
// decodes the file named by AUDIO_APP_FILE and waits to be ended.

#include <QAudioDecoder>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty() && qEnvironmentVariableIsSet("AUDIO_APP_FILE"))
        arguments = QStringList{qEnvironmentVariable("AUDIO_APP_FILE"), QStringLiteral("--stay")};
    if (arguments.isEmpty()) {
        std::fputs("audio_app: no file\n", stderr);
        return 2;
    }
    const bool stay = arguments.contains(QStringLiteral("--stay"));
    QAudioDecoder decoder;
    qint64 samples = 0;
    QObject::connect(&decoder, &QAudioDecoder::bufferReady, [&] {
        const QAudioBuffer buffer = decoder.read();
        samples += buffer.sampleCount();
    });
    const auto end = [&](int code) {
        if (!stay)
            app.exit(code);
    };
    QObject::connect(&decoder, &QAudioDecoder::finished, [&] {
        std::printf("decoded %lld samples\nloaded\n", static_cast<long long>(samples));
        std::fflush(stdout);
        end(0);
    });
    QObject::connect(&decoder, QOverload<QAudioDecoder::Error>::of(&QAudioDecoder::error), [&] {
        std::printf("no audio: %s\n", decoder.errorString().toLocal8Bit().constData());
        std::fflush(stdout);
        end(1);
    });
    decoder.setSourceFilename(arguments.first());
    decoder.start();
    return app.exec();
}
