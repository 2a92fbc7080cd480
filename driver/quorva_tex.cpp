// SPDX-License-Identifier: MIT
// quorva-tex: the filter's numbered output (quorva -n) of a named file, on
// standard output or written whole, or not at all, into a .tex file. TeX may
// run it under restricted shell escape: it runs nothing, reads only what TeX
// itself may read, and writes only where TeX itself may write.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "output.h"
#include "scanner.h"
#include "tex_names.h"
#include "tex_rules.h"
#include "typeset.h"

namespace {

const char usage[] = "usage: quorva-tex [--hex] IN [OUT]\n";

[[noreturn]] void out_of_memory() {
    std::fputs("quorva-tex: out of memory\n", stderr);
    std::exit(2);
}

// quoted(name), never nullptr; the caller frees it.
char *shown(const char *name) {
    char *text = quoted(name);
    if (text == nullptr) out_of_memory();
    return text;
}

// Writes "quorva-tex: WHAT 'NAME': WHY" to standard error and ends the run
// with status 2, any temporary file removed.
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

// The input.

// The kernel's own file systems, whose "regular files" are views of the
// system (the environment, memory maps, a log that blocks): no source.
const char *pseudo_file_system(long type) {
    switch (static_cast<unsigned long>(type)) {
    case PROC_SUPER_MAGIC: return "proc";
    case SYSFS_MAGIC: return "sysfs";
    case DEBUGFS_MAGIC: return "debugfs";
    case TRACEFS_MAGIC: return "tracefs";
    case SECURITYFS_MAGIC: return "securityfs";
    case SELINUX_MAGIC: return "selinuxfs";
    case SMACK_MAGIC: return "smackfs";
    case CGROUP_SUPER_MAGIC: return "cgroup";
    case CGROUP2_SUPER_MAGIC: return "cgroup2";
    case BPF_FS_MAGIC: return "bpf";
    case PSTOREFS_MAGIC: return "pstore";
    case EFIVARFS_MAGIC: return "efivarfs";
    case DEVPTS_SUPER_MAGIC: return "devpts";
    case BINFMTFS_MAGIC: return "binfmt_misc";
    case NSFS_MAGIC: return "nsfs";
    case USBDEVICE_SUPER_MAGIC: return "usbdevfs";
    case ANON_INODE_FS_MAGIC: return "anon_inodefs";
    case SOCKFS_MAGIC: return "sockfs";
    case PIPEFS_MAGIC: return "pipefs";
    case DMA_BUF_MAGIC: return "dmabuf";
    case DEVMEM_MAGIC: return "devmem";
    case SECRETMEM_MAGIC: return "secretmem";
    case 0x62656570UL: return "configfs";
    case 0x65735543UL: return "fusectl";
    default: return nullptr;
    }
}

// The input is read up to the size it had when opened: a file that grows
// while it is read would otherwise be read for as long as it grows.
struct bounded_file {
    int fd;
    off_t left;
    bool grew;
};
bounded_file source = {-1, 0, false};

ssize_t read_bounded(void *cookie, char *buffer, std::size_t size) {
    auto *file = static_cast<bounded_file *>(cookie);
    char extra;
    if (file->left == 0) {  // one byte more tells a file that grew from one that ended
        buffer = &extra;
        size = 1;
    } else if (static_cast<std::size_t>(file->left) < size) {
        size = static_cast<std::size_t>(file->left);
    }
    ssize_t got;
    do got = read(file->fd, buffer, size);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return got;
    if (file->left == 0) {
        file->grew = true;
        return 0;
    }
    file->left -= got;
    return got;
}

// Opens in for reading where TeX may read it: a regular file of a real file
// system, read up to its present size, on a descriptor above standard
// error's, so that standard output can be replaced without losing it.
FILE *open_input(const char *in) {
    if (const char *why = refuse_reading(in)) fail("refusing to read", in, why);
    // O_NONBLOCK: a FIFO must not hang the run before it is found no file.
    int fd = open(in, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("cannot read", in, std::strerror(errno));
    if (fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) fail("cannot read", in, std::strerror(errno));
        close(fd);
        fd = moved;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) fail("cannot read", in, std::strerror(errno));
    if (S_ISDIR(status.st_mode)) fail("cannot read", in, std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode)) fail("cannot read", in, "not a regular file");
    struct statfs system;
    if (fstatfs(fd, &system) != 0) fail("cannot read", in, std::strerror(errno));
    if (const char *kind = pseudo_file_system(system.f_type)) {
        char why[80];
        std::snprintf(why, sizeof why, "not a regular file (a view of the system, on %s)",
                      kind);
        fail("cannot read", in, why);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    source = {fd, status.st_size, false};
    static const cookie_io_functions_t reading = {read_bounded, nullptr, nullptr, nullptr};
    FILE *input = fopencookie(&source, "rb", reading);
    if (input == nullptr) fail("cannot read", in, std::strerror(errno));
    return input;
}

// The output. The listing goes into a file of OUT's folder that has no name
// (O_TMPFILE) and is linked into place once complete: no way the run ends can
// leave it behind. Where the file system cannot make one, it goes into a
// named file, .quorva-XXXXXX, which every signal that ends the run removes
// (all but SIGKILL, which cannot be caught).

char *temporary = nullptr;  // the named file's name, or nullptr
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

// Whether signal_number's default action ends the process.
bool ends_the_run(int signal_number) {
    switch (signal_number) {
    case SIGKILL: case SIGSTOP: case SIGCHLD: case SIGCONT: case SIGTSTP: case SIGTTIN:
    case SIGTTOU: case SIGURG: case SIGWINCH:
        return false;
    default:
        return true;
    }
}

// OUT's folder, "." for a name without one; the caller frees it.
char *folder_of(const char *out) {
    const char *slash = std::strrchr(out, '/');
    const std::size_t length = slash == nullptr ? 0 : slash == out ? 1
                                                : static_cast<std::size_t>(slash - out);
    char *folder = static_cast<char *>(std::malloc(length + 2));
    if (folder == nullptr) out_of_memory();
    if (length == 0) {
        std::strcpy(folder, ".");
    } else {
        std::memcpy(folder, out, length);
        folder[length] = '\0';
    }
    return folder;
}

// FOLDER/.quorva-XXXXXX, the X's to be filled in; the caller frees it.
char *temporary_pattern(const char *out) {
    char *folder = folder_of(out);
    char *name = static_cast<char *>(std::malloc(std::strlen(folder) + 16));
    if (name == nullptr) out_of_memory();
    std::sprintf(name, "%s/.quorva-XXXXXX", folder);
    std::free(folder);
    return name;
}

// What an existing OUT keeps when it is replaced: its permissions and, where
// this process may give them, its owner and group. st_mode 0: OUT is new.
struct stat replaced = {};

// The unnamed file, or -1 where the file system (or a missing /proc, through
// which it is linked) cannot give one.
int open_unnamed(const char *out) {
#if defined(O_TMPFILE) && !defined(QUORVA_TEX_NAMED_TEMPORARY)
    char *folder = folder_of(out);
    const int fd = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    std::free(folder);
    if (fd < 0) return -1;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (access(link, F_OK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
#else
    (void)out;
    return -1;
#endif
}

// The named file, made where no signal can come between creating it and
// noting it.
int open_named(const char *out) {
    struct sigaction removing = {};
    removing.sa_handler = remove_temporary_and_die;
    sigemptyset(&removing.sa_mask);
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction now;
        if (!ends_the_run(s) || sigaction(s, nullptr, &now) != 0) continue;
        // A signal ignored when the run began stays ignored (SIGXFSZ, below).
        if (now.sa_handler != SIG_DFL) continue;
        sigaddset(&ending, s);
        sigaction(s, &removing, nullptr);
    }
    temporary = temporary_pattern(out);
    sigprocmask(SIG_BLOCK, &ending, &before);
    const int fd = mkostemp(temporary, O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) temporary_exists = 1;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) fail("cannot write", out, std::strerror(error));
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) fail("cannot write", out, std::strerror(errno));
    return fd;
}

