// Linked into every program of a build with UndefinedBehaviorSanitizer (see
// cmake/sanitize.cmake). With AddressSanitizer beside it, g++'s runtime
// writes the undefined-behaviour reports to standard error whatever log_path
// says, where a station or simulator that a test started would hide them.
// The runtime calls this hook for every report: it also writes the report
// into the folder LORK_SANITIZER_REPORTS names, one file per process, which
// scripts/test-sanitizers.sh checks after the tests.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" void __ubsan_get_current_report_data(const char** outIssueKind, const char** outMessage,
                                                const char** outFilename, unsigned* outLine,
                                                unsigned* outCol, char** outMemoryAddr);

extern "C" void __ubsan_on_report() {
    const char* dir = std::getenv("LORK_SANITIZER_REPORTS");
    if (!dir || !*dir)
        return;
    const char* kind = "";
    const char* message = "";
    const char* file = "";
    unsigned line = 0, column = 0;
    char* address = nullptr;
    __ubsan_get_current_report_data(&kind, &message, &file, &line, &column, &address);
    char path[4096];
    std::snprintf(path, sizeof path, "%s/ubsan-hook.%d", dir, static_cast<int>(::getpid()));
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s:%u:%u: runtime error (%s): %s\n", file ? file : "", line, column,
                     kind ? kind : "", message ? message : "");
        std::fclose(f);
    }
}
