// A sink that discards what it is given, paced by the application clock.
#pragma once

#include "AudioSink.h"
#include "ClockPacer.h"

class NullSink : public AudioSink {
public:
    void write(const int16_t* samples, size_t frames) override;
    void interrupt() override;

    const ClockPacer& pacer() const { return _pacer; }

private:
    ClockPacer _pacer{SampleRate};
};
