#pragma once
// The decoder options of the receive engine's tests.
#include "decoder_opts.hpp"

namespace wyr::testing {

// The default options; under a sanitizer the shallowest depth, as a busy machine runs it. The
// engine's tests check its threads, stages and events, which a shallow decode takes through the
// same paths, on clean signals it still finds, at a fraction of the deep decode's minutes there.
inline DecoderOpts engine_test_opts() {
    DecoderOpts opts = default_decoder_opts();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    opts.passes = 1;
    opts.subtract = false;
    opts.align_tries = 1;
    opts.align_full = 0;
    opts.coherent = 1;
    opts.osd_order = 0;
    opts.osd_candidates = 0;
    opts.ap = false;
#endif
    return opts;
}

}  // namespace wyr::testing
