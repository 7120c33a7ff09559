// A small C++ library for the generator's tests of what R may pass and keep: object pointers
// that must not be null and ones that may be, in-out strings, calls whose result says they
// failed after writing part of their out-parameters, and references into a container whose
// storage later calls change. Header-only.
#ifndef SAFETY_HPP
#define SAFETY_HPP

#include <string>
#include <vector>

namespace sf {

// A tree whose children live in a std::vector: a reference to a child dangles when the
// vector grows or is cleared.
class Tree {
public:
    explicit Tree(int value = 0) : value_(value) {}
    int value() const { return value_; }
    void set(int value) { value_ = value; }
    // A new last child, by reference (the vector may move every child).
    Tree &add(int value) {
        kids_.push_back(Tree(value));
        return kids_.back();
    }
    // A child by position; changes nothing.
    Tree &child(int i) { return kids_.at(static_cast<size_t>(i)); }
    const Tree &first() const { return kids_.at(0); }
    int count() const { return static_cast<int>(kids_.size()); }
    void clear() { kids_.clear(); }
    void swap(Tree &other) { kids_.swap(other.kids_); }
    // Moves every child of other to the end of this tree.
    void take(Tree &other) {
        for (const Tree &k : other.kids_) kids_.push_back(k);
        other.kids_.clear();
    }

private:
    int value_;
    std::vector<Tree> kids_;
};

// Two trees as public fields: a field is part of its object, and assigning it replaces what
// the field's tree held.
struct Pair {
    Pair() {}
    Tree left;
    Tree right;
};

// Pairs in a vector: a field reference of one ends with it.
class Shelf {
public:
    Pair &add() {
        pairs_.push_back(Pair());
        return pairs_.back();
    }
    void clear() { pairs_.clear(); }

private:
    std::vector<Pair> pairs_;
};

// Reads through the pointer: a null one would crash.
inline int value_of(const Tree *t) { return t->value(); }
// Documented to take a null pointer (annotated Null:).
inline int value_or(const Tree *t, int fallback) { return t ? t->value() : fallback; }
// A null default: the pointer may be null.
inline int value_or_zero(const Tree *t = nullptr) { return t ? t->value() : 0; }
inline int by_reference(const Tree &t) { return t.value(); }

class Counter {
public:
    // Takes a start node that may be null (annotated Null:).
    explicit Counter(const Tree *start) : n_(start ? start->count() : -1) {}
    int n() const { return n_; }
    // Needs a node.
    int add(const Tree *t) { return n_ += t->count(); }

private:
    int n_;
};

// In-out strings: one that may be null (annotated Null:), one with a null default, one that
// must not be null.
inline bool append_to(std::string *s, const std::string &more) {
    if (!s) return false;
    s->append(more);
    return true;
}
inline int shout(int times, std::string *s = nullptr) {
    if (!s) return -1;
    for (char &c : *s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return times;
}
inline void reverse(std::string *s) { *s = std::string(s->rbegin(), s->rend()); }

// Calls that fail after writing part of their out-parameters.
// Fills n bytes of out; fails for n above limit, having sized out for n and written nothing.
inline bool fill(double n, double limit, std::string *out) {
    out->resize(static_cast<size_t>(n));
    if (n > limit) return false;
    out->assign(static_cast<size_t>(n), 'x');
    return true;
}
// 0 for success; a negative code, having written a partial value, for text that is no digit.
inline int parse_digit(const char *text, int *value) {
    *value = -99;
    if (!text[0] || text[0] < '0' || text[0] > '9') return text[0] ? -2 : -1;
    *value = text[0] - '0';
    return 0;
}
inline const char *parse_message(int code) { return code == -1 ? "empty text" : "not a digit"; }

class Parser {
public:
    // Succeeds only for a non-negative value; writes the doubled value either way.
    bool doubled(int v, int *out) const {
        *out = 2 * v;
        return v >= 0;
    }
    std::string last() const { return last_; }
    bool remember(const std::string &text, std::string *previous) {
        *previous = last_;
        if (text.empty()) return false;
        last_ = text;
        return true;
    }

private:
    std::string last_;
};

}  // namespace sf

#endif
