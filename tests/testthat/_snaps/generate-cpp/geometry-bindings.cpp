
/*
 * Lets R code create and use the C++ classes of the geo library through .Call, and lets a list of
 * R functions act as a geo::Visitor. A call enters by an extern "C" wrapper, which converts the R
 * arguments, runs the library inside a try block, and raises errors after that block, because an R
 * error jumps over C++ frames without running destructors. Objects travel as tagged external
 * pointers: the qc_as_ functions turn them back into C++ pointers, and finalizers free what R
 * owns. In the other direction, library calls on qc_R_geo_Visitor build an R call and run it under
 * qc_guarded. The table at the end registers the wrappers.
 */
namespace {

// Names and values are parallel arrays: the name at an index belongs to the value at the same
// index, so value 2 at index 1 is "Second". Both must keep the same order and length, because the
// quadrant wrapper passes the length as a plain 4.
const char *const qc_enum_geo_Point_Quadrant_names[] = {"First", "Second", "Third", "Fourth"};
const int qc_enum_geo_Point_Quadrant_values[] = {1, 2, 3, 4};
const char *const qc_enum_geo_Unit_names[] = {"Millimetre", "Metre"};
// The values are not consecutive: "Metre" sits at index 1 but has the value 1000. A value
// therefore has to be searched for in this array and can't serve as an index into the names.
const int qc_enum_geo_Unit_values[] = {1, 1000};

// Declared ahead of their definitions, which follow further down beside the tag lists they read.
inline geo::GeometryError *qc_as_geo_GeometryError(SEXP x, const char *arg, int allow_null);
inline geo::Point *qc_as_geo_Point(SEXP x, const char *arg, int allow_null);
inline geo::Polygon *qc_as_geo_Polygon(SEXP x, const char *arg, int allow_null);
inline geo::Visitor *qc_as_geo_Visitor(SEXP x, const char *arg, int allow_null);
inline geo::Counted *qc_as_geo_Counted(SEXP x, const char *arg, int allow_null);

// geo::Visitor implemented in R: each override calls the R function that the method list names.
class qc_R_geo_Visitor final : public geo::Visitor, public RDerivedClass {
  public:
    // The geo::Visitor base is built first, from the forwarded arguments, and RDerivedClass
    // second, from the method list. That base order also means the two subobjects lie at different
    // addresses within one object, which matters wherever a pointer passes through void *.
    template <typename... A>
    explicit qc_R_geo_Visitor(SEXP methods, A &&...a) : geo::Visitor(std::forward<A>(a)...), RDerivedClass(methods) {}
    // Lets go of the R values still held for the library. The loop bound must equal the length of
    // kept_; an empty slot is a null pointer and is skipped.
    ~qc_R_geo_Visitor() {
        for (int i = 0; i < 2; i++) {
            if (kept_[i]) {
                R_ReleaseObject(kept_[i]);
            }
        }
    }
    // Supplies no default method list. Fallbacks are coded in the overrides instead: those of
    // bytes, name and chunk call the geo::Visitor version when lookupFunction finds nothing.
    SEXP R_getDefaultMethods() const override { return R_NilValue; }
    // Keeps what an R method returned while the library reads it: until the next call.
    void qc_keep(int slot, SEXP value) {
        // The new value is preserved before the old one is released. If an R method returns the
        // same object twice, its hold count goes from 1 to 2 and back to 1; in the opposite order
        // it would drop to 0 in between and R could collect it.
        R_PreserveObject(value); /* released by the next qc_keep or the destructor */
        if (kept_[slot]) {
            R_ReleaseObject(kept_[slot]);
        }
        // Stored last, so if R_PreserveObject fails with an R error the slot still names the old
        // value, which is still held.
        kept_[slot] = value;
    }
    // Overrides geo::Visitor::visit: calls the R method "visit".
    bool visit(double x1, double x2) noexcept(noexcept(std::declval<geo::Visitor &>().visit(std::declval<double>(), std::declval<double>()))) override {
        // The R function is looked up again on each call, so the override works with whatever the
        // method list holds at that moment.
        SEXP fn = lookupFunction("visit");
        if (!fn) {
            // There is no library version to call here, so a missing method gives false.
            // qc_check_methods is given "visit" as a required name when the object is made from R.
            return {};
        }
        // Carries the arguments in and the result out. The lambda below captures nothing, so that
        // it can convert to a plain function pointer, and this struct is its one link to the
        // surrounding call. The pointers p1 and p2 refer to the parameters of this call and are
        // good only while it runs.
        struct Frame {
            qc_R_geo_Visitor *self;
            SEXP fn;
            int slot;
            typename std::add_pointer<decltype(x1)>::type p1;
            typename std::add_pointer<decltype(x2)>::type p2;
            bool ret;
        } f;
        // In the const override, name, this cast removes const so that callMethod and qc_keep can
        // be used; here it changes nothing.
        f.self = const_cast<qc_R_geo_Visitor *>(this);
        f.fn = fn;
        f.slot = 0;
        f.p1 = &x1;
        f.p2 = &x2;
        // Runs the lambda with f as its data and reports failure as a non-zero result. The R work
        // is kept inside so that an R error doesn't jump straight through the library's C++
        // frames, which lie between this override and the wrapper that called the library.
        int failed = qc_guarded(
            [](RCallback *, void *data) -> SEXP {
                Frame *f = static_cast<Frame *>(data);
                // An R call is a linked list whose first cell is the function and whose other
                // cells are the arguments. Three cells give fn(x1, x2), so visit(1.5, 2) becomes
                // fn(1.5, 2). The list is protected because Rf_ScalarReal allocates, and an
                // allocation can trigger garbage collection.
                SEXP call = PROTECT(Rf_allocVector(LANGSXP, 3));
                SETCAR(call, f->fn);
                SEXP cell = CDR(call);
                // The fresh number goes straight into the protected call, which keeps it reachable
                // when the next one is allocated.
                SETCAR(cell, Rf_ScalarReal(static_cast<double>((*f->p1))));
                cell = CDR(cell);
                SETCAR(cell, Rf_ScalarReal(static_cast<double>((*f->p2))));
                SEXP value = PROTECT(f->self->callMethod(call));
                // The result is converted inside the guarded function, so a value that qc_logical
                // rejects is handled like an error in the R method itself. The value stays
                // protected until this is done.
                f->ret = qc_logical(value, "the result of R method 'visit'") != 0;
                UNPROTECT(2); /* value, call */
                // The real result leaves through f->ret; this return value just satisfies the
                // signature that qc_guarded expects.
                return R_NilValue;
            },
            &f);
        if (failed) {
            // The template argument is worked out at compile time: true if geo::Visitor::visit may
            // throw, false if it is noexcept. The difference matters because an exception that
            // leaves a noexcept function ends the program. The override's own noexcept clause
            // copies the base method's, as C++ forbids an override with a looser one.
            qc_stop_library<!noexcept(std::declval<geo::Visitor &>().visit(std::declval<double>(), std::declval<double>()))>::now();
            // Reached if now() returns: the library then receives false.
            return {};
        }
        return f.ret;
    }
    // Overrides geo::Visitor::bytes: calls the R method "bytes", or the library's own when the list has none.
    void bytes(const char *x1, size_t x2) noexcept(noexcept(std::declval<geo::Visitor &>().bytes(std::declval<const char *>(), std::declval<size_t>()))) override {
        SEXP fn = lookupFunction("bytes");
        if (!fn) {
            // The qualified name calls the base version directly. A plain bytes(x1, x2) would be
            // dispatched to this override again and recurse without end.
            geo::Visitor::bytes(x1, x2);
            return;
        }
        struct Frame {
            qc_R_geo_Visitor *self;
            SEXP fn;
            int slot;
            typename std::add_pointer<decltype(x1)>::type p1;
            typename std::add_pointer<decltype(x2)>::type p2;
        } f;
        f.self = const_cast<qc_R_geo_Visitor *>(this);
        f.fn = fn;
        f.slot = 0;
        f.p1 = &x1;
        f.p2 = &x2;
        int failed = qc_guarded(
            [](RCallback *, void *data) -> SEXP {
                Frame *f = static_cast<Frame *>(data);
                // Two cells, the function and one argument: the C++ pair of pointer and length
                // becomes a single R value that knows its own length.
                SEXP call = PROTECT(Rf_allocVector(LANGSXP, 2));
                SETCAR(call, f->fn);
                SEXP cell = CDR(call);
                // A buffer of 3 bytes is passed on as pointer and length 3, so zero bytes inside
                // it don't cut it short.
                SETCAR(cell, qc_raw_to_r(reinterpret_cast<const char *>((*f->p1)), static_cast<size_t>(*f->p2)));
                // The result of the R method is not used. It is protected just so that the count
                // of 2 below matches the number of PROTECT calls.
                PROTECT(f->self->callMethod(call));
                UNPROTECT(2); /* result, call */
                return R_NilValue;
            },
            &f);
        if (failed) {
            qc_stop_library<!noexcept(std::declval<geo::Visitor &>().bytes(std::declval<const char *>(), std::declval<size_t>()))>::now();
            return;
        }
        return;
    }
    // Overrides geo::Visitor::name: calls the R method "name", or the library's own when the list has none.
    std::string name() const noexcept(noexcept(std::declval<const geo::Visitor &>().name())) override {
        SEXP fn = lookupFunction("name");
        if (!fn) {
            // As in bytes, the qualified call reaches the library's own version without coming
            // back here.
            return geo::Visitor::name();
        }
        struct Frame {
            qc_R_geo_Visitor *self;
            SEXP fn;
            int slot;
            // Points into the R value that qc_keep holds, with n as its length. The std::string is
            // built from the two after the guarded call.
            const char *bytes;
            size_t n;
        } f;
        // This method is const, so the cast is needed: callMethod and qc_keep are reached through
        // a non-const pointer, and qc_keep changes kept_.
        f.self = const_cast<qc_R_geo_Visitor *>(this);
        f.fn = fn;
        // Slot 0 belongs to name and slot 1 to chunk, so a call of name doesn't release the bytes
        // that chunk last handed to the library.
        f.slot = 0;
        int failed = qc_guarded(
            [](RCallback *, void *data) -> SEXP {
                Frame *f = static_cast<Frame *>(data);
                // A single cell: the R function is called with no arguments.
                SEXP call = PROTECT(Rf_allocVector(LANGSXP, 1));
                SETCAR(call, f->fn);
                SEXP value = PROTECT(f->self->callMethod(call));
                // Must come before UNPROTECT. The bytes are read after the guarded function has
                // returned, when the protection is gone, and without this hold R could collect the
                // value first.
                f->self->qc_keep(f->slot, value);
                f->bytes = qc_bytes(value, "the result of R method 'name'", &f->n);
                UNPROTECT(2); /* value, call */
                return R_NilValue;
            },
            &f);
        if (failed) {
            qc_stop_library<!noexcept(std::declval<const geo::Visitor &>().name())>::now();
            return {};
        }
        // The copy is made out here rather than in the lambda, because building a std::string can
        // throw and a C++ exception must not cross R's own C frames. The explicit length keeps the
        // string from ending at a zero byte.
        return std::string(f.bytes, f.n);
    }
    // Overrides geo::Visitor::chunk: calls the R method "chunk", or the library's own when the list has none.
    const char * chunk(size_t *x1) noexcept(noexcept(std::declval<geo::Visitor &>().chunk(std::declval<size_t *>()))) override {
        SEXP fn = lookupFunction("chunk");
        if (!fn) {
            return geo::Visitor::chunk(x1);
        }
        struct Frame {
            qc_R_geo_Visitor *self;
            SEXP fn;
            int slot;
            typename std::add_pointer<decltype(x1)>::type p1;
            const char * ret;
            const char *bytes;
            size_t n;
        } f;
        f.self = const_cast<qc_R_geo_Visitor *>(this);
        f.fn = fn;
        // Its own slot, apart from the one that name uses, because the library may still be
        // reading these bytes when it calls name.
        f.slot = 1;
        f.p1 = &x1;
        int failed = qc_guarded(
            [](RCallback *, void *data) -> SEXP {
                Frame *f = static_cast<Frame *>(data);
                // The length pointer x1 is not passed to R. The R function takes no arguments, and
                // the length is taken from the value it returns.
                SEXP call = PROTECT(Rf_allocVector(LANGSXP, 1));
                SETCAR(call, f->fn);
                SEXP value = PROTECT(f->self->callMethod(call));
                f->self->qc_keep(f->slot, value);
                // Sets both halves of the result: the address in ret and the byte count in n. For
                // a 5-byte value the library gets a pointer to those bytes and *x1 becomes 5.
                f->ret = qc_bytes(value, "the result of R method 'chunk'", &f->n);
                UNPROTECT(2); /* value, call */
                return R_NilValue;
            },
            &f);
        if (failed) {
            qc_stop_library<!noexcept(std::declval<geo::Visitor &>().chunk(std::declval<size_t *>()))>::now();
            *x1 = 0;
            // Together with the length of 0 set just above, this gives the caller an empty chunk
            // with a pointer that can be read, rather than a null one.
            return "";
        }
        *x1 = f.n;
        // No copy is returned: the pointer leads into the R value in slot 1. It stays good until
        // the next successful call of chunk on this object replaces that value, or until the
        // object is destroyed.
        return f.ret;
    }

