// vlxbook: the authors' tool. Builds a book from a source folder, takes one
// apart again, and lists or prints what a book package holds.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/vlxbook/BookSource.h"
#include "tools/vlxbook/WinBook.h"

namespace {

// Printed as it stands by --help. The parsing in main does not draw on it, so a change to an
// option, a default or an exit status has to be made here as well.
const char* kUsage =
    "Usage:\n"
    "  vlxbook build SRC -o BOOK [--reader READER] [--cfb-version 3|4] [--allow-incomplete]\n"
    "                [--strict] [--standalone [--launcher LAUNCHER] [--runtime RUNTIME]]\n"
    "      Build the book BOOK (an executable) from the source folder SRC:\n"
    "        SRC/pages/     P1.htm, P2.htm, ... and pictures IM000.jpg ..., MAINPIC.jpg,\n"
    "                       NAVFONPIC.jpg, NAVPIC.jpg, TOPFON.jpg (windows-1251 pages)\n"
    "        SRC/package/   settings.ini, author.jpg, Word.doc, Excel.xls, Pdf.pdf,\n"
    "                       Audiopr.mp3 or Videopr.swf; each file becomes a stream,\n"
    "                       each sub-folder a storage of the book package\n"
    "        SRC/bookid.txt the book identifier on its first line (unless\n"
    "                       package/key1.txt is given, which is used as it is)\n"
    "        SRC/advblock.ini the advert block ([Rebrand] section)\n"
    "        SRC/icon.png   the book's icon (a PNG), if it has one; SRC/icon.svg\n"
    "                       the same as SVG (the reader draws it where there is no\n"
    "                       PNG); each at most 1 MiB\n"
    "      READER is the plain reader to copy (default: vellumex-book next to vlxbook).\n"
    "      Settings the reader would reject or misread are warned about (file, line\n"
    "      and what the reader does). Option --strict makes every warning an error.\n"
    "      Thin or standalone: a thin book (the default, the size of the reader and\n"
    "      the book, about 5 MB) opens where the reader's libraries are installed:\n"
    "      the vellumex package, or Qt 6 with WebEngine and Multimedia. Choose\n"
    "      --standalone for readers who have nothing installed: the book then also\n"
    "      carries its runtime (the reader, Qt, the web engine and every library\n"
    "      they need that a Linux desktop may lack; about 90 MB more) behind a small\n"
    "      launcher, which unpacks it on the first start into\n"
    "      ~/.cache/vellumex/runtime-<id> (about 310 MB, shared by every book with the\n"
    "      same runtime). LAUNCHER and RUNTIME default to the ones built or installed\n"
    "      with vlxbook (vellumex-launcher, vellumex-runtime.zip).\n"
    "  vlxbook convert WINBOOK -o BOOK [--reader READER]\n"
    "                  [--standalone [--launcher LAUNCHER] [--runtime RUNTIME]]\n"
    "      Make the book BOOK from WINBOOK, a book of the Windows program (a\n"
    "      Windows executable): its pages, pictures, package and advert block as\n"
    "      the executable holds them, so the book keeps its identifier (and with it\n"
    "      the reader's notes, bookmark and name), and its main icon. Of a resource\n"
    "      in several languages the book takes the neutral one, else the one in the\n"
    "      language of LC_ALL, LC_MESSAGES or LANG, else the first. Nothing of the\n"
    "      Windows program itself is run or carried over. READER, --standalone,\n"
    "      LAUNCHER and RUNTIME as for build.\n"
    "  vlxbook extract BOOK DIR\n"
    "      Take the book apart into DIR, in the source layout above. BOOK is one of\n"
    "      ours or a book of the Windows program, whose main icon becomes icon.png;\n"
    "      what of a Windows book does not fit the layout is kept under its own\n"
    "      name and reported.\n"
    "      Every element gets its own file; names a file or build cannot take, and\n"
    "      names that clash, letter case aside, get another (NAME~2 ...), each\n"
    "      reported on standard error as something that does not build back.\n"
    "  vlxbook ls PACKAGE\n"
    "      Every element below the root, depth first, one a line:\n"
    "      stream<TAB>SIZE<TAB>PATH or storage<TAB>-<TAB>PATH, names joined by \\.\n"
    "      Names are escaped: % \\ / and control characters as %XX, UTF-16 units\n"
    "      that are not part of a valid pair as %uXXXX. PACKAGE is a package file\n"
    "      or a book (ours or the Windows program's); a compressed package is\n"
    "      unpacked in TMPDIR (default /tmp).\n"
    "  vlxbook cat PACKAGE PATH\n"
    "      The bytes of the stream PATH, written as ls prints it (names separated\n"
    "      by \\ or /); a name matches exactly, else letter case aside.\n"
    "  vlxbook --help | --version\n"
    "Exit status: 0 success, 1 the element is not there, 2 the file cannot be read,\n"
    "is not a package or a book, or the source is wrong; 64 wrong usage.\n";

// Goes to standard error, so that warnings do not mix with what ls and cat print. It only reports
// and leaves the exit status alone.
void Warn(const std::string& message) { std::cerr << "vlxbook: warning: " << message << "\n"; }

// Returns the status for wrong usage, so that main can print the reason and leave in one
// statement.
int Usage(const std::string& why) {
  std::cerr << "vlxbook: " << why << "\n" << "Try 'vlxbook --help'.\n";
  return 64;
}

}  // namespace

