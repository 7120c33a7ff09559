// The out-of-class inline definitions of extras.hpp.
#ifndef EXTRAS_IMPL_HPP
#define EXTRAS_IMPL_HPP

namespace ex {

inline int Store::twice() const { return 2 * count_; }

}  // namespace ex

#endif
