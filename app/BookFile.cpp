/*
 * Passes a file named in the environment to Payload, unless its own is open.
 */
#include "app/BookFile.h"

#include <cstdlib>
#include <string>

#include "storage/payload.h"

namespace vlx::app {

void TakeBookFromLauncher() {
  const char* named = std::getenv(kBookVariable);
  // Copied before unsetenv, which may invalidate the pointer.
  const std::string book = named ? named : "";
  ::unsetenv(kBookVariable);
  if (!book.empty() && !Payload::Self().IsOpen()) Payload::UseForSelf(book);
}

}  // namespace vlx::app
