/*
 * Searches the tables in order; character() accepts the nullptr of a miss.
 */
#include "codepages.h"

const CodePages::Table *CodePages::find(int number)
{
    for (const Table &table : tables) {
        if (table.number == number)
            return &table;
    }
    return nullptr;
}