// Picks the command from the first argument and turns every outcome into an exit status. Wrong
// usage ends in Usage with 64, either directly or through a ToolError of that status thrown while
// options are read. Other ToolErrors carry their own status, and any other standard exception
// counts as 2.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  const std::string cmd = args[0];
  // Help and version are answered before the try block and do not look at further arguments. Help
  // that was asked for goes to standard output with status 0, unlike the hint Usage gives.
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (cmd == "--version") {
    // VLX_VERSION has to be a string literal, since the compiler joins it to its neighbours.
    std::cout << "vlxbook " VLX_VERSION "\n";
    return 0;
  }
  try {
    using namespace vlx::tool;
    if (cmd == "build" || cmd == "convert") {
      // Both commands share one loop. Options guarded by this flag belong to build alone; given to
      // convert, they fall through to the unknown option error.
      const bool build = cmd == "build";
      BuildOptions o;
      for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value, so the loop's own step then passes over it: with -o at 1, the
        // value is args[2], i becomes 2 and the loop goes on at 3. The next argument is taken
        // whatever it looks like, even with a leading dash. An option given twice keeps its last
        // value.
        auto value = [&](const char* flag) -> std::string {
          if (i + 1 >= args.size()) throw ToolError(64, std::string(flag) + " needs a value");
          return args[++i];
        };
        // The order of the tests matters: known options first, then anything else with a dash as
        // an error, and only what remains is the source. A lone "-" is therefore an unknown
        // option, not a source.
        if (a == "-o" || a == "--output") o.output = value("-o");
        else if (a == "--reader") o.reader = value("--reader");
        else if (a == "--standalone") o.standalone = true;
        else if (a == "--launcher") o.launcher = value("--launcher");
        else if (a == "--runtime") o.runtime = value("--runtime");
        else if (build && a == "--cfb-version") {
          const std::string v = value("--cfb-version");
          // Compared as text, so "03" or "3x" is refused and the conversion below cannot fail.
          if (v != "3" && v != "4") throw ToolError(64, "--cfb-version is 3 or 4");
          o.cfbVersion = std::stoi(v);
        } else if (build && a == "--allow-incomplete") o.allowIncomplete = true;
        else if (build && a == "--strict") o.strict = true;
        else if (!a.empty() && a[0] == '-') throw ToolError(64, "unknown option " + a);
        else if (o.source.empty()) o.source = a;
        else throw ToolError(64, build ? "more than one source folder" : "more than one Windows book");
      }
      // The checks on combinations wait until the loop is done, because options and source may
      // come in any order. An empty argument leaves the source empty and is caught here too.
      if (o.source.empty()) throw ToolError(64, build ? "build needs a source folder" : "convert needs a Windows book");
      if (o.output.empty()) throw ToolError(64, cmd + " needs -o BOOK");
      // Without --standalone these paths would have no use, so the command refuses them rather
      // than ignoring them.
      if (!o.standalone && (!o.launcher.empty() || !o.runtime.empty()))
        throw ToolError(64, "--launcher and --runtime belong to --standalone");
      // A standalone book carries its reader inside the runtime, so there is no plain reader to
      // choose.
      if (o.standalone && !o.reader.empty()) throw ToolError(64, "--reader and --standalone exclude each other");
      // Faults come back as ToolError, so reaching the return below means the command went
      // through, perhaps with warnings.
      if (build) BuildBook(o, Warn);
      else ConvertBook(o, Warn);
      return 0;
    }
    if (cmd == "extract") {
      // The count includes the command itself: extract, BOOK and DIR make 3.
      if (args.size() != 3) return Usage("extract needs BOOK and DIR");
      ExtractBook(args[1], args[2], Warn);
      return 0;
    }
    if (cmd == "ls") {
      if (args.size() != 2) return Usage("ls needs PACKAGE");
      // Printed as found: a package of deep, wide storages is never held in memory.
      ListPackage(args[1], [](const std::string& line) {
        // Written by length and not as a C string, so a null byte would not cut a line short.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
      });
      // Standard output is buffered, so a failed write, as on a full disk, may show only at the
      // flush; it gives status 2 instead of a silent success.
      return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (cmd == "cat") {
      if (args.size() != 3) return Usage("cat needs PACKAGE and PATH");
      // Bytes go straight to the descriptor, past stdio's buffer. Nothing has been printed through
      // stdio on this path, so no earlier output can end up behind them.
      CatStream(args[1], args[2], STDOUT_FILENO);
      return 0;
    }
    return Usage("unknown command " + cmd);
  } catch (const vlx::tool::ToolError& e) {
    // Faults in the options get the same hint and status as the direct calls of Usage.
    if (e.status == 64) return Usage(e.what());
    std::cerr << "vlxbook: " << e.what() << "\n";
    return e.status;
  } catch (const std::exception& e) {
    // Catches what is not a ToolError, such as memory running out, so the user still gets one line
    // and a defined status.
    std::cerr << "vlxbook: " << e.what() << "\n";
    return 2;
  }
}
