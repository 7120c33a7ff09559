// A second small library for the C++ generator's tests, one construct each: members named as
// R's macros, arguments of each kind (names and values, arrays, in-out strings, omittable
// pointers), overload sets whose order shows a wrong rank, 64-bit results, builders, a class
// known only as a friend, declarations defined elsewhere or nowhere, and a visitor whose
// constructor has a default argument.
#ifndef EXTRAS_HPP
#define EXTRAS_HPP

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ex {

class Store {
    friend class Auditor;

  public:
    Store() : count_(0) {}
    // Named as R's macros (Free, length, error): the glue must not rename them.
    void Free() { count_ = 0; }
    int length() const { return count_; }
    bool error() const { return count_ < 0; }
    // A name and a value, not a buffer and its size.
    void Set(const char *name, int value) {
        last_ = name;
        count_ = value;
    }
    std::string last() const { return last_; }
    // A pointer to n numbers the library reads and writes.
    void shift(double *values, int n) const {
        for (int i = 0; i < n; i++) values[i] += count_;
    }
    // A pointer to n numbers the library only writes (Out: in extras.dcf).
    void fill(int *out, int n) const {
        for (int i = 0; i < n; i++) out[i] = count_ * (i + 1);
    }
    // Builders: return the object itself.
    Store &add(int k) {
        count_ += k;
        return *this;
    }
    Store *self() { return this; }
    // Declared here, defined in extras-impl.hpp.
    int twice() const;
    // Declared, and defined nowhere: no library exports it either.
    int missing() const;
    // Left out by the annotation file.
    int hidden() const { return 7; }

  private:
    int count_;
    std::string last_;
};

// Overload sets, each declared in an order that a wrong rank shows.
inline std::string kind(double) { return "double"; }
inline std::string kind(int) { return "int"; }
inline std::string kind(long long) { return "int64"; }
inline std::string kind(bool) { return "bool"; }
inline std::string kind(const std::string &) { return "string"; }
inline double push(float v) { return v; }
inline double push(double v) { return v; }
inline std::string put(char c) { return std::string("char ") + c; }
inline std::string put(int) { return "int"; }
inline std::string letter(char c) { return std::string(1, c); }
// Two overloads R cannot tell apart.
inline int same(short v) { return v; }
inline int same(int v) { return v + 1; }

// In-out strings, out-parameters, and a pointer with a null default.
inline bool replace(std::string *text, const std::string &from, const std::string &to) {
    size_t at = text->find(from);
    if (at == std::string::npos) return false;
    text->replace(at, from.size(), to);
    return true;
}
inline void upper(std::string &text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}
inline bool parse(const std::string &text, int *value) {
    *value = static_cast<int>(text.size());
    return !text.empty();
}
inline int report(int v, FILE *out = 0) {
    if (out) fprintf(out, "%d\n", v);
    return v;
}

// 64-bit results.
inline unsigned long long biggest() { return 18446744073709551615ULL; }
inline unsigned long long large() { return 9007199254740993ULL; }
inline long long negative() { return -5; }

// Sizes and 64-bit values: the same functions in the namespace (C++ glue) and at file scope
// (C glue), which must cross alike.
#define CROSS_FUNCTIONS                                                               \
    inline size_t cross_size(size_t n) { return n * 2; }                                \
    inline size_t cross_size_error(void) { return (size_t)-2; }                        \
    inline int cross_is_error(size_t code) { return code > (size_t)-100; }             \
    inline ssize_t cross_ssize(ssize_t n) { return -n; }                               \
    inline uint64_t cross_u64(uint64_t v) { return v + 1; }                            \
    inline int64_t cross_i64(int64_t v) { return v - 1; }                              \
    inline long long cross_ll(long long v) { return v * 2; }                           \
    inline unsigned long long cross_ull_high(void) { return 18446744073709551614ULL; } \
    inline size_t cross_length(const char *s) { return strlen(s); }                    \
    inline const char *cross_bytes(void) { return "caf\xe9"; }                         \
    inline const char *cross_utf8(void) { return "caf\xc3\xa9"; }
CROSS_FUNCTIONS
inline int cross_maybe(const char *s) { return s ? (int)strlen(s) : -1; }
inline std::vector<size_t> sizes(size_t n) { return std::vector<size_t>(2, n); }
inline std::vector<std::string> names_of() { return {"ok", "caf\xe9"}; }

// Vectors of numbers in and out, 64-bit ones included.
inline std::vector<long long> widen(const std::vector<int> &xs) {
    std::vector<long long> out;
    for (int x : xs) out.push_back(x * 3000000000LL);
    return out;
}
inline long long total(const std::vector<long long> &xs) {
    long long t = 0;
    for (long long x : xs) t += x;
    return t;
}

inline int count_true(const std::vector<bool> &xs) {
    int n = 0;
    for (bool x : xs) n += x;
    return n;
}

// Templates, instantiated by the annotation file.
class Bag {
  public:
    Bag() : v_(2.5) {}
    template <class T>
    T get() const {
        return static_cast<T>(v_);
    }

  private:
    double v_;
};
template <class T>
T twice(T x) {
    return x + x;
}

// A visitor whose constructor takes a default argument.
class Visitor {
  public:
    explicit Visitor(int start = 10) : start_(start) {}
    virtual ~Visitor() {}
    virtual int visit(int x) { return x + start_; }

  private:
    int start_;
};
inline int visit_all(Visitor &v, int n) {
    int total = 0;
    for (int i = 0; i < n; i++) total += v.visit(i);
    return total;
}

// A visitor whose leading constructor parameter R cannot pass: the annotation file fixes it.
class Tally : public Visitor {
  public:
    explicit Tally(FILE *log = 0, int start = 20) : Visitor(start), log_(log) {}
    bool logs() const { return log_ != 0; }

  private:
    FILE *log_;
};

// A view of characters it does not own (a string-piece).
class Piece {
  public:
    Piece(const char *p) : data_(p), size_(static_cast<int>(strlen(p))) {}
    Piece(const char *p, int n) : data_(p), size_(n) {}
    int size() const { return size_; }
    std::string str() const { return std::string(data_, static_cast<size_t>(size_)); }

  private:
    const char *data_;
    int size_;
};
inline std::string echo(Piece p) { return p.str(); }
inline int measure(const Piece &p) { return p.size(); }

// An exception that tells where: a data member and const accessors.
struct Where {
    int line;
    int column;
};
class ParseError : public std::runtime_error {
  public:
    ParseError(const std::string &what, int line_, const std::string &token)
        : std::runtime_error(what), line(line_), at{line_ * 10, 7}, token_(token) {}
    int line;
    Where at;
    const std::string &token() const { return token_; }
    bool fatal() const { return line > 2; }

  private:
    std::string token_;
};
inline void parse_or_throw(int line) { throw ParseError("unexpected token", line, "}"); }

// Comparisons, indexing and a stream output operator.
class Table {
  public:
    explicit Table(const std::string &name) : name_(name) {}
    std::string operator[](int i) const { return name_ + "#" + std::to_string(i); }
    bool operator==(const Table &other) const { return name_ == other.name_; }
    bool operator<(const Table &other) const { return name_ < other.name_; }
    const std::string &name() const { return name_; }

  private:
    std::string name_;
};
inline std::ostream &operator<<(std::ostream &os, const Table &t) { return os << "Table " << t.name(); }

// A map-like class: indexed by position, and assigned through the index.
class Row {
  public:
    Row() {}
    Table &operator[](int i) { return cells_[i % 2]; }
    const Table &operator[](int i) const { return cells_[i % 2]; }

  private:
    Table cells_[2] = {Table("a"), Table("b")};
};

// A method whose R name is another class's constructor (ex_node_ref).
class node {
  public:
    int ref() const { return 7; }
};
class node_ref {
  public:
    int id() const { return 8; }
};

// Declared, never defined.
class Opaque;
inline Opaque *no_opaque() { return 0; }

// A trait: a struct template instantiated by an inline function, known to R as no record.
template <class T>
struct is_wide {
    static const bool value = sizeof(T) > 4;
};
inline bool long_is_wide() { return is_wide<long>::value; }

}  // namespace ex

extern "C" {
CROSS_FUNCTIONS
}

#include "extras-impl.hpp"

#endif
