#pragma once
// Tests that need a real audio server run only inside scripts/with-pulseaudio.sh, which says so
// in WYR_AUDIO_SERVER; a developer's plain ctest skips them.
#include <gtest/gtest.h>

#include <cstdlib>

#define SKIP_WITHOUT_AUDIO_SERVER()                                                           \
    if (std::getenv("WYR_AUDIO_SERVER") == nullptr)                                           \
    GTEST_SKIP() << "needs the test audio server: run it through scripts/with-pulseaudio.sh " \
                    "(./test.sh does)"
