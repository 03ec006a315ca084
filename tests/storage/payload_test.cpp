// Resources read whole into memory, as the viewer reads pages and pictures:
// what an entry declares is held to what a page can be before a byte is read.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "hostile_books.h"
#include "storage/payload.h"
#include "test_util.h"

namespace vlx {
namespace {

const std::string kPage = "<html><body>p1</body></html>\r\n";

struct ChildRead {
  bool reported = false;
  std::string result;   // the page's bytes, or the message it failed with
  long grownKb = -1;    // how far the peak of resident memory rose while reading
};

// Reads HTML/P1 of the book in a child process, so that a read that eats
// memory shows in its peak instead of in the test runner.
ChildRead ReadPageInChild(const std::string& book) {
  const std::string report = test::ReportFromChild([&] {
    Payload payload(book);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    std::string result;
    try {
      result = "read:" + payload.Read("HTML", "P1");
    } catch (const std::exception& e) {
      result = std::string("fault:") + e.what();
    }
    ::getrusage(RUSAGE_SELF, &after);
    return std::to_string(after.ru_maxrss - before.ru_maxrss) + "\n" + result;
  });
  ChildRead out;
  const size_t nl = report.find('\n');
  if (nl == std::string::npos) return out;
  out.reported = true;
  out.grownKb = std::stol(report.substr(0, nl));
  out.result = report.substr(nl + 1);
  return out;
}

class HostileBookPages : public ::testing::TestWithParam<test::HostileBook> {};

TEST_P(HostileBookPages, AreRefusedBeforeTheyAreReadIntoMemory) {
  const test::HostileBook& c = GetParam();
  test::TempDir dir;
  c.write(dir / "book");
  const ChildRead read = ReadPageInChild(dir / "book");
  ASSERT_TRUE(read.reported) << "the read crashed";
  if (*c.page == '\0') {
    EXPECT_EQ(read.result, "read:" + kPage);
  } else {
    EXPECT_EQ(read.result.rfind("fault:", 0), 0u) << read.result.substr(0, 200);
    EXPECT_NE(read.result.find(c.page), std::string::npos) << read.result.substr(0, 200);
  }
  EXPECT_LT(read.grownKb, 16 * 1024) << "KB of memory taken by reading one page";
}

INSTANTIATE_TEST_SUITE_P(Books, HostileBookPages, ::testing::ValuesIn(test::HostileBooks()),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit itself: a page of exactly kMaxResourceSize bytes still reads;
// one byte more is refused, whatever the entry really holds.
TEST(PayloadRead, APageReadsUpToTheLimitAndNotAByteMore) {
  test::TempDir dir;
  const uint64_t limit = Payload::kMaxResourceSize;
  for (const uint64_t size : {limit, limit + 1}) {
    SCOPED_TRACE(size);
    test::WriteBook(dir / "book", {test::DeflatedZeros("HTML/P1", "<html>", size)});
    const ChildRead read = ReadPageInChild(dir / "book");
    ASSERT_TRUE(read.reported);
    if (size == limit) {
      ASSERT_EQ(read.result.size(), 5 + size) << read.result.substr(0, 200);
      EXPECT_EQ(read.result.compare(0, 11, "read:<html>"), 0);
    } else {
      EXPECT_EQ(read.result.substr(0, 200), "fault:Resource P1 is too large (" + std::to_string(size) +
                                                " bytes declared, at most " + std::to_string(limit) + ")");
    }
  }
}

// The reader asks whether it carries a book before anything opens it: the
// probe must say what opening the payload says, for a book, the reader
// alone, a damaged archive and a file that is not there.
TEST(PayloadProbe, CarriesNoneAtAgreesWithOpeningThePayload) {
  test::TempDir dir;
  test::WriteBook(dir / "book", {test::StoredEntry("HTML/P1", kPage)});
  test::WriteFileBytes(dir / "alone", std::string(4096, '\x7f'));
  // The end record is there; the directory it points to is not.
  std::string damaged = test::ReadFileBytes(dir / "book");
  damaged.replace(damaged.size() - 6, 4, "\xff\xff\xff\x7f");
  test::WriteFileBytes(dir / "damaged", damaged);
  const struct {
    const char* file;
    bool none;
    bool opens;
  } cases[] = {{"book", false, true}, {"alone", true, false}, {"damaged", false, false}, {"missing", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Payload payload(dir / c.file);
    EXPECT_EQ(payload.IsOpen(), c.opens) << payload.Error();
    EXPECT_EQ(payload.CarriesNone(), c.none);
    EXPECT_EQ(Payload::CarriesNoneAt(dir / c.file), c.none);
  }
}

}  // namespace
}  // namespace vlx
