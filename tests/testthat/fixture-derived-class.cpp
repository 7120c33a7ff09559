// Glue fixture for the derived-class method bridge: classes derived from RDerivedClass in this
// separate shared object, so they link against Quorvel.so's vtable and type information as
// generated glue does. Instances reach R as "FixtureDerivedPtr" reference objects. Between R
// and these entry points a logical NA stands for a null pointer, in either direction.
#include <Quorvel.h>

#include <new>
#include <stdexcept>

namespace {

SEXP from_r(SEXP x) {
    return (TYPEOF(x) == LGLSXP && XLENGTH(x) == 1 && LOGICAL(x)[0] == NA_LOGICAL) ? NULL : x;
}

SEXP to_r(SEXP x) { return x ? x : Rf_ScalarLogical(NA_LOGICAL); }

// A derived class whose fallback list is given at construction and kept alive by the class
// itself; it counts how often the base class asks for it.
class Counting final : public RDerivedClass {
  public:
    Counting(SEXP methods, SEXP defaults) : RDerivedClass(methods), defaults(defaults) {
        if (defaults && defaults != R_NilValue) {
            R_PreserveObject(defaults);  // released by the destructor
        }
    }
    Counting(const Counting &other) : RDerivedClass(other), defaults(other.defaults) {
        if (defaults && defaults != R_NilValue) {
            R_PreserveObject(defaults);  // released by the destructor
        }
    }
    // Takes the other's method list; keeps its own fallback list.
    Counting &operator=(const Counting &other) {
        RDerivedClass::operator=(other);
        return *this;
    }
    ~Counting() {
        if (defaults && defaults != R_NilValue) {
            R_ReleaseObject(defaults);
        }
    }

    SEXP R_getDefaultMethods() const override {
        defaultCalls++;
        return defaults;
    }

    SEXP defaults;
    mutable int defaultCalls = 0;
    int callsReturned = 0;
};

// A derived class whose R_getMethods reports a list of its own choosing instead of methodList.
class Overriding final : public RDerivedClass {
  public:
    Overriding(SEXP methods, SEXP shown) : RDerivedClass(methods), shown(shown) {
        if (shown && shown != R_NilValue) {
            R_PreserveObject(shown);  // released by the destructor
        }
    }
    ~Overriding() {
        if (shown && shown != R_NilValue) {
            R_ReleaseObject(shown);
        }
    }
    SEXP R_getMethods() override { return shown; }
    SEXP R_getDefaultMethods() const override { return R_NilValue; }

    SEXP shown;
};

// A derived class whose R_getMethods throws a C++ exception.
class Throwing final : public RDerivedClass {
  public:
    Throwing() : RDerivedClass(R_NilValue) {}
    SEXP R_getMethods() override { throw std::runtime_error("no list here"); }
    SEXP R_getDefaultMethods() const override { return R_NilValue; }
};

SEXP wrap(RDerivedClass *obj) {
    if (!obj) {
        Rf_error("%s", "out of memory");
    }
    return R_createNativeReference(obj, "FixtureDerivedPtr", "FixtureDerived");
}

RDerivedClass *base(SEXP ref) {
    return static_cast<RDerivedClass *>(R_getNativeReference(ref, "fixture", "FixtureDerived"));
}

// The instance as a Counting one; an R error for an instance of another class.
Counting *counting(SEXP ref) {
    Counting *obj = dynamic_cast<Counting *>(base(ref));
    if (!obj) {
        Rf_error("%s", "not a Counting instance");
    }
    return obj;
}

}  // namespace