  private:
    // R values held for the library, one slot for each method that returns bytes: 0 for name, 1
    // for chunk. The slots start as null pointers, which mean "nothing held" and differ from
    // R_NilValue. A further slot also needs a higher loop bound in the destructor.
    SEXP kept_[2] = {};
};

// Methods an R implementation has to supply. The others may be left out because their overrides
// fall back to geo::Visitor. The constructor wrapper passes the length of this list as 1, so the
// two must change together.
const char *const qc_required_geo_Visitor[] = {"visit"};
// Finalizer for visitors implemented in R. It does nothing if the address is null, which is the
// state of a shell whose constructor failed. The address is cleared before the delete, so a second
// run finds null and doesn't delete twice.
inline void qc_delete_R_geo_Visitor(SEXP ptr) {
    void *address = R_ExternalPtrAddr(ptr);
    if (!address) {
        return;
    }
    R_ClearExternalPtr(ptr);
    // The stored address is that of the RDerivedClass part, so the cast from void * has to go to
    // that type first. The second cast then adjusts the address to the whole object; going there
    // directly from void * would give a wrong pointer.
    qc_R_geo_Visitor *object = static_cast<qc_R_geo_Visitor *>(static_cast<RDerivedClass *>(address));
    // Replaces the method list while the object is still whole, before any destructor runs.
    object->R_setMethods(R_NilValue);
    // R's collector calls this function, and no C++ exception may travel through its C frames, so
    // whatever the destructor throws ends here.
    try {
        delete object;
    } catch (...) {
    }
}

// Tags accepted where a geo::GeometryError is expected. qc_object gets the length as a separate
// count, and its index of the matching tag comes back in which. With a single tag the switch needs
// no more than its default branch.
const char *const qc_tags_geo_GeometryError[] = {"geo::GeometryError"};
// The geo::GeometryError at the address of x: the class itself, a derived class or an R implementation.
inline geo::GeometryError *qc_as_geo_GeometryError(SEXP x, const char *arg, int allow_null) {
    int which = 0;
    void *address = qc_object(x, arg, qc_tags_geo_GeometryError, 1, &which, allow_null);
    switch (which) {
    default:
        return static_cast<geo::GeometryError *>(address);
    }
}
// Finalizer for objects made with new by the wrappers below. As in the one for R visitors, a null
// address means there is nothing to free, and clearing comes before the delete.
inline void qc_delete_geo_GeometryError(SEXP ptr) {
    void *address = R_ExternalPtrAddr(ptr);
    if (!address) {
        return;
    }
    R_ClearExternalPtr(ptr);
    try {
        delete static_cast<geo::GeometryError *>(address);
    } catch (...) {
    }
}
// This must stay the same text that the wrappers give qc_wrap and qc_child_to_r for points,
// because objects are recognised by it.
const char *const qc_tags_geo_Point[] = {"geo::Point"};
// The geo::Point at the address of x: the class itself, a derived class or an R implementation.
inline geo::Point *qc_as_geo_Point(SEXP x, const char *arg, int allow_null) {
    int which = 0;
    void *address = qc_object(x, arg, qc_tags_geo_Point, 1, &which, allow_null);
    switch (which) {
    default:
        return static_cast<geo::Point *>(address);
    }
}
// Frees points that R owns, which includes the results of plus and origin. A point obtained from a
// polygon's at is made by qc_child_to_r instead, and this function is not passed along there.
inline void qc_delete_geo_Point(SEXP ptr) {
    void *address = R_ExternalPtrAddr(ptr);
    if (!address) {
        return;
    }
    R_ClearExternalPtr(ptr);
    try {
        delete static_cast<geo::Point *>(address);
    } catch (...) {
    }
}
const char *const qc_tags_geo_Polygon[] = {"geo::Polygon"};
// The geo::Polygon at the address of x: the class itself, a derived class or an R implementation.
inline geo::Polygon *qc_as_geo_Polygon(SEXP x, const char *arg, int allow_null) {
    int which = 0;
    // With allow_null at 0, as the wrappers here pass it, null is not accepted, so they go on to
    // use the result without testing it.
    void *address = qc_object(x, arg, qc_tags_geo_Polygon, 1, &which, allow_null);
    switch (which) {
    default:
        return static_cast<geo::Polygon *>(address);
    }
}
// Destroys the polygon itself. The at wrapper passes the polygon's R object along with each point
// it hands out, since such a point lies at an address obtained from the polygon.
inline void qc_delete_geo_Polygon(SEXP ptr) {
    void *address = R_ExternalPtrAddr(ptr);
    if (!address) {
        return;
    }
    R_ClearExternalPtr(ptr);
    try {
        delete static_cast<geo::Polygon *>(address);
    } catch (...) {
    }
}
// The order matters: the index of the matching tag selects the branch in qc_as_geo_Visitor. Index
// 0 is a library object stored as geo::Visitor, index 1 an R implementation stored as
// RDerivedClass. A new tag needs a branch of its own if its address has another type.
const char *const qc_tags_geo_Visitor[] = {"geo::Visitor", "geo::Visitor::R"};
// The geo::Visitor at the address of x: the class itself, a derived class or an R implementation.
inline geo::Visitor *qc_as_geo_Visitor(SEXP x, const char *arg, int allow_null) {
    int which = 0;
    void *address = qc_object(x, arg, qc_tags_geo_Visitor, 2, &which, allow_null);
    switch (which) {
    case 1:
        // Goes back through the types in reverse: void * to RDerivedClass, the type that was
        // stored, then down to the whole object, and on return up to geo::Visitor. Casting the
        // address straight to geo::Visitor would yield the wrong subobject. A null address stays
        // null through these casts.
        return static_cast<qc_R_geo_Visitor *>(static_cast<RDerivedClass *>(address));
    default:
        return static_cast<geo::Visitor *>(address);
    }
}
// Treats the address as a geo::Visitor, so it fits the first tag alone. R implementations are
// wrapped with qc_delete_R_geo_Visitor, because their stored address has another type.
inline void qc_delete_geo_Visitor(SEXP ptr) {
    void *address = R_ExternalPtrAddr(ptr);
    if (!address) {
        return;
    }
    R_ClearExternalPtr(ptr);
    try {
        delete static_cast<geo::Visitor *>(address);
    } catch (...) {
    }
}
const char *const qc_tags_geo_Counted[] = {"geo::Counted"};
// The geo::Counted at the address of x: the class itself, a derived class or an R implementation.
inline geo::Counted *qc_as_geo_Counted(SEXP x, const char *arg, int allow_null) {
    int which = 0;
    void *address = qc_object(x, arg, qc_tags_geo_Counted, 1, &which, allow_null);
    switch (which) {
    default:
        return static_cast<geo::Counted *>(address);
    }
}
// Suits objects made with new. Results of make_released share the same class and tag but get a
// different finalizer, so how an object is freed is fixed by its R handle and not by its tag.
inline void qc_delete_geo_Counted(SEXP ptr) {
    void *address = R_ExternalPtrAddr(ptr);
    if (!address) {
        return;
    }
    R_ClearExternalPtr(ptr);
    try {
        delete static_cast<geo::Counted *>(address);
    } catch (...) {
    }
}

// The members of a caught exception that its class exposes, for the condition.
void qc_exception_fields(qc_exception *e) noexcept {
    (void)e;
}

}  // namespace

