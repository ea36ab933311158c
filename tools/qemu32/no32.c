/* Runs a command as on a kernel that cannot execute 32-bit code: every process of the
 * command's tree that enters 32-bit mode is killed at its first system call, so a
 * 32-bit program can only run there under qemu-i386, which is a 64-bit process.
 * This lets a machine that does execute 32-bit code test the qemu path as the other
 * kind of machine runs it: a 32-bit helper that escapes the launcher fails here too.
 * Usage: no32 COMMAND [ARG...]
 */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

static int denyIa32SystemCalls(void)
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = { sizeof filter / sizeof filter[0], filter };

    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: no32 COMMAND [ARG...]\n");
        return 2;
    }
    if (denyIa32SystemCalls() != 0) {
        fprintf(stderr, "no32: cannot install the system call filter: %s\n", strerror(errno));
        return 1;
    }
    execvp(argv[1], argv + 1);
    fprintf(stderr, "no32: %s: %s\n", argv[1], strerror(errno));
    return 127;
}
