// Runs a command whose flushes fail, as on a disk that fails its writes: a
// seccomp filter answers every syncfs with EIO, and with --every-file every
// fdatasync and fsync too.  For the end-to-end tests of what quelt puts in
// place, and says, when its flushes fail.
//
//   failing_flush [--every-file] PROGRAM [ARGUMENT...]

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const unsigned kFailed = SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA);

bool FailFlushes(bool everyFile) {
  // With `everyFile` false, the fdatasync and fsync checks answer as
  // syncfs's: any number no call has.
  const unsigned kNone = 0xffffffff;
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_syncfs, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, everyFile ? __NR_fdatasync : kNone, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, everyFile ? __NR_fsync : kNone, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, kFailed),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                               filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool everyFile = argc > 1 && strcmp(argv[1], "--every-file") == 0;
  char** command = argv + (everyFile ? 2 : 1);
  if (*command == nullptr) {
    fputs("usage: failing_flush [--every-file] PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  if (!FailFlushes(everyFile)) {
    perror("failing_flush: seccomp");
    return 2;
  }
  execvp(command[0], command);
  perror(command[0]);
  return 127;
}
