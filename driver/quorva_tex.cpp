// SPDX-License-Identifier: MIT
// quorva-tex: the filter's numbered output (quorva -n) of a named file, on
// standard output or written whole, or not at all, into a .tex file. TeX may
// run it under restricted shell escape: it runs nothing, and writes only
// where TeX itself would.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output.h"
#include "scanner.h"
#include "tex_names.h"
#include "typeset.h"

namespace {

const char usage[] = "usage: quorva-tex [--hex] IN [OUT]\n";

// The temporary file beside OUT, removed by every way the run can end but
// the rename; the flag is set only while the file exists.
char *temporary = nullptr;
volatile std::sig_atomic_t temporary_exists = 0;

void remove_temporary() {
    if (temporary_exists) unlink(temporary);
    temporary_exists = 0;
}

extern "C" void remove_temporary_and_die(int signal_number) {
    if (temporary_exists) unlink(temporary);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

[[noreturn]] void out_of_memory() {
    std::fputs("quorva-tex: out of memory\n", stderr);
    std::exit(2);
}

// The names, decoded (kept to the end of the run).
const char *in_name = nullptr;
const char *out_name = nullptr;  // nullptr: standard output

// quoted(name), never nullptr; the caller frees it.
char *shown(const char *name) {
    char *text = quoted(name);
    if (text == nullptr) out_of_memory();
    return text;
}

// Writes "quorva-tex: WHAT 'NAME': WHY" to standard error and ends the run
// with status 2, the temporary file removed.
[[noreturn]] void fail(const char *what, const char *name, const char *why) {
    char *text = shown(name);
    std::fprintf(stderr, "quorva-tex: %s %s: %s\n", what, text, why);
    std::free(text);
    std::exit(2);
}

// Writes "quorva-tex: MESSAGE" and the usage line, and ends the run with
// status 2.
[[noreturn]] void fail_usage(const char *message) {
    std::fprintf(stderr, "quorva-tex: %s\n%s", message, usage);
    std::exit(2);
}

// Opens in for reading: a regular file, on a descriptor above standard
// error's, so that standard output can be replaced without losing it.
FILE *open_input(const char *in) {
    // O_NONBLOCK: a FIFO must not hang the run before it is found no file.
    int fd = open(in, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) fail("cannot read", in, std::strerror(errno));
    struct stat status;
    if (fstat(fd, &status) != 0) fail("cannot read", in, std::strerror(errno));
    if (S_ISDIR(status.st_mode)) fail("cannot read", in, std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode)) fail("cannot read", in, "not a regular file");
    if (fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
        if (moved < 0) fail("cannot read", in, std::strerror(errno));
        close(fd);
        fd = moved;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *input = fdopen(fd, "rb");
    if (input == nullptr) fail("cannot read", in, std::strerror(errno));
    return input;
}

// Checks out against the naming rules and what stands at its place now: an
// existing out must be a regular file, not a symbolic link or a folder.
void check_output(const char *out) {
    if (const char *why = refuse_output_name(out, std::getenv("TEXMF_OUTPUT_DIRECTORY")))
        fail("refusing to write", out, why);
    struct stat status;
    if (lstat(out, &status) != 0) return;  // absent, or the write will say why
    if (S_ISLNK(status.st_mode)) fail("refusing to write", out, "a symbolic link");
    if (S_ISDIR(status.st_mode)) fail("refusing to write", out, "a folder");
    if (!S_ISREG(status.st_mode)) fail("refusing to write", out, "not a regular file");
}

// Makes standard output a new temporary file beside out (.NAME.XXXXXX in its
// folder), with the mode a new file gets.
void open_temporary(const char *out) {
    const char *slash = std::strrchr(out, '/');
    const std::size_t folder = slash != nullptr ? static_cast<std::size_t>(slash + 1 - out) : 0;
    temporary = static_cast<char *>(std::malloc(std::strlen(out) + 9));
    if (temporary == nullptr) out_of_memory();
    std::memcpy(temporary, out, folder);
    std::sprintf(temporary + folder, ".%s.XXXXXX", out + folder);
    // A signal between creating the file and noting it would leave it behind.
    static const int endings[] = {SIGHUP, SIGINT, SIGTERM};
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int s : endings) {
        sigaddset(&ending, s);
        std::signal(s, remove_temporary_and_die);
    }
    sigprocmask(SIG_BLOCK, &ending, &before);
    const int fd = mkstemp(temporary);
    const int error = errno;
    if (fd >= 0) temporary_exists = 1;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) fail("cannot write", out, std::strerror(error));
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) fail("cannot write", out, std::strerror(errno));
    if (fd != STDOUT_FILENO) {
        if (dup2(fd, STDOUT_FILENO) < 0) fail("cannot write", out, std::strerror(errno));
        close(fd);
    }
}

// The argument itself, or with --hex the name it encodes.
const char *name_of(const char *argument, bool hex) {
    if (!hex) return argument;
    char *name = static_cast<char *>(std::malloc(std::strlen(argument) / 2 + 1));
    if (name == nullptr) out_of_memory();
    if (const char *why = decode_hex(argument, name)) fail("bad hex name", argument, why);
    return name;
}

}  // namespace

int main(int argc, char **argv) {
    int first = 1;
    const bool hex = argc > 1 && std::strcmp(argv[1], "--hex") == 0;
    if (hex) {
        first = 2;
    } else if (argc > 1 && argv[1][0] == '-') {
        char *text = shown(argv[1]);
        std::fprintf(stderr, "quorva-tex: unknown option %s\n%s", text, usage);
        std::free(text);
        return 2;
    }
    const int names = argc - first;
    if (names < 1) fail_usage("no input file");
    if (names > 2) fail_usage("too many arguments");
    in_name = name_of(argv[first], hex);
    if (names == 2) out_name = name_of(argv[first + 1], hex);

    if (out_name != nullptr) check_output(out_name);
    FILE *input = open_input(in_name);
    if (out_name != nullptr) {
        // SIGXFSZ would end the run with the temporary file left; ignored, a
        // write over the size limit fails like any other.
        std::signal(SIGXFSZ, SIG_IGN);
        std::atexit(remove_temporary);
        open_temporary(out_name);
        output_name = shown(out_name);
    }
    output_program = "quorva-tex";

    start_output();
    line_number = 1;
    yyrestart(input);
    const int status = yylex();
    if (!finish_output()) return 2;
    if (out_name == nullptr) return status;
    if (fsync(STDOUT_FILENO) != 0) fail("error writing", out_name, std::strerror(errno));
    if (rename(temporary, out_name) != 0) fail("cannot write", out_name, std::strerror(errno));
    temporary_exists = 0;
    return status;
}
