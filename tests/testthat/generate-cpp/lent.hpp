// Objects a library lends an R method for the length of one call: an item that lives on the
// library's stack while it calls the visitor, and a shelf R owns that it passes along.
#ifndef LENT_HPP
#define LENT_HPP

#include <string>

namespace lent {

class Tag {
  public:
    Tag() : weight_(7) {}
    int weight() const { return weight_; }

  private:
    int weight_;
};

class Item {
  public:
    explicit Item(const char *text) : text_(text) {}
    const char *text() const { return text_.c_str(); }
    const Tag &tag() const { return tag_; }

  private:
    std::string text_;
    Tag tag_;
};

class Shelf {
  public:
    Shelf() : count_(0) {}
    int count() const { return count_; }
    void add() { count_++; }

  private:
    int count_;
};

class Visitor {
  public:
    Visitor() {}
    virtual ~Visitor() {}
    virtual void visit(const Item &item) = 0;
    virtual void stock(Shelf *shelf) { (void)shelf; }
};

// Visits an item made for the call, gone when it returns.
inline void run(Visitor &v, const char *text) {
    Item item(text);
    v.visit(item);
}

// Gives the visitor the caller's shelf.
inline void restock(Visitor &v, Shelf &shelf) { v.stock(&shelf); }

}  // namespace lent

#endif
