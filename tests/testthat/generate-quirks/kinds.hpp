// A method and an enumeration whose R names are the same: t_node_kind.
#ifndef KINDS_HPP
#define KINDS_HPP

namespace t {
enum node_kind { kind_a, kind_b };

class node {
public:
    node_kind kind() const { return kind_b; }
    int depth() const { return 1; }
};
}  // namespace t

#endif
