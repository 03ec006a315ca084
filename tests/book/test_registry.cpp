#include "book/Registry.h"

#include <gtest/gtest.h>

#include "book/BookSettings.h"
#include "book/cp1251.h"

namespace vlx {
namespace {

TEST(ReaderName, StoredNameIsUsed) {
  MemoryRegistry registry;
  registry.WriteString("Name", "Value", Utf8ToCp1251("Иван"));
  BookSettings s;
  s.NameNotSet = true;
  LoadReaderName(registry, s);
  EXPECT_EQ(s.ReaderName, Utf8ToCp1251("Иван"));
  EXPECT_FALSE(s.NameNotSet);
}

TEST(ReaderName, MissingOrEmptyNameIsNotSet) {
  MemoryRegistry missing;
  MemoryRegistry empty;
  empty.WriteString("Name", "Value", "");
  MemoryRegistry otherKey;
  otherKey.WriteString("Name", "value", "lower-case key is another key");
  for (MemoryRegistry* registry : {&missing, &empty, &otherKey}) {
    BookSettings s;
    // An old name is planted first, so the test shows that it is overwritten and not merely left
    // in place.
    s.ReaderName = "old";
    LoadReaderName(*registry, s);
    EXPECT_EQ(s.ReaderName, "\xCD\xE5\x20\xE7\xE0\xE4\xE0\xED\xEE");  // "Не задано"
    EXPECT_EQ(s.ReaderName, NoNameText());
    EXPECT_TRUE(s.NameNotSet);
  }
}

}  // namespace
}  // namespace vlx
