/*
 * Finds the launcher and the runtime archive of a standalone book and copies the runtime's entries
 * into the book's payload. FindStandaloneParts settles both paths or throws ToolError. A
 * RuntimeArchive opens the archive as a ZIP and checks its entries, and AddTo then hands them to
 * the payload without unpacking them. libzip reads their data only when the payload is closed, so
 * the RuntimeArchive must live until then.
 */
#include "tools/vlxbook/Standalone.h"

#include <zip.h>

#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "tools/vlxbook/BookSource.h"

namespace vlx::tool {

namespace {

constexpr const char kLauncherName[] = "vellumex-launcher";
constexpr const char kRuntimeName[] = "vellumex-runtime.zip";
constexpr const char kRuntimePrefix[] = "RUNTIME/";

bool IsFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Next to vlxbook, then the build tree's layout, then the installed one.
std::string Find(const std::string& given, const std::vector<std::string>& candidates, const char* what,
                 const char* option) {
  // A path given by option is taken or refused; a wrong one does not fall back to the candidates,
  // so the user learns of the mistake.
  if (!given.empty()) {
    if (!IsFile(given)) throw ToolError(2, given + ": no such " + what);
    return given;
  }
  for (const std::string& c : candidates)
    if (IsFile(c)) return c;
  throw ToolError(2, std::string(what) + " not found; name it with " + option);
}

}  // namespace

StandaloneParts FindStandaloneParts(const std::string& launcher, const std::string& runtime) {
  const std::string dir = ToolDir();
  StandaloneParts parts;
  parts.launcher = Find(launcher,
                        {dir + "/" + kLauncherName, dir + "/../launcher/" + kLauncherName,
                         dir + "/../lib/vellumex/" + kLauncherName},
                        "launcher (vellumex-launcher)", "--launcher");
  parts.runtime = Find(runtime,
                       {dir + "/" + kRuntimeName, dir + "/../../runtime/" + kRuntimeName,
                        dir + "/../lib/vellumex/" + kRuntimeName},
                       "runtime archive (vellumex-runtime.zip)", "--runtime");
  return parts;
}

RuntimeArchive::RuntimeArchive(const std::string& path) : path_(path) {
  int err = 0;
  // ZIP_CHECKCONS makes libzip compare the archive's headers on opening and refuse one that
  // contradicts itself.
  zip_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!zip_) throw ToolError(2, path + ": not a runtime archive (cannot be read as ZIP)");
  const zip_int64_t n = zip_get_num_entries(zip_, 0);
  bool hasId = false;
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    // sizeof counts the closing null, so one less compares the 8 characters of the prefix. One
    // entry outside it refuses the whole archive.
    if (!name || std::strncmp(name, kRuntimePrefix, sizeof kRuntimePrefix - 1) != 0) {
      // The destructor does not run when the constructor throws, so the archive is discarded by
      // hand before each throw.
      zip_discard(zip_);
      throw ToolError(2, path + ": not a runtime archive (an entry outside RUNTIME/)");
    }
    hasId = hasId || std::strcmp(name, "RUNTIME/.id") == 0;
  }
  if (!hasId) {
    zip_discard(zip_);
    throw ToolError(2, path + ": not a runtime archive (no RUNTIME/.id)");
  }
}

RuntimeArchive::~RuntimeArchive() { zip_discard(zip_); }

void RuntimeArchive::AddTo(zip_t* payload) const {
  const zip_int64_t n = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const auto at = zip_uint64_t(i);
    const char* name = zip_get_name(zip_, at, ZIP_FL_ENC_RAW);
    // The start 0 and length -1 take the whole entry, still compressed.
    zip_source_t* src = zip_source_zip(payload, zip_, at, ZIP_FL_COMPRESSED, 0, -1);
    if (!src) throw ToolError(2, path_ + ": " + zip_strerror(payload));
    const zip_int64_t added = zip_file_add(payload, name, src, 0);
    if (added < 0) {
      // zip_file_add takes over the source only on success; after a failure it is still ours to
      // free.
      zip_source_free(src);
      throw ToolError(2, std::string(name) + ": " + zip_strerror(payload));
    }
    // The file mode lies in the external attributes, which the data source does not carry, so they
    // are copied separately to the new entry's index.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip_, at, 0, &system, &attributes) != 0 ||
        zip_file_set_external_attributes(payload, zip_uint64_t(added), 0, system, attributes) != 0)
      throw ToolError(2, std::string(name) + ": " + zip_strerror(payload));
  }
}

}  // namespace vlx::tool