// Makes standard output the file that becomes out.
bool unnamed = false;
void open_output(const char *out) {
    int fd = open_unnamed(out);
    unnamed = fd >= 0;
    if (!unnamed) fd = open_named(out);
    if (replaced.st_mode != 0) {
        // fchown first: it clears the set-ID bits that fchmod would give.
        if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0)
            (void)!fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
        if (fchmod(fd, replaced.st_mode & 0777) != 0)
            fail("cannot write", out, std::strerror(errno));
    }
    if (fd != STDOUT_FILENO) {
        if (dup2(fd, STDOUT_FILENO) < 0) fail("cannot write", out, std::strerror(errno));
        close(fd);
    }
}

// Puts the complete file in out's place. An unnamed file is linked in
// directly where out is new; over an existing out it is linked under a
// temporary name and renamed over out, with every signal held off between
// the two, so only SIGKILL in that moment could leave the name.
void put_in_place(const char *out) {
    if (!unnamed) {
        if (rename(temporary, out) != 0) fail("cannot write", out, std::strerror(errno));
        temporary_exists = 0;
        return;
    }
    const char link[] = "/proc/self/fd/1";
    if (linkat(AT_FDCWD, link, AT_FDCWD, out, AT_SYMLINK_FOLLOW) == 0) return;
    if (errno != EEXIST) fail("cannot write", out, std::strerror(errno));
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    temporary = temporary_pattern(out);
    char *x = temporary + std::strlen(temporary) - 6;
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        unsigned char random[6] = {};
        if (getrandom(random, sizeof random, 0) != sizeof random) {
            error = errno;
            break;
        }
        for (int i = 0; i < 6; ++i) x[i] = letters[random[i] % (sizeof letters - 1)];
        error = linkat(AT_FDCWD, link, AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }
    if (error == 0 && rename(temporary, out) != 0) {
        error = errno;
        unlink(temporary);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (error != 0) fail("cannot write", out, std::strerror(error));
}

// Checks out against the naming rules, TeX's, and what stands at its place
// now: an existing out must be a regular file, not a symbolic link or a
// folder, that TeX could write.
void check_output(const char *out) {
    if (const char *why = refuse_output_name(out)) fail("refusing to write", out, why);
    if (!in_output_directory(out, std::getenv("TEXMF_OUTPUT_DIRECTORY")))
        if (const char *why = refuse_writing(out)) fail("refusing to write", out, why);
    struct stat status;
    if (lstat(out, &status) != 0) return;  // absent, or the write will say why
    if (S_ISLNK(status.st_mode)) fail("refusing to write", out, "a symbolic link");
    if (S_ISDIR(status.st_mode)) fail("refusing to write", out, "a folder");
    if (!S_ISREG(status.st_mode)) fail("refusing to write", out, "not a regular file");
    // TeX would open it for writing, and fail on a file it may not write.
    if (faccessat(AT_FDCWD, out, W_OK, AT_EACCESS) != 0)
        fail("cannot write", out, std::strerror(errno));
    replaced = status;
}

// The names, decoded (kept to the end of the run).
const char *in_name = nullptr;
const char *out_name = nullptr;  // nullptr: standard output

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

    start_tex_rules(argv[0]);
    if (out_name != nullptr) check_output(out_name);
    FILE *input = open_input(in_name);
    if (out_name != nullptr) {
        // SIGXFSZ would end the run at the size limit; ignored, a write over
        // the limit fails like any other.
        std::signal(SIGXFSZ, SIG_IGN);
        std::atexit(remove_temporary);
        open_output(out_name);
        output_name = shown(out_name);
    }
    output_program = "quorva-tex";

    start_output();
    reset_run();
    line_number = 1;
    const int status = run_filter(input);
    if (!finish_output()) return 2;
    if (source.grew) fail("cannot read", in_name, "it grew while it was read");
    if (out_name == nullptr) return status;
    if (fsync(STDOUT_FILENO) != 0) fail("error writing", out_name, std::strerror(errno));
    put_in_place(out_name);
    return status;
}
