/*
 * Prefixes the safe name so that equal identifiers share one class.
 */
#include "desktop/WindowClass.h"

#include "book/BookId.h"

namespace vlx {

std::string WindowClassOf(std::string_view bookId) { return "vellumex-" + SafeBookIdName(bookId); }

}  // namespace vlx
