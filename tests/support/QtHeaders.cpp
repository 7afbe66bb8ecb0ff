// The translation unit from which the tests' precompiled Qt headers are built; it has no
// code of its own.
