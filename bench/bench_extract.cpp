// The extraction side of the extraction benchmark: unpacks one archive through
// VelFileDL::extract_file, the whole road (member count, progress display, log file).
//   bench_extract ARCHIVE DST
#include <cstdio>
#include <string>

#include "lib/VelFileDL.hpp"
#include "lib/VelHandle.hpp"
#include "lib/VelLogger.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_extract ARCHIVE DST\n");
        return 2;
    }
    VelHandle handle;
    handle.vel_log = std::make_unique<VelLogger>();
    VelFileDL dl(handle);
    return dl.extract_file(argv[1], argv[2]) ? 0 : 1;
}