// geo::Counted::Counted(int v)
extern "C" SEXP geobind_cpp_geo_Counted_Counted_1(SEXP r_v) {
    // The bounds are those of a 32-bit int, the type the number is cast to. Conversion comes first
    // because a bad argument raises an R error, and at this point nothing has been created that
    // would need freeing.
    int q_a1 = static_cast<int>(qc_number(r_v, "v", 1, -2147483648.0L, 2147483647.0L));
    // The R handle is made empty, with its finalizer, before the C++ object exists. Allocating in
    // R can fail with a jump; if that happened after the new, the object would have no owner and
    // would leak.
    SEXP shell = PROTECT(qc_wrap(NULL, "geobind.geo.Counted", "geo::Counted", R_NilValue, qc_delete_geo_Counted));
    qc_exception exc;
    exc.caught = 0;
    try {
        // From here the handle owns the object and its finalizer will delete it. If the
        // constructor throws, the handle keeps its null address and the finalizer passes over it.
        qc_adopt(shell, new geo::Counted(q_a1));
    } catch (...) {
        // The exception is just recorded here. Raising an R error inside the handler would jump
        // out of it and skip the release of the exception object.
        qc_catch_current(&exc);
    }
    // Called ahead of the test of exc, so whatever it raises takes precedence over a caught C++
    // exception. Both steps lie outside the try block, where no local with a destructor is alive
    // for an R jump to skip.
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = shell;
    UNPROTECT(1); /* shell */
    return out;
}

