// Saves one file through the editor's real save code, for the tests that run
// it under strace to kill it or fail it at a chosen system call
// (save_faults_test.cpp):
//
//   save_once PATH CONTENT-FILE [FILE-SIZE-LIMIT]
//
// The save runs between two marker calls, access("/halvet-save-begins") and
// access("/halvet-save-ends"), which the tests find in a trace. Standard
// output: "saved" or "failed", then the way, the reason and the backup that
// a failed save kept, one a line. Exit status 0 when saved, 1 when not, 2 on
// wrong use. With a limit, writes past that many bytes fail (RLIMIT_FSIZE),
// as on a full disk.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "common/file_bytes.h"
#include "project/file_save.h"

namespace {

const char* WayName(SaveWay way)
{
    switch (way) {
        case SaveWay::NewFile:
            return "new-file";
        case SaveWay::Renamed:
            return "renamed";
        case SaveWay::InPlace:
            return "in-place";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: save_once PATH CONTENT-FILE [FILE-SIZE-LIMIT]\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::string bytes = ReadFile(argv[2]);
    if (argc == 4) {
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = std::strtoul(argv[3], nullptr, 10);
        setrlimit(RLIMIT_FSIZE, &limit);
    }

    static_cast<void>(access("/halvet-save-begins", F_OK));
    const FileSaveResult result = SaveFileSafely(path, bytes);
    static_cast<void>(access("/halvet-save-ends", F_OK));

    std::printf("%s\n%s\n%s\n%s\n", result.saved ? "saved" : "failed", WayName(result.way), result.reason.c_str(),
                result.backup.c_str());
    return result.saved ? 0 : 1;
}
