#include "NullSink.h"

void NullSink::write(const int16_t*, size_t frames) {
    _pacer.pace(frames);
}

void NullSink::interrupt() {
    _pacer.interrupt();
}