// int geo::Counted::live()
extern "C" SEXP geobind_cpp_geo_Counted_live_1(void) {
    // Starts at zero because the assignment in the try block is skipped when live throws. That
    // zero doesn't reach R, since the exception is raised first.
    int r = {};
    qc_exception exc;
    exc.caught = 0;
    try {
        r = geo::Counted::live();
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = Rf_ScalarInteger(static_cast<int>(r));
    return out;
}

// The field geo::Counted::value
extern "C" SEXP geobind_cpp_geo_Counted_get_value_1(SEXP self) {
    geo::Counted *obj = qc_as_geo_Counted(self, "self", 0);
    // Reads the field directly, with no library function that could throw, so the try block of the
    // other wrappers is not needed.
    return Rf_ScalarInteger(static_cast<int>(obj->value));
}

extern "C" SEXP geobind_cpp_geo_Counted_set_value_1(SEXP self, SEXP value) {
    geo::Counted *obj = qc_as_geo_Counted(self, "self", 0);
    // The conversion finishes before the store, so a rejected value leaves the field as it was.
    obj->value = static_cast<int>(qc_number(value, "value", 1, -2147483648.0L, 2147483647.0L));
    return R_NilValue;
}

// geo::GeometryError::GeometryError(const std::string &what)
extern "C" SEXP geobind_cpp_geo_GeometryError_GeometryError_1(SEXP r_what) {
    size_t q_n1;
    // The text is taken as pointer and length, so a later copy doesn't depend on finding a
    // terminating zero.
    const char *q_b1 = qc_bytes(r_what, "what", &q_n1);
    SEXP shell = PROTECT(qc_wrap(NULL, "geobind.geo.GeometryError", "geo::GeometryError", R_NilValue, qc_delete_geo_GeometryError));
    qc_exception exc;
    exc.caught = 0;
    try {
        // The std::string lives inside the try block for two reasons: building it can throw, and
        // it must be destroyed before an R error is raised below.
        std::string q_a1(q_b1, q_n1);
        qc_adopt(shell, new geo::GeometryError(q_a1));
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        // Doesn't come back to the code below, so the missing UNPROTECT on this path is harmless:
        // R restores the protection stack itself when an error leaves .Call.
        qc_raise_exception(&exc);
    }
    SEXP out = shell;
    UNPROTECT(1); /* shell */
    return out;
}

// geo::Point::Point()
extern "C" SEXP geobind_cpp_geo_Point_Point_1(void) {
    // A number at the end of a wrapper's name tells overloads apart. Point has three constructors
    // here, and the wrappers with 1, 2 and 3 take no argument, two doubles and one int.
    SEXP shell = PROTECT(qc_wrap(NULL, "geobind.geo.Point", "geo::Point", R_NilValue, qc_delete_geo_Point));
    qc_exception exc;
    exc.caught = 0;
    try {
        qc_adopt(shell, new geo::Point());
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = shell;
    UNPROTECT(1); /* shell */
    return out;
}

// geo::Point::Point(double x_, double y_)
extern "C" SEXP geobind_cpp_geo_Point_Point_2(SEXP r_x_, SEXP r_y_) {
    // For a double the flag is 0 and both bounds are zero, where an int gets 1 and a real range.
    // The zeros can't be meant as limits, since coordinates other than 0 would then be refused.
    double q_a1 = static_cast<double>(qc_number(r_x_, "x_", 0, 0.0L, 0.0L));
    double q_a2 = static_cast<double>(qc_number(r_y_, "y_", 0, 0.0L, 0.0L));
    SEXP shell = PROTECT(qc_wrap(NULL, "geobind.geo.Point", "geo::Point", R_NilValue, qc_delete_geo_Point));
    qc_exception exc;
    exc.caught = 0;
    try {
        qc_adopt(shell, new geo::Point(q_a1, q_a2));
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = shell;
    UNPROTECT(1); /* shell */
    return out;
}

// geo::Point::Point(int both)
extern "C" SEXP geobind_cpp_geo_Point_Point_3(SEXP r_both) {
    // The cast to int settles the overload: new geo::Point(q_a1) below is resolved by this type to
    // the constructor that takes one int.
    int q_a1 = static_cast<int>(qc_number(r_both, "both", 1, -2147483648.0L, 2147483647.0L));
    SEXP shell = PROTECT(qc_wrap(NULL, "geobind.geo.Point", "geo::Point", R_NilValue, qc_delete_geo_Point));
    qc_exception exc;
    exc.caught = 0;
    try {
        qc_adopt(shell, new geo::Point(q_a1));
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = shell;
    UNPROTECT(1); /* shell */
    return out;
}

// double geo::Point::norm2() const
extern "C" SEXP geobind_cpp_geo_Point_norm2_1(SEXP self) {
    // Done before the other steps, so a wrong or null object ends in an R error while there is
    // still nothing to clean up.
    geo::Point *obj = qc_as_geo_Point(self, "self", 0);
    double r = {};
    qc_exception exc;
    exc.caught = 0;
    try {
        // norm2 is const, so no change marker is made here, unlike in the wrappers of non-const
        // methods such as scale.
        r = obj->norm2();
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = Rf_ScalarReal(static_cast<double>(r));
    return out;
}

// void geo::Point::scale(double by)
extern "C" SEXP geobind_cpp_geo_Point_scale_1(SEXP self, SEXP r_by) {
    geo::Point *obj = qc_as_geo_Point(self, "self", 0);
    double q_a1 = static_cast<double>(qc_number(r_by, "by", 0, 0.0L, 0.0L));
    // Made before the call because it allocates in R and so may fail; afterwards it would be too
    // late to stop the change. R_NilValue stands in when there are no children, so there is one
    // PROTECT either way and the UNPROTECT count at the end is fixed.
    SEXP q_chg = PROTECT(qc_has_children(obj) ? qc_change_marker("geo::Point::scale()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        obj->scale(q_a1);
    } catch (...) {
        qc_catch_current(&exc);
    }
    // Runs whether or not scale threw, since a method can change its object before it fails. It
    // has to stand before the raising steps, which may not return and would then skip it.
    qc_end_children(obj, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = R_NilValue;
    UNPROTECT(1); /* q_chg */
    return out;
}

// void geo::Point::scale(double bx, double by)
extern "C" SEXP geobind_cpp_geo_Point_scale_2(SEXP self, SEXP r_bx, SEXP r_by) {
    geo::Point *obj = qc_as_geo_Point(self, "self", 0);
    double q_a1 = static_cast<double>(qc_number(r_bx, "bx", 0, 0.0L, 0.0L));
    double q_a2 = static_cast<double>(qc_number(r_by, "by", 0, 0.0L, 0.0L));
    // The same text as for the one-argument overload: the marker names the method, not its
    // signature.
    SEXP q_chg = PROTECT(qc_has_children(obj) ? qc_change_marker("geo::Point::scale()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        obj->scale(q_a1, q_a2);
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_end_children(obj, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = R_NilValue;
    UNPROTECT(1); /* q_chg */
    return out;
}

// geo::Point geo::Point::plus(const geo::Point &other) const
extern "C" SEXP geobind_cpp_geo_Point_plus_1(SEXP self, SEXP r_other) {
    geo::Point *obj = qc_as_geo_Point(self, "self", 0);
    // Points at the C++ object behind the R argument. A point passed as its own argument, as in p
    // plus p, gives the same address as obj.
    geo::Point *q_a1 = qc_as_geo_Point(r_other, "other", 0);
    SEXP shell = PROTECT(qc_wrap(NULL, "geobind.geo.Point", "geo::Point", R_NilValue, qc_delete_geo_Point));
    qc_exception exc;
    exc.caught = 0;
    try {
        // plus returns a point by value, which would vanish at the end of the expression. The new
        // object on the heap is built from it and belongs to R, independent of both operands.
        qc_adopt(shell, new geo::Point(obj->plus(*q_a1)));
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = shell;
    UNPROTECT(1); /* shell */
    return out;
}

// geo::Point::Quadrant geo::Point::quadrant() const
extern "C" SEXP geobind_cpp_geo_Point_quadrant_1(SEXP self) {
    geo::Point *obj = qc_as_geo_Point(self, "self", 0);
    // Zero is not among the listed quadrant values, but it can't reach the lookup below: either
    // the call replaces it or the exception is raised first.
    geo::Point::Quadrant r = {};
    qc_exception exc;
    exc.caught = 0;
    try {
        r = obj->quadrant();
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    // Looks the number up in the parallel arrays of 4 entries; a result of 3 matches index 2,
    // "Third". A quadrant added to the library needs an entry in both arrays and a new count here.
    SEXP out = createREnumerationValue(static_cast<int>(r), qc_enum_geo_Point_Quadrant_names, qc_enum_geo_Point_Quadrant_values, 4, "geo_Point_Quadrant");
    return out;
}

// std::string geo::Point::label(const std::string &prefix) const, with its first 0 arguments
extern "C" SEXP geobind_cpp_geo_Point_label_1(SEXP self) {
    geo::Point *obj = qc_as_geo_Point(self, "self", 0);
    // R stores the state of an interrupted jump in this token. It is allocated in advance and
    // protected, since it must be ready when an R error strikes during the conversion.
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP out = R_NilValue;
    qc_exception exc;
    exc.caught = 0;
    int unwound = 0;
    try {
        // Called without the argument, so that the library's own default for prefix applies. The
        // second label wrapper passes one.
        std::string r = obj->label();
        // The conversion allocates in R and can therefore fail while the string r is alive. It is
        // wrapped in a function so that qc_protect can run it and turn an R jump into the C++
        // exception qc_unwind, which does run the destructor of r.
        auto convert = [&]() -> SEXP {
            SEXP out = qc_string_to_r(r.data(), r.size());
            return out;
        };
        out = qc_protect(convert, token);
    } catch (const qc_unwind &) {
        // This handler must precede the general one. Otherwise catch (...) would take an R jump
        // for an error of the library and record it in exc.
        unwound = 1;
    } catch (...) {
        qc_catch_current(&exc);
    }
    if (unwound) {
        // Resumes the R error that was halted, now that the C++ locals of the try block are gone.
        // It doesn't return.
        R_ContinueUnwind(token);
    }
    // The converted string is not protected until here, and the functions that follow may
    // allocate. On the error path out is still R_NilValue, which may be protected too.
    PROTECT(out);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    UNPROTECT(2); /* out, token */
    return out;
}

// std::string geo::Point::label(const std::string &prefix) const
extern "C" SEXP geobind_cpp_geo_Point_label_2(SEXP self, SEXP r_prefix) {
    geo::Point *obj = qc_as_geo_Point(self, "self", 0);
    size_t q_n1;
    // Read before the token is made and outside the try block, because an invalid prefix raises an
    // R error by a plain jump.
    const char *q_b1 = qc_bytes(r_prefix, "prefix", &q_n1);
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP out = R_NilValue;
    qc_exception exc;
    exc.caught = 0;
    int unwound = 0;
    try {
        std::string q_a1(q_b1, q_n1);
        // Both strings, the argument and the result, belong to the try block and are destroyed at
        // its end, whichever way it is left.
        std::string r = obj->label(q_a1);
        auto convert = [&]() -> SEXP {
            SEXP out = qc_string_to_r(r.data(), r.size());
            return out;
        };
        out = qc_protect(convert, token);
    } catch (const qc_unwind &) {
        unwound = 1;
    } catch (...) {
        qc_catch_current(&exc);
    }
    if (unwound) {
        R_ContinueUnwind(token);
    }
    PROTECT(out);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    UNPROTECT(2); /* out, token */
    return out;
}

// geo::Point geo::Point::origin()
extern "C" SEXP geobind_cpp_geo_Point_origin_1(void) {
    SEXP shell = PROTECT(qc_wrap(NULL, "geobind.geo.Point", "geo::Point", R_NilValue, qc_delete_geo_Point));
    qc_exception exc;
    exc.caught = 0;
    try {
        // A static function, so there is no self to convert. Its result is moved or copied to the
        // heap in the same way as that of plus.
        qc_adopt(shell, new geo::Point(geo::Point::origin()));
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = shell;
    UNPROTECT(1); /* shell */
    return out;
}

// The field geo::Point::x
extern "C" SEXP geobind_cpp_geo_Point_get_x_1(SEXP self) {
    geo::Point *obj = qc_as_geo_Point(self, "self", 0);
    return Rf_ScalarReal(static_cast<double>(obj->x));
}

extern "C" SEXP geobind_cpp_geo_Point_set_x_1(SEXP self, SEXP value) {
    geo::Point *obj = qc_as_geo_Point(self, "self", 0);
    // Written directly to the C++ object, so the change shows through other R handles to the same
    // point. No change marker is involved in setting a field.
    obj->x = static_cast<double>(qc_number(value, "value", 0, 0.0L, 0.0L));
    return R_NilValue;
}

// The field geo::Point::y
extern "C" SEXP geobind_cpp_geo_Point_get_y_1(SEXP self) {
    geo::Point *obj = qc_as_geo_Point(self, "self", 0);
    return Rf_ScalarReal(static_cast<double>(obj->y));
}

extern "C" SEXP geobind_cpp_geo_Point_set_y_1(SEXP self, SEXP value) {
    geo::Point *obj = qc_as_geo_Point(self, "self", 0);
    obj->y = static_cast<double>(qc_number(value, "value", 0, 0.0L, 0.0L));
    return R_NilValue;
}

// geo::Polygon::Polygon(const std::string &name_)
extern "C" SEXP geobind_cpp_geo_Polygon_Polygon_1(SEXP r_name_) {
    size_t q_n1;
    const char *q_b1 = qc_bytes(r_name_, "name_", &q_n1);
    // The order is that of the Point constructors: first the argument, then the empty handle, then
    // the object.
    SEXP shell = PROTECT(qc_wrap(NULL, "geobind.geo.Polygon", "geo::Polygon", R_NilValue, qc_delete_geo_Polygon));
    qc_exception exc;
    exc.caught = 0;
    try {
        std::string q_a1(q_b1, q_n1);
        qc_adopt(shell, new geo::Polygon(q_a1));
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = shell;
    UNPROTECT(1); /* shell */
    return out;
}

// void geo::Polygon::add(const geo::Point &p)
extern "C" SEXP geobind_cpp_geo_Polygon_add_1(SEXP self, SEXP r_p) {
    geo::Polygon *obj = qc_as_geo_Polygon(self, "self", 0);
    geo::Point *q_a1 = qc_as_geo_Point(r_p, "p", 0);
    // Counts children of the polygon, such as points that at has handed out. The point given as an
    // argument is taken by const reference and needs no marker.
    SEXP q_chg = PROTECT(qc_has_children(obj) ? qc_change_marker("geo::Polygon::add()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        obj->add(*q_a1);
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_end_children(obj, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = R_NilValue;
    UNPROTECT(1); /* q_chg */
    return out;
}

// void geo::Polygon::addAll(const std::vector<double> &xs, const std::vector<double> &ys)
extern "C" SEXP geobind_cpp_geo_Polygon_addAll_1(SEXP self, SEXP r_xs, SEXP r_ys) {
    geo::Polygon *obj = qc_as_geo_Polygon(self, "self", 0);
    // Measure, allocate, fill: the length must be known before the buffer is made, and the same
    // length bounds the copy. The limit passed here is 2 to the power of 52.
    R_xlen_t q_n1 = qc_array_length(r_xs, "xs", 4503599627370496.0L);
    double *q_e1 = static_cast<double *>(qc_array_alloc(q_n1, sizeof(double)));
    // Copies the R values into a plain buffer before the try block. A failure here is an R jump,
    // and a buffer of this kind, unlike a std::vector, has no destructor that the jump could skip.
    qc_fill_array(r_xs, "xs", 0, 0.0L, 0.0L, q_e1, q_n1);
    // Measured on its own. The two lengths are not compared in this wrapper, so inputs of unequal
    // length reach addAll as they are.
    R_xlen_t q_n2 = qc_array_length(r_ys, "ys", 4503599627370496.0L);
    double *q_e2 = static_cast<double *>(qc_array_alloc(q_n2, sizeof(double)));
    qc_fill_array(r_ys, "ys", 0, 0.0L, 0.0L, q_e2, q_n2);
    SEXP q_chg = PROTECT(qc_has_children(obj) ? qc_change_marker("geo::Polygon::addAll()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        // The second pointer is one past the last element: with 3 values the range is q_e1 to q_e1
        // + 3. A length of 0 gives an empty vector.
        std::vector<double> q_a1(q_e1, q_e1 + q_n1);
        std::vector<double> q_a2(q_e2, q_e2 + q_n2);
        obj->addAll(q_a1, q_a2);
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_end_children(obj, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = R_NilValue;
    UNPROTECT(1); /* q_chg */
    return out;
}

// size_t geo::Polygon::size() const
extern "C" SEXP geobind_cpp_geo_Polygon_size_1(SEXP self) {
    geo::Polygon *obj = qc_as_geo_Polygon(self, "self", 0);
    long unsigned int r = {};
    qc_exception exc;
    exc.caught = 0;
    try {
        r = obj->size();
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    // A size can exceed the 32 bits of an R integer, so the value goes through qc_size_to_r and
    // not through Rf_ScalarInteger.
    SEXP out = qc_size_to_r(static_cast<unsigned long long>(r));
    return out;
}

// geo::Point & geo::Polygon::at(size_t i)
extern "C" SEXP geobind_cpp_geo_Polygon_at_1(SEXP self, SEXP r_i) {
    geo::Polygon *obj = qc_as_geo_Polygon(self, "self", 0);
    // The limit is the largest unsigned 64-bit number, so this step doesn't test the index against
    // the polygon's size. No offset is applied in this wrapper either.
    long unsigned int q_a1 = static_cast<long unsigned int>(qc_uint64(r_i, "i", 18446744073709551615ULL));
    geo::Point * r = NULL;
    SEXP q_chg = PROTECT(qc_has_children(obj) ? qc_change_marker("geo::Polygon::at()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        // Takes the address of the element itself and makes no copy, so changes made through the
        // resulting R object are changes to the polygon's own point.
        r = &obj->at(q_a1);
    } catch (...) {
        qc_catch_current(&exc);
    }
    // This at is non-const and so counts as a change. It comes before the new child is made below,
    // which keeps that child out of this round.
    qc_end_children(obj, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    // The polygon's R object is passed along as the parent. The point has no owner of its own, and
    // its address is of use only while the polygon exists.
    SEXP out = qc_child_to_r(r, "geobind.geo.Point", "geo::Point", self, static_cast<const void *>(obj));
    UNPROTECT(1); /* q_chg */
    return out;
}

// void geo::Polygon::at(size_t i, const geo::Point &value)
extern "C" SEXP geobind_cpp_geo_Polygon_at_2(SEXP self, SEXP r_i, SEXP r_value) {
    geo::Polygon *obj = qc_as_geo_Polygon(self, "self", 0);
    long unsigned int q_a1 = static_cast<long unsigned int>(qc_uint64(r_i, "i", 18446744073709551615ULL));
    geo::Point *q_a2 = qc_as_geo_Point(r_value, "value", 0);
    SEXP q_chg = PROTECT(qc_has_children(obj) ? qc_change_marker("geo::Polygon::at()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        // Writes through the reference that at returns: the point there is overwritten with a copy
        // of the other one. R's value and the polygon's element stay two separate objects. If at
        // throws, no assignment takes place.
        obj->at(q_a1) = *q_a2;
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_end_children(obj, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = R_NilValue;
    UNPROTECT(1); /* q_chg */
    return out;
}

// std::vector<double> geo::Polygon::xs() const
extern "C" SEXP geobind_cpp_geo_Polygon_xs_1(SEXP self) {
    geo::Polygon *obj = qc_as_geo_Polygon(self, "self", 0);
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP out = R_NilValue;
    qc_exception exc;
    exc.caught = 0;
    int unwound = 0;
    try {
        std::vector<double> r = obj->xs();
        auto convert = [&]() -> SEXP {
            // The vector is converted under qc_protect, because its destructor must run even if R
            // fails to allocate the numeric result.
            SEXP out = qc_vector_to_r(r, REALSXP);
            return out;
        };
        out = qc_protect(convert, token);
    } catch (const qc_unwind &) {
        unwound = 1;
    } catch (...) {
        qc_catch_current(&exc);
    }
    if (unwound) {
        R_ContinueUnwind(token);
    }
    // Protected after the unwind test and not before: when the conversion was cut short there is
    // no result, and R_ContinueUnwind has already left the function.
    PROTECT(out);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    UNPROTECT(2); /* out, token */
    return out;
}

// std::vector<std::string> geo::Polygon::labels() const
extern "C" SEXP geobind_cpp_geo_Polygon_labels_1(SEXP self) {
    geo::Polygon *obj = qc_as_geo_Polygon(self, "self", 0);
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP out = R_NilValue;
    qc_exception exc;
    exc.caught = 0;
    int unwound = 0;
    try {
        std::vector<std::string> r = obj->labels();
        auto convert = [&]() -> SEXP {
            // A string vector takes several allocations in R, at least one for the vector and one
            // for each new string, so a failure halfway is possible. The lambda makes sure the C++
            // strings are freed then too.
            SEXP out = qc_vector_to_r(r, STRSXP);
            return out;
        };
        out = qc_protect(convert, token);
    } catch (const qc_unwind &) {
        unwound = 1;
    } catch (...) {
        qc_catch_current(&exc);
    }
    if (unwound) {
        R_ContinueUnwind(token);
    }
    PROTECT(out);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    UNPROTECT(2); /* out, token */
    return out;
}

// long long int geo::Polygon::area2x() const
extern "C" SEXP geobind_cpp_geo_Polygon_area2x_1(SEXP self) {
    geo::Polygon *obj = qc_as_geo_Polygon(self, "self", 0);
    long long int r = {};
    qc_exception exc;
    exc.caught = 0;
    try {
        r = obj->area2x();
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    // A 64-bit result such as 3000000000 doesn't fit an R integer, whose largest value is
    // 2147483647, hence the separate conversion.
    SEXP out = qc_int64_to_r(static_cast<long long>(r));
    return out;
}

// bool geo::Polygon::describe(std::string *out) const
extern "C" SEXP geobind_cpp_geo_Polygon_describe_1(SEXP self) {
    geo::Polygon *obj = qc_as_geo_Polygon(self, "self", 0);
    bool r = {};
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP out = R_NilValue;
    qc_exception exc;
    exc.caught = 0;
    int unwound = 0;
    try {
        // Receives the text that describe writes through its pointer. It has to be declared in the
        // try block but outside the lambda, which reads it by reference after the call.
        std::string q_o1;
        r = obj->describe(&q_o1);
        auto convert = [&]() -> SEXP {
            // The return value and the output argument are combined into one named list: true with
            // the text "abc" becomes list(value = TRUE, out = "abc"). The list and its names are
            // both protected because the steps that follow allocate.
            SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
            SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
            SET_STRING_ELT(names, 0, Rf_mkChar("value"));
            SET_STRING_ELT(names, 1, Rf_mkChar("out"));
            SET_VECTOR_ELT(out, 0, Rf_ScalarLogical((r) ? 1 : 0));
            SET_VECTOR_ELT(out, 1, qc_string_to_r(q_o1.data(), q_o1.size()));
            Rf_setAttrib(out, R_NamesSymbol, names);
            // Balances the two PROTECT calls of the lambda alone. The token outside stays
            // protected, as the R jump machinery may still need it.
            UNPROTECT(2); /* names, out */
            return out;
        };
        out = qc_protect(convert, token);
    } catch (const qc_unwind &) {
        unwound = 1;
    } catch (...) {
        qc_catch_current(&exc);
    }
    if (unwound) {
        R_ContinueUnwind(token);
    }
    PROTECT(out);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    UNPROTECT(2); /* out, token */
    return out;
}

// The field geo::Polygon::name
extern "C" SEXP geobind_cpp_geo_Polygon_get_name_1(SEXP self) {
    geo::Polygon *obj = qc_as_geo_Polygon(self, "self", 0);
    // Passes R the bytes of the field as they are, by pointer and length. The string belongs to
    // the polygon, so an R error here leaves nothing behind that needs a destructor.
    return qc_string_to_r(obj->name.data(), obj->name.size());
}

extern "C" SEXP geobind_cpp_geo_Polygon_set_name_1(SEXP self, SEXP value) {
    geo::Polygon *obj = qc_as_geo_Polygon(self, "self", 0);
    size_t n;
        const char *b = qc_bytes(value, "value", &n);
        qc_exception exc;
        exc.caught = 0;
        try {
            // The assignment may have to allocate and can throw, so it gets a try block, unlike
            // the numeric setters. No R method can run during it, so there is no pending R error
            // to look for.
            obj->name.assign(b, n);
        } catch (...) {
            qc_catch_current(&exc);
        }
        if (exc.caught) {
            qc_raise_exception(&exc);
        }
    return R_NilValue;
}

// geo::Visitor::Visitor()
extern "C" SEXP geobind_cpp_geo_Visitor_Visitor_1(SEXP methods) {
    // Checks the list before the object is made, so one without "visit" is refused here and not at
    // the first call from the library. The 1 is the length of the list of required names.
    qc_check_methods(methods, "geo::Visitor", qc_required_geo_Visitor, 1);
    // The type of this variable matters. Assigning the new object to it converts the address to
    // the RDerivedClass part, and that address goes into the handle. The finalizer and
    // qc_as_geo_Visitor both cast back from this type.
    RDerivedClass *made = NULL;
    // The tag is the second in qc_tags_geo_Visitor and so leads to the branch for R
    // implementations. It must be paired with this finalizer, which expects the same stored
    // address.
    SEXP shell = PROTECT(qc_wrap(NULL, "geobind.geo.Visitor.R", "geo::Visitor::R", R_NilValue, qc_delete_R_geo_Visitor));
    qc_exception exc;
    exc.caught = 0;
    try {
        made = new qc_R_geo_Visitor(methods);
        qc_adopt(shell, made);
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = shell;
    UNPROTECT(1); /* shell */
    return out;
}

// bool geo::Visitor::visit(double x, double y)
extern "C" SEXP geobind_cpp_geo_Visitor_visit_1(SEXP self, SEXP r_x, SEXP r_y) {
    geo::Visitor *obj = qc_as_geo_Visitor(self, "self", 0);
    double q_a1 = static_cast<double>(qc_number(r_x, "x", 0, 0.0L, 0.0L));
    double q_a2 = static_cast<double>(qc_number(r_y, "y", 0, 0.0L, 0.0L));
    bool r = {};
    SEXP q_chg = PROTECT(qc_has_children(obj) ? qc_change_marker("geo::Visitor::visit()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        // A virtual call: for an object implemented in R it goes on to the override, which calls
        // back into R. Errors from that inner call meet the raising steps below, once the C++
        // frames are gone.
        r = obj->visit(q_a1, q_a2);
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_end_children(obj, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    // An R logical is stored as an int, so true and false are written out as 1 and 0.
    SEXP out = Rf_ScalarLogical((r) ? 1 : 0);
    UNPROTECT(1); /* q_chg */
    return out;
}

// void geo::Visitor::bytes(const char *data, size_t n)
extern "C" SEXP geobind_cpp_geo_Visitor_bytes_1(SEXP self, SEXP r_data) {
    geo::Visitor *obj = qc_as_geo_Visitor(self, "self", 0);
    size_t q_n1;
    // One R argument supplies both C++ arguments, pointer and length, so the two can't disagree.
    const char *q_b1 = qc_bytes(r_data, "data", &q_n1);
    SEXP q_chg = PROTECT(qc_has_children(obj) ? qc_change_marker("geo::Visitor::bytes()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        obj->bytes(reinterpret_cast<const char *>(q_b1), static_cast<size_t>(q_n1));
    } catch (...) {
        qc_catch_current(&exc);
    }
    // The method may run R code that uses this same visitor, so children are ended after the call
    // is over.
    qc_end_children(obj, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = R_NilValue;
    UNPROTECT(1); /* q_chg */
    return out;
}

// std::string geo::Visitor::name() const
extern "C" SEXP geobind_cpp_geo_Visitor_name_1(SEXP self) {
    geo::Visitor *obj = qc_as_geo_Visitor(self, "self", 0);
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP out = R_NilValue;
    qc_exception exc;
    exc.caught = 0;
    int unwound = 0;
    try {
        // For an R implementation the override has already copied the bytes into this string, so
        // the conversion below doesn't depend on what the visitor still holds.
        std::string r = obj->name();
        auto convert = [&]() -> SEXP {
            SEXP out = qc_string_to_r(r.data(), r.size());
            return out;
        };
        out = qc_protect(convert, token);
    } catch (const qc_unwind &) {
        unwound = 1;
    } catch (...) {
        qc_catch_current(&exc);
    }
    if (unwound) {
        R_ContinueUnwind(token);
    }
    PROTECT(out);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    UNPROTECT(2); /* out, token */
    return out;
}

// const char * geo::Visitor::chunk(size_t *length)
extern "C" SEXP geobind_cpp_geo_Visitor_chunk_1(SEXP self) {
    geo::Visitor *obj = qc_as_geo_Visitor(self, "self", 0);
    // Filled by chunk through its pointer. It starts at 0, so the length is defined even if the
    // method doesn't write it.
    long unsigned int q_o1 = 0;
    const char * r = NULL;
    SEXP q_chg = PROTECT(qc_has_children(obj) ? qc_change_marker("geo::Visitor::chunk()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        // The pointer is borrowed, not owned. With an R visitor it leads into the value kept in
        // slot 1, which is still held while the list below is built.
        r = obj->chunk(&q_o1);
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_end_children(obj, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    // Built without a token or lambda, because r and q_o1 are a plain pointer and a number: no
    // destructor is lost if one of these allocations makes R jump.
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("value"));
    SET_STRING_ELT(names, 1, Rf_mkChar("length"));
    SET_VECTOR_ELT(out, 0, qc_cstring_to_r(r));
    SET_VECTOR_ELT(out, 1, qc_size_to_r(static_cast<unsigned long long>(q_o1)));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2); /* names, out */
    // Released apart from the other two, which brings the total to 3 and matches the three PROTECT
    // calls of this function.
    UNPROTECT(1); /* q_chg */
    return out;
}

// int geo::walk(const geo::Polygon &poly, geo::Visitor *visitor)
extern "C" SEXP geobind_cpp_geo_walk_1(SEXP r_poly, SEXP r_visitor) {
    geo::Polygon *q_a1 = qc_as_geo_Polygon(r_poly, "poly", 0);
    geo::Visitor *q_a2 = qc_as_geo_Visitor(r_visitor, "visitor", 0);
    int r = {};
    // Just the visitor is checked for children. It is passed by non-const pointer and may be
    // changed by the walk, whereas the polygon is passed by const reference.
    SEXP q_chg = PROTECT(qc_has_children(q_a2) ? qc_change_marker("geo::walk()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        // During the walk the library may call the visitor's methods, and with an R visitor that
        // means R code runs in the middle of this call.
        r = geo::walk(*q_a1, q_a2);
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_end_children(q_a2, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = Rf_ScalarInteger(static_cast<int>(r));
    UNPROTECT(1); /* q_chg */
    return out;
}

// std::string geo::feed(geo::Visitor *visitor, const std::string &data)
extern "C" SEXP geobind_cpp_geo_feed_1(SEXP r_visitor, SEXP r_data) {
    geo::Visitor *q_a1 = qc_as_geo_Visitor(r_visitor, "visitor", 0);
    size_t q_n2;
    const char *q_b2 = qc_bytes(r_data, "data", &q_n2);
    // Marker and token are both allocated before the try block and stay protected to the end; with
    // the result that makes the 3 in the final UNPROTECT.
    SEXP q_chg = PROTECT(qc_has_children(q_a1) ? qc_change_marker("geo::feed()") : R_NilValue);
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP out = R_NilValue;
    qc_exception exc;
    exc.caught = 0;
    int unwound = 0;
    try {
        // Copied by length into a string of its own, so zero bytes in the data are kept.
        std::string q_a2(q_b2, q_n2);
        std::string r = geo::feed(q_a1, q_a2);
        auto convert = [&]() -> SEXP {
            SEXP out = qc_string_to_r(r.data(), r.size());
            return out;
        };
        out = qc_protect(convert, token);
    } catch (const qc_unwind &) {
        unwound = 1;
    } catch (...) {
        qc_catch_current(&exc);
    }
    // Placed ahead of the unwind test because R_ContinueUnwind doesn't return. After it, a failed
    // conversion would leave the children in place although feed had already run.
    qc_end_children(q_a1, q_chg);
    if (unwound) {
        R_ContinueUnwind(token);
    }
    PROTECT(out);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    UNPROTECT(3); /* out, token, q_chg */
    return out;
}

// std::string geo::drain(geo::Visitor *visitor)
extern "C" SEXP geobind_cpp_geo_drain_1(SEXP r_visitor) {
    geo::Visitor *q_a1 = qc_as_geo_Visitor(r_visitor, "visitor", 0);
    SEXP q_chg = PROTECT(qc_has_children(q_a1) ? qc_change_marker("geo::drain()") : R_NilValue);
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP out = R_NilValue;
    qc_exception exc;
    exc.caught = 0;
    int unwound = 0;
    try {
        // The text is complete when drain returns, so the conversion below no longer reads from
        // the visitor.
        std::string r = geo::drain(q_a1);
        auto convert = [&]() -> SEXP {
            SEXP out = qc_string_to_r(r.data(), r.size());
            return out;
        };
        out = qc_protect(convert, token);
    } catch (const qc_unwind &) {
        unwound = 1;
    } catch (...) {
        qc_catch_current(&exc);
    }
    // As in feed, this precedes the resumed R jump and therefore happens on both the normal and
    // the failing path.
    qc_end_children(q_a1, q_chg);
    if (unwound) {
        R_ContinueUnwind(token);
    }
    PROTECT(out);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    UNPROTECT(3); /* out, token, q_chg */
    return out;
}

// std::string geo::join(const std::vector<std::string> &parts, const std::string &sep)
extern "C" SEXP geobind_cpp_geo_join_1(SEXP r_parts, SEXP r_sep) {
    // Protected for the whole call, since qc_vector may hand back an object other than r_parts and
    // its elements are read in both loops.
    SEXP q_v1 = PROTECT(qc_vector(r_parts, "parts", STRSXP));
    // Pointers to the texts are gathered first, in a buffer without a destructor. The steps of
    // this loop can raise R errors, which must not happen while a std::vector of strings is alive.
    const char **q_t1 = static_cast<const char **>(qc_array_alloc(XLENGTH(q_v1), sizeof(const char *)));
    for (R_xlen_t k = 0; k < XLENGTH(q_v1); k++) {
        // NA_STRING is one shared object, so comparing pointers finds it. Without this test a
        // missing value would pass as the ordinary text "NA".
        if (STRING_ELT(q_v1, k) == NA_STRING) qc_fail("argument '%s' must hold no NA", "parts");
        q_t1[k] = qv_text(STRING_ELT(q_v1, k));
    }
    size_t q_n2;
    const char *q_b2 = qc_bytes(r_sep, "sep", &q_n2);
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP out = R_NilValue;
    qc_exception exc;
    exc.caught = 0;
    int unwound = 0;
    try {
        std::vector<std::string> q_a1;
        // Sets aside room once, so adding the strings doesn't move them about. With an empty input
        // neither loop runs and join receives an empty vector.
        q_a1.reserve(static_cast<size_t>(XLENGTH(q_v1)));
        for (R_xlen_t k = 0; k < XLENGTH(q_v1); k++) {
            // Copies up to the terminating zero, which loses nothing because an R string can't
            // contain a zero byte.
            q_a1.push_back(std::string(q_t1[k]));
        }
        std::string q_a2(q_b2, q_n2);
        std::string r = geo::join(q_a1, q_a2);
        auto convert = [&]() -> SEXP {
            SEXP out = qc_string_to_r(r.data(), r.size());
            return out;
        };
        out = qc_protect(convert, token);
    } catch (const qc_unwind &) {
        unwound = 1;
    } catch (...) {
        qc_catch_current(&exc);
    }
    if (unwound) {
        R_ContinueUnwind(token);
    }
    PROTECT(out);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    UNPROTECT(3); /* out, token, q_v1 */
    return out;
}

// void geo::fail(int code)
extern "C" SEXP geobind_cpp_geo_fail_1(SEXP r_code) {
    int q_a1 = static_cast<int>(qc_number(r_code, "code", 1, -2147483648.0L, 2147483647.0L));
    qc_exception exc;
    exc.caught = 0;
    try {
        // There is no result to convert: either fail returns and R gets NULL, or the exception is
        // recorded and raised as an R error.
        geo::fail(q_a1);
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = R_NilValue;
    return out;
}

// geo::Counted * geo::make_counted(int v)
extern "C" SEXP geobind_cpp_geo_make_counted_1(SEXP r_v) {
    int q_a1 = static_cast<int>(qc_number(r_v, "v", 1, -2147483648.0L, 2147483647.0L));
    SEXP shell = PROTECT(qc_wrap(NULL, "geobind.geo.Counted", "geo::Counted", R_NilValue, qc_delete_geo_Counted));
    geo::Counted * r = NULL;
    qc_exception exc;
    exc.caught = 0;
    try {
        r = geo::make_counted(q_a1);
        // Ownership passes from the library to the R handle, whose finalizer will delete the
        // object. This stands inside the try block right after the call, with no R allocation
        // between the two in this wrapper.
        qc_adopt(shell, const_cast<geo::Counted *>(r));
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    // A null result from the library becomes NULL in R and not a handle without an object. The
    // unused shell is left to the collector, and its finalizer ignores the null address.
    SEXP out = r ? shell : R_NilValue;
    UNPROTECT(1); /* shell */
    return out;
}

// geo::Counted * geo::make_released(int v)
// Ends a result of make_released that R owns, with geo::release.
inline void qc_free_geobind_cpp_geo_make_released_1(SEXP ptr) {
    // Has the same shape as the qc_delete_ finalizers, except that the object goes back to the
    // library through geo::release and is not deleted here. An object has to be given up in the
    // way its maker expects.
    void *address = R_ExternalPtrAddr(ptr);
    if (!address) {
        return;
    }
    R_ClearExternalPtr(ptr);
    try {
        geo::release(static_cast<geo::Counted *>(address));
    } catch (...) {
    }
}
extern "C" SEXP geobind_cpp_geo_make_released_1(SEXP r_v) {
    int q_a1 = static_cast<int>(qc_number(r_v, "v", 1, -2147483648.0L, 2147483647.0L));
    // The class and tag are the same as for other Counted objects, so the result works with the
    // same wrappers. Just the finalizer differs, and it is tied to this one handle.
    SEXP shell = PROTECT(qc_wrap(NULL, "geobind.geo.Counted", "geo::Counted", R_NilValue, qc_free_geobind_cpp_geo_make_released_1));
    geo::Counted * r = NULL;
    qc_exception exc;
    exc.caught = 0;
    try {
        r = geo::make_released(q_a1);
        qc_adopt(shell, const_cast<geo::Counted *>(r));
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    // Read before UNPROTECT, and nothing allocates between that and the return, so the handle
    // can't be collected on the way out.
    SEXP out = r ? shell : R_NilValue;
    UNPROTECT(1); /* shell */
    return out;
}

// geo::Counted * geo::make_plain(int v)
extern "C" SEXP geobind_cpp_geo_make_plain_1(SEXP r_v) {
    int q_a1 = static_cast<int>(qc_number(r_v, "v", 1, -2147483648.0L, 2147483647.0L));
    geo::Counted * r = NULL;
    qc_exception exc;
    exc.caught = 0;
    try {
        r = geo::make_plain(q_a1);
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    // Passed on as a reference, with R_NilValue in the place of a parent and no finalizer handed
    // over, unlike in make_counted and make_released. No shell is needed beforehand, as this
    // wrapper takes no ownership.
    SEXP out = qc_ref_to_r(r, "geobind.geo.Counted", "geo::Counted", R_NilValue);
    return out;
}

// void geo::release(geo::Counted *c)
extern "C" SEXP geobind_cpp_geo_release_1(SEXP r_c) {
    geo::Counted *q_a1 = qc_as_geo_Counted(r_c, "c", 0);
    SEXP q_chg = PROTECT(qc_has_children(q_a1) ? qc_change_marker("geo::release()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        geo::release(q_a1);
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_end_children(q_a1, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = R_NilValue;
    UNPROTECT(1); /* q_chg */
    return out;
}

// int geo::walk_holding(const geo::Polygon &poly, geo::Visitor *visitor)
extern "C" SEXP geobind_cpp_geo_walk_holding_1(SEXP r_poly, SEXP r_visitor) {
    geo::Polygon *q_a1 = qc_as_geo_Polygon(r_poly, "poly", 0);
    geo::Visitor *q_a2 = qc_as_geo_Visitor(r_visitor, "visitor", 0);
    int r = {};
    // Follows the same pattern as the walk wrapper; just the marker's text and the library
    // function differ.
    SEXP q_chg = PROTECT(qc_has_children(q_a2) ? qc_change_marker("geo::walk_holding()") : R_NilValue);
    qc_exception exc;
    exc.caught = 0;
    try {
        r = geo::walk_holding(*q_a1, q_a2);
    } catch (...) {
        qc_catch_current(&exc);
    }
    qc_end_children(q_a2, q_chg);
    qc_raise_pending();
    if (exc.caught) {
        qc_raise_exception(&exc);
    }
    SEXP out = Rf_ScalarInteger(static_cast<int>(r));
    UNPROTECT(1); /* q_chg */
    return out;
}


// One row per routine: the name R uses, the address and the number of arguments. The number must
// equal the SEXP parameters of the wrapper, self included, so set_value has 2 and live has 0; R
// checks it on registered routines. Casting by way of void (*)(void) avoids compiler warnings
// about unlike function types. The row of nulls marks the end and must stay last.
static const R_CallMethodDef call_methods[] = {
    {"geobind_0native_size", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_0native_size)), 1},
    {"geobind_cpp_geo_Counted_Counted_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Counted_Counted_1)), 1},
    {"geobind_cpp_geo_Counted_get_value_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Counted_get_value_1)), 1},
    {"geobind_cpp_geo_Counted_live_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Counted_live_1)), 0},
    {"geobind_cpp_geo_Counted_set_value_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Counted_set_value_1)), 2},
    {"geobind_cpp_geo_GeometryError_GeometryError_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_GeometryError_GeometryError_1)), 1},
    {"geobind_cpp_geo_Point_Point_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_Point_1)), 0},
    {"geobind_cpp_geo_Point_Point_2", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_Point_2)), 2},
    {"geobind_cpp_geo_Point_Point_3", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_Point_3)), 1},
    {"geobind_cpp_geo_Point_get_x_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_get_x_1)), 1},
    {"geobind_cpp_geo_Point_get_y_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_get_y_1)), 1},
    {"geobind_cpp_geo_Point_label_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_label_1)), 1},
    {"geobind_cpp_geo_Point_label_2", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_label_2)), 2},
    {"geobind_cpp_geo_Point_norm2_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_norm2_1)), 1},
    {"geobind_cpp_geo_Point_origin_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_origin_1)), 0},
    {"geobind_cpp_geo_Point_plus_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_plus_1)), 2},
    {"geobind_cpp_geo_Point_quadrant_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_quadrant_1)), 1},
    {"geobind_cpp_geo_Point_scale_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_scale_1)), 2},
    {"geobind_cpp_geo_Point_scale_2", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_scale_2)), 3},
    {"geobind_cpp_geo_Point_set_x_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_set_x_1)), 2},
    {"geobind_cpp_geo_Point_set_y_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Point_set_y_1)), 2},
    {"geobind_cpp_geo_Polygon_Polygon_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_Polygon_1)), 1},
    {"geobind_cpp_geo_Polygon_addAll_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_addAll_1)), 3},
    {"geobind_cpp_geo_Polygon_add_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_add_1)), 2},
    {"geobind_cpp_geo_Polygon_area2x_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_area2x_1)), 1},
    {"geobind_cpp_geo_Polygon_at_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_at_1)), 2},
    {"geobind_cpp_geo_Polygon_at_2", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_at_2)), 3},
    {"geobind_cpp_geo_Polygon_describe_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_describe_1)), 1},
    {"geobind_cpp_geo_Polygon_get_name_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_get_name_1)), 1},
    {"geobind_cpp_geo_Polygon_labels_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_labels_1)), 1},
    {"geobind_cpp_geo_Polygon_set_name_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_set_name_1)), 2},
    {"geobind_cpp_geo_Polygon_size_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_size_1)), 1},
    {"geobind_cpp_geo_Polygon_xs_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Polygon_xs_1)), 1},
    {"geobind_cpp_geo_Visitor_Visitor_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Visitor_Visitor_1)), 1},
    {"geobind_cpp_geo_Visitor_bytes_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Visitor_bytes_1)), 2},
    {"geobind_cpp_geo_Visitor_chunk_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Visitor_chunk_1)), 1},
    {"geobind_cpp_geo_Visitor_name_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Visitor_name_1)), 1},
    {"geobind_cpp_geo_Visitor_visit_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_Visitor_visit_1)), 3},
    {"geobind_cpp_geo_drain_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_drain_1)), 1},
    {"geobind_cpp_geo_fail_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_fail_1)), 1},
    {"geobind_cpp_geo_feed_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_feed_1)), 2},
    {"geobind_cpp_geo_join_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_join_1)), 2},
    {"geobind_cpp_geo_make_counted_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_make_counted_1)), 1},
    {"geobind_cpp_geo_make_plain_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_make_plain_1)), 1},
    {"geobind_cpp_geo_make_released_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_make_released_1)), 1},
    {"geobind_cpp_geo_release_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_release_1)), 1},
    {"geobind_cpp_geo_walk_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_walk_1)), 2},
    {"geobind_cpp_geo_walk_holding_1", reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&geobind_cpp_geo_walk_holding_1)), 2},
    {NULL, NULL, 0}};

// R calls this function by its name, R_init_ followed by the library's name, when it loads the
// library.
extern "C" void R_init_geobind(DllInfo *dll) {
    // The table goes in the place for .Call routines. The null pointers stand for the .C, .Fortran
    // and .External tables, which are not used.
    R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
    // Turns off the search for unregistered symbols, so a wrapper without a row in the table can't
    // be called by name from R even though it is exported.
    R_useDynamicSymbols(dll, FALSE);
}
