// A file of some library that includes one header: compiled with that library's include
// folders, it builds only where the library may see the header's layer.
#include QUASTRELL_PROBE_HEADER
