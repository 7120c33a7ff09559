// Operators and templates for the generator's tests: references to values written through,
// comparisons declared outside their class, variadic templates, and an index that is a
// member template overloaded const and non-const whose result is a handle.
#ifndef OPERATORS_HPP
#define OPERATORS_HPP

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ops {

enum Colour { red, green, blue };

// Values reached through non-const references.
class Vec {
  public:
    explicit Vec(int n) : xs_(static_cast<size_t>(n), 0.0) {}
    double &operator[](size_t i) { return xs_.at(i); }
    int &at(int i) { return counts_.at(static_cast<size_t>(i)); }
    int &count() { return count_; }
    Colour &colour() { return colour_; }
    std::string &label() { return label_; }
    bool &flag() { return flag_; }
    double sum() const {
        double s = 0;
        for (double x : xs_) s += x;
        return s;
    }
    int counted() const { return counts_[0] + counts_[1] + count_; }

  private:
    std::vector<double> xs_;
    std::vector<int> counts_ = std::vector<int>(2, 0);
    int count_ = 0;
    Colour colour_ = red;
    std::string label_;
    bool flag_ = false;
};

// Comparisons outside the class: friends defined in it, and functions of the namespace.
class Point {
  public:
    Point(int x, int y) : x_(x), y_(y) {}
    int x() const { return x_; }
    friend bool operator==(const Point &a, const Point &b) { return a.x_ == b.x_ && a.y_ == b.y_; }
    friend bool operator<(const Point &a, const Point &b) {
        return a.x_ < b.x_ || (a.x_ == b.x_ && a.y_ < b.y_);
    }

  private:
    int x_, y_;
};
inline bool operator!=(const Point &a, const Point &b) { return !(a == b); }
inline bool operator<=(const Point &a, const Point &b) { return a < b || a == b; }
inline bool operator>(const Point &a, const Point &b) { return b < a; }
inline bool operator>=(const Point &a, int x) { return a.x() >= x; }

inline std::string text_of(int v) { return "i" + std::to_string(v); }
inline std::string text_of(double v) { return "d" + std::to_string(static_cast<int>(v * 10)); }
inline std::string text_of(const std::string &v) { return "s" + v; }
inline std::string text_of(bool v) { return v ? "true" : "false"; }

// Variadic templates.
template <typename... Args> int count_args(Args...) { return static_cast<int>(sizeof...(Args)); }
template <typename... Args> std::string joined(const Args &...args) {
    std::string s;
    int each[] = {0, (s += text_of(args) + ";", 0)...};
    (void)each;
    return s;
}

// A handle to one entry of a Sheet: assigning it writes the entry.
class Cell {
  public:
    Cell(std::shared_ptr<std::map<std::string, std::string>> data, const std::string &key)
        : data_(data), key_(key) {}
    Cell(const Cell &other) = default;
    std::string text() const {
        auto it = data_->find(key_);
        return it == data_->end() ? "(none)" : it->second;
    }
    Cell &operator=(const Cell &other) {
        (*data_)[key_] = other.text();
        return *this;
    }
    template <typename T> Cell &operator=(const T &value) {
        (*data_)[key_] = text_of(value);
        return *this;
    }

  private:
    std::shared_ptr<std::map<std::string, std::string>> data_;
    std::string key_;
};

// Indexed by key through a member template, const and non-const.
class Sheet {
  public:
    Sheet() : data_(std::make_shared<std::map<std::string, std::string>>()) {}
    template <typename Key> const Cell operator[](const Key &key) const { return Cell(data_, text_of(key)); }
    template <typename Key> Cell operator[](const Key &key) { return Cell(data_, text_of(key)); }
    int size() const { return static_cast<int>(data_->size()); }

  private:
    std::shared_ptr<std::map<std::string, std::string>> data_;
};

// Indexed only through a checked at().
class Slots {
  public:
    Slots() : xs_(3, 0) {}
    int &at(int i) { return xs_.at(static_cast<size_t>(i)); }
    int total() const { return xs_[0] + xs_[1] + xs_[2]; }

  private:
    std::vector<int> xs_;
};

// Objects indexed through at(), as a standard container's are.
class Path {
  public:
    Path() : points_(2, Point(0, 0)) {}
    Point &at(int i) { return points_.at(static_cast<size_t>(i)); }

  private:
    std::vector<Point> points_;
};

// A value that tests as a logical, and negates.
class Level {
  public:
    explicit Level(int v) : v_(v) {}
    explicit operator bool() const { return v_ != 0; }
    bool operator!() const { return v_ == 0; }
    Level operator-() const { return Level(-v_); }
    int value() const { return v_; }

  private:
    int v_;
};

// A method whose R name is the enumeration's (ops_shape_kind).
enum shape_kind { round_shape, square_shape };
class shape {
  public:
    shape_kind kind() const { return square_shape; }
};

// An interface implemented in R: its help page says what the R methods are called with.
class Sink {
  public:
    virtual ~Sink() {}
    virtual void write(const char *data, size_t size) = 0;
    virtual int scale(int n) const { return n; }
};
inline int feed(Sink &s) {
    s.write("abc", 3);
    return s.scale(2);
}

} // namespace ops

#endif
