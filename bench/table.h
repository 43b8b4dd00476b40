#pragma once

#include "figures.h"

namespace orvando::bench {

// Prints the rows under the header, in columns as wide as their widest cell.
void PrintTable(const Row& header, const Rows& rows);

}  // namespace orvando::bench
