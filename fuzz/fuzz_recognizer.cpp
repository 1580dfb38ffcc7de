/*
 * Runs fuzzed text through classify and isBusyDatagram; volatile stores keep both results from
 * being dropped.
 */
#include "FuzzSupport.h"
#include "protocol/Recognizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = fuzz::text(data, size);
    volatile InboundKind kind = classify(input);
    volatile bool busy = isBusyDatagram(input);
    (void)kind;
    (void)busy;
    return 0;
}
