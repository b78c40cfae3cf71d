// How long an installed copy takes to load all five vision models: with the
// generic IS-Net (no user cache), on first use (optimising IS-Net into an
// empty cache) and then with the cached form. Runs load_models from a tree
// that links to the installed one's runtime and models.
//
// usage: installed_load_bench <install prefix, e.g. build/packaged/destdir/usr>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/child.h"

namespace {

namespace fs = std::filesystem;

constexpr int runs = 3;

void report(const char* what, const std::string& program, const std::function<void()>& before) {
    for (int run = 0; run < runs; ++run) {
        before();
        bench::Finished finished = bench::runTimed(program, {});
        std::printf("%-40s %6.2f s (processor %6.2f s)%s\n", what, finished.seconds, finished.processor,
                    finished.status == 0 ? "" : "   FAILED");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: installed_load_bench <install prefix>\n");
        return 2;
    }
    const fs::path prefix = fs::absolute(argv[1]);
    const fs::path tree = fs::temp_directory_path() / ("vantry-load-bench-" + std::to_string(getpid()));
    const fs::path cache = tree / "cache";
    fs::create_directories(tree / "bin");
    fs::create_symlink(prefix / "lib/vantry", tree / "lib");
    fs::create_symlink(prefix / "share", tree / "share");
    const fs::path program = tree / "bin/load_models";
    fs::copy_file(fs::canonical("/proc/self/exe").parent_path() / "load_models", program);
    fs::permissions(program, fs::perms::owner_all);

    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    report("generic IS-Net, no cache", program, [] {});
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    report("first use, optimising into the cache", program, [&] { fs::remove_all(cache); });
    report("optimised IS-Net from the cache", program, [] {});
    fs::remove_all(tree);
    return 0;
}
