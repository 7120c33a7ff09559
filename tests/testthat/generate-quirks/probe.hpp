// A C++ header (its <cstddef> keeps the C preprocessor out): its null pointer constant is no string.
#ifndef PROBE_HPP
#define PROBE_HPP

#include <cstddef>

namespace pr {
class Box {
public:
    int value() const { return 7; }
};
}  // namespace pr

#define PR_VERSION 113
#define PR_NULL nullptr
#define PR_NAME "box"

#endif
