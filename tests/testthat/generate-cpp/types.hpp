// Argument and result types of the C++ generator's tests: const references to scalars,
// vectors of objects, stream parameters, exceptions with 64-bit fields, character vectors.
#ifndef QUORVEL_TEST_TYPES_HPP
#define QUORVEL_TEST_TYPES_HPP

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ty {

enum Colour { red = 1, green = 2, blue = 4 };

// Const references to scalars and enumerations: values, converted as by value.
inline int add_ref(const int &a, const int &b) { return a + b; }
inline double scale_ref(const double &x, const float &f) { return x * f; }
inline bool flip_ref(const bool &b) { return !b; }
inline std::int64_t next_ref(const std::int64_t &v) { return v + 1; }
inline std::size_t twice_ref(const std::size_t &n) { return n * 2; }
inline int colour_ref(const Colour &c) { return static_cast<int>(c) * 10; }
inline std::string pad_ref(const std::string &s, const char &c) { return c + s + c; }

// Overloads by const reference rank as the by-value types do, whatever their order.
inline std::string which_ref(const float &) { return "float"; }
inline std::string which_ref(const int &) { return "int"; }
inline std::string which_ref(const bool &) { return "bool"; }
inline std::string which_ref(const std::int64_t &) { return "int64"; }
inline std::string which_ref(const double &) { return "double"; }
inline std::string which_ref(const std::string &) { return "string"; }

class Item {
  public:
    Item(int id = 0) : id_(id) {}
    int id() const { return id_; }
    void set(const int &id) { id_ = id; }
    const int &id_ref() const { return id_; }
    const Colour &colour() const { return colour_; }

  private:
    int id_;
    Colour colour_ = green;
};

// Cannot be copied: a vector of it is no R value.
class Locked {
  public:
    Locked() {}
    Locked(const Locked &) = delete;
    int value() const { return 1; }
};

class Shelf {
  public:
    explicit Shelf(int n = 0) {
        for (int i = 0; i < n; i++) {
            items_.push_back(Item(i + 1));
        }
    }
    std::vector<Item> copies() const { return items_; }
    const std::vector<Item> &items() const { return items_; }
    std::vector<Item *> pointers() {
        std::vector<Item *> out;
        for (auto &it : items_) {
            out.push_back(&it);
        }
        out.push_back(nullptr);
        return out;
    }
    void put(const std::vector<Item> &more) {
        items_.insert(items_.end(), more.begin(), more.end());
    }
    int sum(const std::vector<const Item *> &ps) const {
        int total = 0;
        for (const Item *p : ps) {
            total += p ? p->id() : 1000;
        }
        return total;
    }
    int size() const { return static_cast<int>(items_.size()); }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto &it : items_) {
            out.push_back("item" + std::to_string(it.id()));
        }
        return out;
    }
    // Output and input through streams.
    void print(std::ostream &out) const {
        out << "Shelf of " << items_.size();
        for (const auto &it : items_) {
            out << ' ' << it.id();
        }
    }
    void show(std::ostream &out = std::cout) const { out << "Shelf(" << items_.size() << ")"; }
    std::ostream &dump(std::ostream &os, const std::string &sep) const {
        for (const auto &it : items_) {
            os << it.id() << sep;
        }
        return os;
    }
    int load(std::istream &in) {
        int v, n = 0;
        while (in >> v) {
            items_.push_back(Item(v));
            n++;
        }
        if (!in.eof()) {
            throw std::invalid_argument("not a number");
        }
        return n;
    }
    // Streams R cannot make, and vectors of what R cannot hold.
    void save(std::ofstream &out) const { out << size(); }
    void wide(std::wostream &out) const { out << size(); }
    std::vector<Locked> lockeds() const { return std::vector<Locked>(); }
    std::vector<std::vector<int>> grid() const { return {}; }

  private:
    std::vector<Item> items_;
};

// The same function on a vector of objects by value: a list of owned copies.
inline std::vector<Item> make_items(const std::vector<int> &ids) {
    std::vector<Item> out;
    for (int id : ids) {
        out.push_back(Item(id));
    }
    return out;
}
inline std::string describe(const Item &it, std::ostream &out) {
    out << "Item " << it.id();
    return "done";
}

// Virtual methods with const reference parameters, implementable in R.
class Weigher {
  public:
    virtual ~Weigher() {}
    virtual double weigh(const int &x, const double &factor) const { return x * factor; }
    virtual void report(std::ostream &out) const { out << "weigher"; }
};
inline double weigh_all(const Weigher &w, int n) {
    double total = 0;
    for (int i = 1; i <= n; i++) {
        total += w.weigh(i, 0.5);
    }
    return total;
}

// A pointer to a stream is written as a reference to one is; an object that keeps its stream
// cannot be made from R, and a stream is no result.
inline void greet(std::ostream *out, const std::string &name) { *out << "hi " << name; }
class Reader {
  public:
    explicit Reader(std::istream &in) : in_(in) {}
    std::istream &stream() { return in_; }

  private:
    std::istream &in_;
};

// A vector that only declarations name: castxml gives its name, not its element type.
class Tag {
  public:
    int n;
};
std::vector<Tag> stored_tags();
std::vector<const Tag *> stored_tag_pointers();

// Objects given through out-parameters (T **out, T *&out): owned by R where the annotation
// file says so (types.dcf), lent otherwise. live_dbs() counts the objects alive.
inline int &db_count() {
    static int n = 0;
    return n;
}
class Db {
  public:
    explicit Db(const std::string &name) : name_(name) { ++db_count(); }
    ~Db() { --db_count(); }
    static int open(const char *name, Db **out) {
        if (!*name) {
            *out = nullptr;
            return 1;
        }
        *out = new Db(name);
        return 0;
    }
    static void lend(Db **out) {
        static Db shared("shared");
        *out = &shared;
    }
    static void make(const std::string &name, Db *&out) { out = new Db(name); }
    std::string name() const { return name_; }

  private:
    std::string name_;
};
inline void close_db(Db *db) { delete db; }
inline int live_dbs() { return db_count(); }

// An exception whose 64-bit fields must keep every bit.
class Overflow : public std::runtime_error {
  public:
    Overflow()
        : std::runtime_error("too large"),
          offset(9007199254740993LL),
          mask(18446744073709551614ULL),
          count(12),
          delta(-9007199254740993LL),
          small(-3) {}
    std::int64_t offset;
    std::uint64_t mask;
    std::size_t count;
    long long delta;
    std::ptrdiff_t small;
    std::size_t limit() const { return static_cast<std::size_t>(-1); }
};
inline void overflow() { throw Overflow(); }

// Character vectors: each element's bytes in UTF-8, as the library sees them.
inline std::string hex_of(const std::string &s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
inline std::string join_hex(const std::vector<std::string> &xs) {
    std::string out;
    for (const auto &x : xs) {
        out += (out.empty() ? "" : " ") + hex_of(x);
    }
    return out;
}
inline std::string join_chars(const char **items, int n) {
    std::string out;
    for (int i = 0; i < n; i++) {
        out += (i ? " " : "") + hex_of(items[i]);
    }
    return out;
}
inline std::string join_listed(const char *const *items) {
    std::string out;
    for (int i = 0; items[i]; i++) {
        out += (i ? " " : "") + hex_of(items[i]);
    }
    return out;
}
inline std::size_t total_length(const char *const *names, std::size_t count) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; i++) {
        total += std::char_traits<char>::length(names[i]);
    }
    return total;
}

}  // namespace ty

#endif
