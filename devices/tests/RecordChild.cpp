// A recording that runs until it is killed: the kill test's child process.
// Usage: wave_record_child FILE. Prints "recording" once the file is open.
#include "devices/MMWaveRecorder.h"
#include "files/MMWave.h"
#include "platform/audio/AudioService.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wave_record_child FILE\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    try {
        TMMWaveRecorder rec;
        rec.SetSampleRate(44100);
        rec.SetBitLength(b16Bit);
        rec.SetMode(mStereo);
        rec.SetBufferSize(8192);
        rec.SetMaxRecordTime(-1);
        rec.Wave().SetFileName(argv[1]);
        rec.OnStop = [](TObject*) { QCoreApplication::exit(1); };
        rec.StartRecording();
        std::printf("recording\n");
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
