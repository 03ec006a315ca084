#pragma once
// A library that only some uses need is opened at its first use, not with
// the program: every library in the program's scope makes its start slower,
// and every symbol the dynamic linker looks up afterwards.
#include <cstddef>
#include <string>

namespace vlx::storage {

// The symbol `name` of the library `soname`, which is opened at the first
// ask and stays open; nullptr when either is missing, and `why` (when
// given) says what the dynamic linker said.
void* LateSymbol(const char* soname, const char* name, std::string* why = nullptr);

// The same for a function, typed as its declaration: LateFunction<decltype(f)>.
template <class F>
F* LateFunction(const char* soname, const char* name, std::string* why = nullptr) {
  return reinterpret_cast<F*>(LateSymbol(soname, name, why));
}

// Sets call to that function; false when it cannot be had. For a table of
// calls taken in one expression (a && b && …).
template <class F>
bool TakeLateFunction(F*& call, const char* soname, const char* name, std::string* why = nullptr) {
  call = LateFunction<F>(soname, name, why);
  return call != nullptr;
}

// The same for a library the program carries inside itself as bytes (a
// module of its own: a book is one file, with nothing beside it to open).
// It is opened from memory under `name`, once; its own needs are found as
// the program's are.
void* CarriedSymbol(const char* name, const unsigned char* bytes, size_t size, const char* symbol,
                    std::string* why = nullptr);

}  // namespace vlx::storage
