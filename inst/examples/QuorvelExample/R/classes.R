# The classes of the binding's reference objects. Each native type has one class, and each
# object's external pointer is tagged with the native type's name: "z_stream", "bytePtr",
# "doublePtr", "ChunkSink". Routine references are Quorvel's "CRoutineRef".

setClass("zStream", contains = "RNativeReference")

# A byte buffer: a Quorvel native buffer, whose length is kept natively beside its bytes (no
# slot of it bounds anything), freed when R collects it.
setClass("byteBuffer", contains = "RNativeBuffer")

# A native array of doubles, freed the same way; Quorvel's element access reads it.
setClass("doubleArray", contains = "RArrayReference")

# A chunk sink: a C++ object whose methods are R functions.
setClass("chunkSink", contains = "RNativeReference")
