// Functions that do nothing, for the Python benchmark's bare ctypes calls:
// one without arguments, and one with orvo_invoke's arguments and result.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) void orvo_bench_nothing() {}

__attribute__((visibility("default"))) int32_t orvo_bench_nothing_invoke(void *, int32_t, int32_t, const void *,
                                                                         int32_t, void *)
{
    return 0;
}
}
