#pragma once

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

// FUZZ_TARGET(name) { body } defines one target's run over one input. Built
// for libFuzzer (ORVOLINK_LIBFUZZER), it is the program's entry point; built
// into a test program, it registers under its name, so that the test can
// replay the seed corpus and every input that once broke an invariant.
#ifdef ORVOLINK_LIBFUZZER
#define FUZZ_TARGET(name)                                                           \
    static int fuzzOne(const uint8_t *data, size_t size);                           \
    extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)                    \
    {                                                                               \
        Fuzz::initialise(argc, argv);                                               \
        return 0;                                                                   \
    }                                                                               \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)         \
    {                                                                               \
        return fuzzOne(data, size);                                                 \
    }                                                                               \
    static int fuzzOne(const uint8_t *data, size_t size)
#else
#define FUZZ_TARGET(name)                                                           \
    static int fuzzOne(const uint8_t *data, size_t size);                           \
    [[maybe_unused]] static const bool name##Registered = Fuzz::registerTarget(#name, fuzzOne); \
    static int fuzzOne(const uint8_t *data, size_t size)
#endif
