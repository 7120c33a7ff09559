// A small C++ library, all inline, for the C++ generator's tests: classes with overloaded
// constructors and methods, a static method, fields, enums and constants in a class and a
// namespace, std::string and std::vector in and out, exceptions of the library's own class,
// and an interface with virtual methods that R code implements.
#ifndef GEOMETRY_HPP
#define GEOMETRY_HPP

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace geo {

enum Unit { Millimetre = 1, Metre = 1000 };
const int kVersion = 3;

class GeometryError : public std::runtime_error {
  public:
    explicit GeometryError(const std::string &what) : std::runtime_error(what) {}
};

class Point {
  public:
    enum Quadrant { First = 1, Second, Third, Fourth };
    static const int kDimensions = 2;

    double x;
    double y;

    Point() : x(0), y(0) {}
    Point(double x_, double y_) : x(x_), y(y_) {}
    explicit Point(int both) : x(both), y(both) {}

    double norm2() const { return x * x + y * y; }
    void scale(double by) {
        x *= by;
        y *= by;
    }
    void scale(double bx, double by) {
        x *= bx;
        y *= by;
    }
    Point plus(const Point &other) const { return Point(x + other.x, y + other.y); }
    Quadrant quadrant() const {
        if (x == 0 && y == 0) throw GeometryError("the origin is in no quadrant");
        return x > 0 ? (y > 0 ? First : Fourth) : (y > 0 ? Second : Third);
    }
    std::string label(const std::string &prefix = "P") const {
        return prefix + "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
    static Point origin() { return Point(); }
};

class Polygon {
  public:
    std::string name;

    explicit Polygon(const std::string &name_) : name(name_) {}
    void add(const Point &p) { points_.push_back(p); }
    void addAll(const std::vector<double> &xs, const std::vector<double> &ys) {
        if (xs.size() != ys.size()) throw std::invalid_argument("xs and ys differ in length");
        for (size_t i = 0; i < xs.size(); i++) points_.push_back(Point(xs[i], ys[i]));
    }
    size_t size() const { return points_.size(); }
    Point &at(size_t i) {
        if (i >= points_.size()) throw std::out_of_range("no such point");
        return points_[i];
    }
    std::vector<double> xs() const {
        std::vector<double> out;
        for (const Point &p : points_) out.push_back(p.x);
        return out;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const Point &p : points_) out.push_back(p.label());
        return out;
    }
    long long area2x() const {
        long long twice = 0;
        for (size_t i = 0; i < points_.size(); i++) {
            const Point &a = points_[i];
            const Point &b = points_[(i + 1) % points_.size()];
            twice += (long long)(a.x * b.y - b.x * a.y);
        }
        return twice;
    }
    bool describe(std::string *out) const {
        *out = name + " with " + std::to_string(points_.size()) + " points";
        return !points_.empty();
    }

  private:
    std::vector<Point> points_;
};

// An interface: a visitor that receives points and bytes, and a default method.
class Visitor {
  public:
    Visitor() {}
    virtual ~Visitor() {}
    virtual bool visit(double x, double y) = 0;
    virtual void bytes(const char *data, size_t n) { (void)data, (void)n; }
    virtual std::string name() const { return "visitor"; }
    virtual const char *chunk(size_t *length) {
        *length = 0;
        return "";
    }
};

// Calls the visitor on each point, until it returns false; gives the count visited.
inline int walk(const Polygon &poly, Visitor *visitor) {
    int n = 0;
    for (size_t i = 0; i < poly.size(); i++) {
        Point p = const_cast<Polygon &>(poly).at(i);
        n++;
        if (!visitor->visit(p.x, p.y)) break;
    }
    return n;
}

// Hands the visitor some bytes (with a zero byte inside) and its own name back, joined.
inline std::string feed(Visitor *visitor, const std::string &data) {
    visitor->bytes(data.data(), data.size());
    return visitor->name() + ":" + std::to_string(data.size());
}

// Reads the visitor's chunks until one is empty, concatenated.
inline std::string drain(Visitor *visitor) {
    std::string out;
    for (;;) {
        size_t n = 0;
        const char *p = visitor->chunk(&n);
        if (n == 0) break;
        out.append(p, n);
    }
    return out;
}

inline std::string join(const std::vector<std::string> &parts, const std::string &sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); i++) out += (i ? sep : "") + parts[i];
    return out;
}

inline void fail(int code) {
    if (code == 1) throw GeometryError("failed with code 1");
    if (code == 2) throw std::bad_alloc();
    if (code == 3) throw 42;
}

// Counts its live instances. The annotation file makes R own what make_counted and
// make_released return; make_plain's result stays the library's.
class Counted {
  public:
    explicit Counted(int v) : value(v) { ++counter(); }
    ~Counted() { --counter(); }
    static int live() { return counter(); }
    int value;

  private:
    static int &counter() {
        static int n = 0;
        return n;
    }
};

inline Counted *make_counted(int v) { return new Counted(v); }
inline Counted *make_released(int v) { return new Counted(v); }
inline Counted *make_plain(int v) { return new Counted(v); }
inline void release(Counted *c) { delete c; }

// Walks while it holds a Counted on the heap: the Counted is gone when the walk ends, by
// returning or by an exception through its frame (an R override that failed).
inline int walk_holding(const Polygon &poly, Visitor *visitor) {
    std::unique_ptr<Counted> held(new Counted(0));
    return walk(poly, visitor) + held->value;
}

}  // namespace geo

#endif
