// The library that carries the program's embedded resource files; the
// build adds them (CMakeLists.txt), nothing is written here.
