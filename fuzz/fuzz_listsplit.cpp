#include "FuzzSupport.h"
#include "protocol/ListSplit.h"

// The first byte picks the delimiter, the rest is the list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QChar delimiter = QLatin1Char(static_cast<char>(data[0]));
    const QString input = fuzz::text(data + 1, size - 1);
    const QStringList items = splitList(input, delimiter);
    // Items are pieces of the input: never more characters than it has.
    int total = 0;
    for (const QString& item : items)
        total += item.size();
    if (total > input.size())
        __builtin_trap();
    return 0;
}
