// Rows of the tests' parameter tables printed as they read in the table, for GoogleTest to
// name a failing row by (without a PrintTo it prints the row's bytes). Each table's row type
// has a PrintTo beside it that calls printCase.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace test_print {

inline void field(std::ostream& out, const std::string& s) { out << '"' << s << '"'; }
inline void field(std::ostream& out, const char* s) { field(out, std::string(s ? s : "")); }
inline void field(std::ostream& out, bool b) { out << (b ? "true" : "false"); }
template <class T>
void field(std::ostream& out, const T& v) {
  out << v;
}
template <class T>
void field(std::ostream& out, const std::vector<T>& v) {
  out << '{';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out << ", ";
    field(out, v[i]);
  }
  out << '}';
}

}  // namespace test_print

// {field, field, ...}
template <class... Fields>
void printCase(std::ostream* out, const Fields&... fields) {
  *out << '{';
  const char* comma = "";
  ((*out << comma, test_print::field(*out, fields), comma = ", "), ...);
  *out << '}';
}
