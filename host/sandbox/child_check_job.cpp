#include "sandbox/child_check_job.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "engine/checks/call_trace.h"
#include "engine/checks/check_reply.h"
#include "engine/checks/check_rig.h"
#include "engine/checks/checks.h"
#include "guarded_buffer.h"

namespace {

// The reply pipe, for the fault handler.
int replyFd = -1;

void writeAll(int fd, const char* text, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// A fault in a fence page of a stream buffer is the plug-in reaching outside
// the buffers it was given: reported as a crash of its own, with the sample
// and the call, and the process ends. Any other fault takes its course and
// the parent reports the signal.
void onFault(int signal, siginfo_t* info, void* context) {
    GuardedBuffer::FenceHit hit;
    if (replyFd < 0 || info == nullptr || !GuardedBuffer::fenceHit(info->si_addr, hit)) {
        ::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    bool write = false;
#if defined(__x86_64__) || defined(__i386__)
    // The page-fault error code: bit 1 is set for a write.
    write = (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)context;
#endif
    char reply[1024];
    const std::size_t length = fenceFaultReply(hit, write, CheckRig::lastCall(), reply, sizeof reply);
    writeAll(replyFd, reply, length);
    _exit(0);
}

void catchFenceFaults(int fd) {
    replyFd = fd;
    struct sigaction action {};
    action.sa_sigaction = &onFault;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

void childCheckJob(const JobRequest& request, JobReply& reply) {
    const std::string name = request.arguments.at("check").get<std::string>();
    const PluginKind kind =
        request.arguments.at("kind").get<std::string>() == "module" ? PluginKind::Module : PluginKind::LegacyModule;
    const uint64_t seed = request.arguments.at("seed").get<uint64_t>();
    // "timeLimit" is the parent's to keep: it kills this child at the limit.
    for (const CheckDefinition& check : checksFor(kind)) {
        if (check.name != name) continue;
        if (request.arguments.value("trace", false)) startCallTrace(reply.fd());
        catchFenceFaults(reply.fd());
        reply.write(runCheckForReply(check, request.library, kind, seed));
        return;
    }
    throw std::runtime_error("no check called \"" + name + "\" for this generation");
}
