// Which file is the book: the reader itself, or the book a standalone
// book's launcher names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/BookFile.h"
#include "storage/payload.h"

namespace {

const std::string kThinBook = std::string(VLX_BINARY_DIR) + "/examples/SampleBook";
const std::string kOtherBook = std::string(VLX_BINARY_DIR) + "/examples/FlashBook";

class BookFileTest : public ::testing::Test {
protected:
  void TearDown() override {
    ::unsetenv(vlx::app::kBookVariable);
    vlx::Payload::UseForSelf("");
  }
};

TEST_F(BookFileTest, AReaderWithoutABookReadsTheBookTheLauncherNames) {
  // This test program carries no book, as a runtime's reader does not.
  vlx::Payload::UseForSelf("");
  ASSERT_FALSE(vlx::Payload::Self().IsOpen());
  ::setenv(vlx::app::kBookVariable, kThinBook.c_str(), 1);
  vlx::app::TakeBookFromLauncher();
  EXPECT_EQ(vlx::Payload::SelfFile(), kThinBook);
  EXPECT_TRUE(vlx::Payload::Self().Contains("HTML", "P1"));
  EXPECT_EQ(std::getenv(vlx::app::kBookVariable), nullptr) << "programs the reader starts must not inherit it";
}

TEST_F(BookFileTest, AReaderWithABookOfItsOwnKeepsIt) {
  vlx::Payload::UseForSelf(kThinBook);  // as a thin book is
  ::setenv(vlx::app::kBookVariable, kOtherBook.c_str(), 1);
  vlx::app::TakeBookFromLauncher();
  EXPECT_EQ(vlx::Payload::SelfFile(), kThinBook);
  EXPECT_EQ(std::getenv(vlx::app::kBookVariable), nullptr);
}

TEST_F(BookFileTest, WithoutTheVariableTheBookIsTheProgramItself) {
  vlx::Payload::UseForSelf("");
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) ::setenv(vlx::app::kBookVariable, value, 1);
    vlx::app::TakeBookFromLauncher();
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(vlx::Payload::SelfFile(), std::string(self, size_t(n)));
  }
}

}  // namespace