extern "C" {

SEXP fx_dc_new(SEXP methods, SEXP defaults) {
    return wrap(new (std::nothrow) Counting(from_r(methods), from_r(defaults)));
}

SEXP fx_dc_new_overriding(SEXP methods, SEXP shown) {
    return wrap(new (std::nothrow) Overriding(from_r(methods), from_r(shown)));
}

SEXP fx_dc_new_throwing(void) { return wrap(new (std::nothrow) Throwing()); }

SEXP fx_dc_copy(SEXP ref) { return wrap(new (std::nothrow) Counting(*counting(ref))); }

SEXP fx_dc_assign(SEXP to, SEXP from) {
    *counting(to) = *counting(from);
    return R_NilValue;
}

// Deletes the instance through its own type, first giving its list back when release is
// TRUE, and clears the pointer so that later use raises instead of touching freed memory.
SEXP fx_dc_delete(SEXP ref, SEXP release) {
    RDerivedClass *obj = base(ref);
    if (Rf_asLogical(release)) {
        obj->R_setMethods(R_NilValue);
    }
    if (Overriding *o = dynamic_cast<Overriding *>(obj)) {
        delete o;
    } else if (Throwing *t = dynamic_cast<Throwing *>(obj)) {
        delete t;
    } else {
        delete static_cast<Counting *>(obj);
    }
    R_ClearExternalPtr(R_do_slot(ref, Rf_install("ref")));
    return R_NilValue;
}

SEXP fx_dc_get(SEXP ref) { return to_r(base(ref)->R_getMethods()); }

SEXP fx_dc_set(SEXP ref, SEXP methods) {
    base(ref)->R_setMethods(from_r(methods));
    return R_NilValue;
}

// lookupFunction(name): the element found (NA for a null pointer) and how many times the
// fallback list was asked for during the lookup (NA for a class that does not count).
SEXP fx_dc_lookup(SEXP ref, SEXP name) {
    RDerivedClass *obj = base(ref);
    Counting *c = dynamic_cast<Counting *>(obj);
    int before = c ? c->defaultCalls : 0;
    SEXP found = obj->lookupFunction(R_CHAR(STRING_ELT(name, 0)));
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(ans, 0, to_r(found));
    SET_VECTOR_ELT(ans, 1, Rf_ScalarInteger(c ? c->defaultCalls - before : NA_INTEGER));
    UNPROTECT(1); /* ans */
    return ans;
}

// lookupFunction(name, list) on the instance; NA for a null pointer either way.
SEXP fx_dc_lookup_in(SEXP ref, SEXP name, SEXP list) {
    return to_r(base(ref)->lookupFunction(R_CHAR(STRING_ELT(name, 0)), from_r(list)));
}

// callMethod(call); counts the calls that returned to this frame.
SEXP fx_dc_call(SEXP ref, SEXP call) {
    Counting *obj = counting(ref);
    SEXP value = obj->callMethod(call);
    obj->callsReturned++;
    return value;
}

SEXP fx_dc_calls_returned(SEXP ref) { return Rf_ScalarInteger(counting(ref)->callsReturned); }

// A method body as glue writes one: look the method up, call it with one argument, and
// report a failed lookup with raiseRError.
SEXP fx_dc_invoke(SEXP ref, SEXP name, SEXP arg) {
    Counting *obj = counting(ref);
    SEXP fn = obj->lookupFunction(R_CHAR(STRING_ELT(name, 0)));
    if (!fn) {
        obj->raiseRError(R_NilValue);
    }
    SEXP call = PROTECT(Rf_lang2(fn, arg));
    SEXP value = obj->callMethod(call);
    UNPROTECT(1); /* call */
    return value;
}

SEXP fx_dc_raise(SEXP ref) { counting(ref)->raiseRError(R_NilValue); }

// getMethodNames with a count preset to -1 (or a null pointer): list(count after the call,
// whether the result was null).
SEXP fx_dc_method_names(SEXP with_count) {
    int count = -1;
    const char **names = RDerivedClass::getMethodNames(Rf_asLogical(with_count) ? &count : NULL);
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(ans, 0, Rf_ScalarInteger(count));
    SET_VECTOR_ELT(ans, 1, Rf_ScalarLogical(names == NULL));
    UNPROTECT(1); /* ans */
    return ans;
}

// Two calls of R_GetMethodInfo: list(first, second, whether they are distinct objects).
SEXP fx_dc_method_info(SEXP ref) {
    RDerivedClass *obj = base(ref);
    SEXP first = PROTECT(obj->R_GetMethodInfo());
    SEXP second = PROTECT(obj->R_GetMethodInfo());
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(ans, 0, first);
    SET_VECTOR_ELT(ans, 1, second);
    SET_VECTOR_ELT(ans, 2, Rf_ScalarLogical(first != second));
    UNPROTECT(3); /* ans, second, first */
    return ans;
}

}  // extern "C"
