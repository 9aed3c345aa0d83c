// Table rows print as their names in test output, not as their bytes. A test
// file brings this into the namespace of its rows (`using
// orv::test::PrintTo;`), where GoogleTest looks for it.
#pragma once

#include <ostream>

namespace orv::test {

template <class Row>
requires requires(const Row& row) {
    row.name;
}
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

} // namespace orv::test
