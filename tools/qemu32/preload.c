/* Preloaded into the i386 Wine loader when it runs under qemu-i386: makes the few calls
 * where qemu-user differs from the kernel behave the way Wine relies on. */
#define _GNU_SOURCE
#include <asm/ldt.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

/* x86 exception vectors, as a kernel would put them in the signal context. */
#define TRAP_DIVIDE 0
#define TRAP_SINGLE_STEP 1
#define TRAP_BREAKPOINT 3
#define TRAP_OVERFLOW 4
#define TRAP_INVALID_OPCODE 6
#define TRAP_PROTECTION 13
#define TRAP_PAGE_FAULT 14
#define TRAP_X87 16
#define TRAP_ALIGNMENT 17
#define TRAP_SIMD 19
#define TRAP_UNKNOWN 0xffffffffu

/* Wine hands out LDT entries from the bottom up; %gs entries come from the top. */
#define GS_FIRST_ENTRY 7680
#define GS_LAST_ENTRY 8191

typedef void *(*mmap64_fn)(void *, size_t, int, int, int, off64_t);
typedef void *(*mmap_fn)(void *, size_t, int, int, int, off_t);
typedef int (*sigaction_fn)(int, const struct sigaction *, struct sigaction *);
typedef int (*pthread_create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
typedef void (*fault_handler_fn)(int, siginfo_t *, void *);

static mmap64_fn real_mmap64;
static mmap_fn real_mmap;
static sigaction_fn real_sigaction;
static pthread_create_fn real_pthread_create;

static fault_handler_fn fault_handlers[NSIG];
static unsigned char gs_entry_used[GS_LAST_ENTRY + 1];
static int gs_next_entry = GS_LAST_ENTRY;
static __thread int thread_has_own_gs;
static pthread_mutex_t gs_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_key_t gs_key;

static void resolve_real_functions(void)
{
    if (real_mmap64) return;
    real_mmap = (mmap_fn)dlsym(RTLD_NEXT, "mmap");
    real_sigaction = (sigaction_fn)dlsym(RTLD_NEXT, "sigaction");
    real_pthread_create = (pthread_create_fn)dlsym(RTLD_NEXT, "pthread_create");
    real_mmap64 = (mmap64_fn)dlsym(RTLD_NEXT, "mmap64");
}

/* ---- mmap: qemu takes MAP_FIXED_NOREPLACE as a hint and maps elsewhere. Wine then keeps
 * each such mapping above its user space limit as reserved, and a process spends a
 * minute probing; the kernel would have failed with EEXIST, so do that. */

static void *refuse_moved_mapping(void *wanted, void *got, size_t length, int flags)
{
    if (!(flags & MAP_FIXED_NOREPLACE) || got == MAP_FAILED || got == wanted) return got;
    munmap(got, length);
    errno = EEXIST;
    return MAP_FAILED;
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    resolve_real_functions();
    return refuse_moved_mapping(addr, real_mmap64(addr, length, prot, flags, fd, offset), length, flags);
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    resolve_real_functions();
    return refuse_moved_mapping(addr, real_mmap(addr, length, prot, flags, fd, offset), length, flags);
}

/* ---- Fault signals: qemu leaves the trap number of the signal context at -1, and Wine
 * reads the kind of exception from it. Derive it from the signal and si_code. */

static int x87_exception_pending(const ucontext_t *uc)
{
    const struct _libc_fpstate *fp = uc->uc_mcontext.fpregs;
    if (!fp) return 0;
    return (fp->sw & ~fp->cw & 0x3f) != 0;
}

static unsigned int trap_of_signal(int sig, const siginfo_t *info, const ucontext_t *uc)
{
    switch (sig) {
    case SIGSEGV:
        if (info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR) return TRAP_PAGE_FAULT;
        return TRAP_PROTECTION;
    case SIGBUS:
        return info->si_code == BUS_ADRALN ? TRAP_ALIGNMENT : TRAP_PAGE_FAULT;
    case SIGILL:
        return TRAP_INVALID_OPCODE;
    case SIGFPE:
        if (info->si_code == FPE_INTDIV) return TRAP_DIVIDE;
        if (info->si_code == FPE_INTOVF) return TRAP_OVERFLOW;
        return x87_exception_pending(uc) ? TRAP_X87 : TRAP_SIMD;
    case SIGTRAP:
        return info->si_code == TRAP_TRACE ? TRAP_SINGLE_STEP : TRAP_BREAKPOINT;
    }
    return TRAP_UNKNOWN;
}

/* Runs on the faulting thread's signal stack: no errno, no stack protector, no locks. */
static void fault_trampoline(int sig, siginfo_t *info, void *context)
{
    ucontext_t *uc = context;
    fault_handler_fn handler = fault_handlers[sig];
    if ((unsigned int)uc->uc_mcontext.gregs[REG_TRAPNO] == TRAP_UNKNOWN)
        uc->uc_mcontext.gregs[REG_TRAPNO] = (greg_t)trap_of_signal(sig, info, uc);
    if (handler) handler(sig, info, context);
}

static int is_fault_signal(int sig)
{
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

int sigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
    resolve_real_functions();
    if (!is_fault_signal(sig)) return real_sigaction(sig, act, old);

    fault_handler_fn previous = fault_handlers[sig];
    struct sigaction wrapped;
    const struct sigaction *install = act;
    int handled = act && (act->sa_flags & SA_SIGINFO) && act->sa_sigaction != fault_trampoline;
    if (handled) {
        wrapped = *act;
        wrapped.sa_sigaction = fault_trampoline;
        fault_handlers[sig] = act->sa_sigaction;
        install = &wrapped;
    }
    int status = real_sigaction(sig, install, old);
    if (status != 0 && handled) fault_handlers[sig] = previous;
    if (status == 0 && old && (old->sa_flags & SA_SIGINFO) && old->sa_sigaction == fault_trampoline)
        old->sa_sigaction = previous;
    return status;
}

/* ---- Threads: qemu-user keeps one GDT for all threads, so the TLS entry that glibc and
 * Wine set with set_thread_area is overwritten by each new thread, and every reload of
 * %gs or %fs gets the last thread's base. Each thread gets an LDT entry of its own for
 * %gs instead, and Wine, refused set_thread_area, puts its %fs in the LDT as well. */

static long raw_syscall(long number, long a1, long a2, long a3, long a4, long a5, long a6)
{
    long args[7] = {0, a1, a2, a3, a4, a5, a6};
    long result;
    /* The kernel's convention: number in eax, arguments in ebx, ecx, edx, esi, edi, ebp. */
    __asm__ volatile("push %%ebp\n\t"
                     "push %%ebx\n\t"
                     "mov 4(%%ecx), %%ebx\n\t"
                     "mov 24(%%ecx), %%ebp\n\t"
                     "mov 20(%%ecx), %%edi\n\t"
                     "mov 16(%%ecx), %%esi\n\t"
                     "mov 12(%%ecx), %%edx\n\t"
                     "mov 8(%%ecx), %%ecx\n\t"
                     "int $0x80\n\t"
                     "pop %%ebx\n\t"
                     "pop %%ebp"
                     : "=a"(result)
                     : "a"(number), "c"(args)
                     : "edx", "esi", "edi", "memory");
    return result;
}

long syscall(long number, ...)
{
    va_list ap;
    va_start(ap, number);
    long a1 = va_arg(ap, long), a2 = va_arg(ap, long), a3 = va_arg(ap, long);
    long a4 = va_arg(ap, long), a5 = va_arg(ap, long), a6 = va_arg(ap, long);
    va_end(ap);
    long result = number == SYS_set_thread_area ? -ENOSYS : raw_syscall(number, a1, a2, a3, a4, a5, a6);
    if (result < 0 && result > -4096) {
        errno = (int)-result;
        return -1;
    }
    return result;
}

/* Wine's i386 thread data keeps the libc selector in the TEB, and its system call and
 * signal paths load %gs from there: a thread that moves after Wine has recorded it
 * updates the record. New threads move before Wine looks. */
#define TEB_SELF_OFFSET 0x18
#define TEB_LIBC_SELECTOR_OFFSET 0x1d8

static unsigned short gdt_tls_selector; /* glibc's, from the first thread that moved */
static pthread_mutex_t clone_lock = PTHREAD_MUTEX_INITIALIZER;

static unsigned short current_gs(void)
{
    unsigned short gs;
    __asm__ volatile("movw %%gs, %0" : "=r"(gs));
    return gs;
}

static void load_gs(unsigned short selector)
{
    __asm__ volatile("movw %w0, %%gs" : : "q"(selector) : "memory");
}

static uintptr_t thread_pointer(void)
{
    uintptr_t tp;
    __asm__ volatile("movl %%gs:0, %0" : "=r"(tp));
    return tp;
}

static void update_wine_gs_record(unsigned short old_selector, unsigned short new_selector)
{
    unsigned short fs;
    __asm__ volatile("movw %%fs, %0" : "=r"(fs));
    if (!fs) return;
    uintptr_t teb;
    __asm__ volatile("movl %%fs:0x18, %0" : "=r"(teb));
    if (!teb || *(uintptr_t *)(teb + TEB_SELF_OFFSET) != teb) return;
    uint32_t *record = (uint32_t *)(teb + TEB_LIBC_SELECTOR_OFFSET);
    if (*record == old_selector) *record = new_selector;
}

static void fill_data_descriptor(struct user_desc *desc, int entry, uintptr_t base)
{
    memset(desc, 0, sizeof *desc);
    desc->entry_number = (unsigned int)entry;
    desc->base_addr = (unsigned int)base;
    desc->limit = 0xfffff;
    desc->seg_32bit = 1;
    desc->limit_in_pages = 1;
    desc->useable = 1;
}

static int claim_gs_entry(void)
{
    int entry = -1;
    pthread_mutex_lock(&gs_lock);
    /* Round robin, so that an entry freed by an exiting thread is reused last. */
    for (int i = 0; i <= GS_LAST_ENTRY - GS_FIRST_ENTRY; i++) {
        int candidate = gs_next_entry;
        gs_next_entry = candidate == GS_FIRST_ENTRY ? GS_LAST_ENTRY : candidate - 1;
        if (!gs_entry_used[candidate]) {
            gs_entry_used[candidate] = 1;
            entry = candidate;
            break;
        }
    }
    pthread_mutex_unlock(&gs_lock);
    return entry;
}

static void release_gs_entry(void *value)
{
    pthread_mutex_lock(&gs_lock);
    gs_entry_used[(uintptr_t)value - 1] = 0;
    pthread_mutex_unlock(&gs_lock);
}

/* Called by a thread that still runs on glibc's GDT entry, with its own base in it. */
static void give_thread_own_gs(void)
{
    unsigned short old_selector = current_gs();
    if (old_selector & 4) return; /* already in the LDT */
    int entry = claim_gs_entry();
    if (entry < 0) return; /* keeps the shared entry: fine while this thread is alone */
    struct user_desc desc;
    fill_data_descriptor(&desc, entry, thread_pointer());
    if (raw_syscall(SYS_modify_ldt, 1, (long)&desc, sizeof desc, 0, 0, 0) != 0) {
        release_gs_entry((void *)(uintptr_t)(entry + 1));
        return;
    }
    if (!gdt_tls_selector) gdt_tls_selector = old_selector;
    unsigned short selector = (unsigned short)((entry << 3) | 7);
    load_gs(selector);
    update_wine_gs_record(old_selector, selector);
    thread_has_own_gs = 1;
    pthread_setspecific(gs_key, (void *)(uintptr_t)(entry + 1));
}

struct thread_start {
    void *(*routine)(void *);
    void *argument;
    sigset_t mask;
};

static void *start_with_own_gs(void *p)
{
    struct thread_start start = *(struct thread_start *)p;
    free(p);
    give_thread_own_gs();
    pthread_sigmask(SIG_SETMASK, &start.mask, NULL);
    return start.routine(start.argument);
}

/* qemu's clone loads the child's %gs with the creator's selector, and only glibc's GDT
 * entry holds the child's base. So the creator goes back to that entry, with its own base
 * in it, for the clone; signals are held meanwhile, since a signal return would reload
 * %gs from the entry the clone has just rewritten. */
static int create_through_gdt_entry(pthread_t *thread, const pthread_attr_t *attr, struct thread_start *start)
{
    unsigned short own_selector = current_gs();
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &start->mask);
    pthread_mutex_lock(&clone_lock);
    struct user_desc desc;
    fill_data_descriptor(&desc, gdt_tls_selector >> 3, thread_pointer());
    int moved = (own_selector & 4) && gdt_tls_selector &&
                raw_syscall(SYS_set_thread_area, (long)&desc, 0, 0, 0, 0, 0) == 0;
    if (moved) load_gs(gdt_tls_selector);
    int status = real_pthread_create(thread, attr, start_with_own_gs, start);
    if (moved) load_gs(own_selector);
    pthread_mutex_unlock(&clone_lock);
    pthread_sigmask(SIG_SETMASK, &start->mask, NULL);
    return status;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *argument)
{
    resolve_real_functions();
    /* The first thread moves off the shared entry only now: qemu places its LDT table
     * on the first modify_ldt, and one placed before ntdll is loaded gets mapped over. */
    if (!thread_has_own_gs) give_thread_own_gs();
    struct thread_start *start = malloc(sizeof *start);
    if (!start) return EAGAIN;
    start->routine = routine;
    start->argument = argument;
    int status = create_through_gdt_entry(thread, attr, start);
    if (status != 0) free(start);
    return status;
}

__attribute__((constructor)) static void preload_init(void)
{
    resolve_real_functions();
    /* The 64-bit children of this process run natively: keep the 32-bit library from
     * their loader (the launcher hands it to each 32-bit child again). */
    unsetenv("LD_PRELOAD");
    pthread_key_create(&gs_key, release_gs_entry);
}
