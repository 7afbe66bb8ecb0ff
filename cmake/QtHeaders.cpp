// The precompiled Qt headers (cmake/CorviloQtHeaders.cmake) are made while compiling this
// file; it holds nothing of its own.
