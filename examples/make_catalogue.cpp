// SPDX-License-Identifier: GPL-3.0-or-later
// make_catalogue: builds the sample data file from its UTF-8 text source.
//
//   make_catalogue SOURCE OUTPUT   writes OUTPUT (e.g. catalogue/Zoznam): one 471-byte record
//                                  per plant, in source order
//   make_catalogue --list SOURCE   prints one line per plant, in UTF-8:
//                                  Slovak name TAB flower colour TAB Latin name TAB Latin family
//
// Any fault in the source stops it with a message and exit status 1; OUTPUT is then left as
// it was. A wrong command line gives exit status 2.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "examples/catalogue_source.h"

namespace {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string ReadFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw Failure(SystemError("cannot open", path));
  std::string text;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) throw Failure(SystemError("cannot read", path));
  return text;
}

// Writes bytes to path through a temporary file beside it, so that a failure never leaves a
// partial file under the final name.
void WriteFile(const std::string& path, const std::string& bytes) {
  const std::filesystem::path target(path);
  std::error_code ec;
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) throw Failure("cannot create " + target.parent_path().string() + ": " + ec.message());
  }
  const std::string temporary = path + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) throw Failure(SystemError("cannot create", temporary));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const int saved_errno = errno;
  if (std::fclose(f) != 0 || !written) {
    if (!written) errno = saved_errno;
    const std::string message = SystemError("cannot write", temporary);
    std::remove(temporary.c_str());
    throw Failure(message);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string message = SystemError("cannot rename " + temporary + " to", path);
    std::remove(temporary.c_str());
    throw Failure(message);
  }
}

int Usage() {
  std::fputs(
      "usage: make_catalogue SOURCE OUTPUT    build the data file OUTPUT from SOURCE\n"
      "       make_catalogue --list SOURCE    list name, colour, Latin name, family\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 2 || (args[0].starts_with("-") && args[0] != "--list") ||
      args[1].starts_with("-"))
    return Usage();
  const bool list = args[0] == "--list";
  const std::string& source = list ? args[1] : args[0];
  try {
    const std::vector<catalogue::SourcePlant> plants =
        catalogue::ParseSource(ReadFile(source), source);
    if (list) {
      for (const catalogue::SourcePlant& p : plants)
        std::printf("%s\t%s\t%s\t%s\n", p.SlovakName.c_str(), p.FlowerColor.c_str(),
                    p.LatinName.c_str(), p.LatinFamily.c_str());
      if (std::fflush(stdout) != 0) throw Failure("cannot write the list");
    } else {
      WriteFile(args[1], catalogue::CatalogueBytes(plants));
      std::printf("%zu plants written to %s\n", plants.size(), args[1].c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_catalogue: %s\n", e.what());
    return 1;
  }
  return 0;
}
