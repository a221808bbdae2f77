/*
 * Keeps the added rows in a function-local static vector that is built on first use, so additions
 * made from static initializers in any source find it ready.
 */
#include "bench/support/FigureRows.h"

namespace {

std::vector<FigureRow>& rows()
{
    static std::vector<FigureRow> all;
    return all;
}

} // namespace

bool addFigureRows(std::vector<FigureRow> added)
{
    for (FigureRow& row : added)
        rows().push_back(std::move(row));
    return true;
}

const std::vector<FigureRow>& figureRows() { return rows(); }
