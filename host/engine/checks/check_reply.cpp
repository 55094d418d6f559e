#include "engine/checks/check_reply.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "load_error.h"

namespace {

// Appends `text` to `out` (of `size` bytes, `used` so far) with the
// characters JSON would need escaped left out: a pin name is the plug-in's.
void appendPlain(char* out, std::size_t size, std::size_t& used, const char* text) {
    for (; *text != '\0' && used + 1 < size; ++text)
        if (*text != '"' && *text != '\\' && static_cast<unsigned char>(*text) >= 0x20) out[used++] = *text;
    out[used] = '\0';
}

}  // namespace

std::string runCheckForReply(const CheckDefinition& check, const std::string& path, PluginKind kind, uint64_t seed) {
    CheckOutcome outcome;
    CheckContext context(path, kind, seed);
    try {
        check.run(context);
        outcome = context.finish();
    } catch (const LoadError& e) {
        // No instance to check: the structural checks (exports, block
        // words) report why; the others have nothing to look at, unless
        // they already found a fault before the instance was refused.
        outcome = context.finish();
        if (outcome.status != CheckStatus::Failed) {
            outcome.status = CheckStatus::Skipped;
            outcome.detail = std::string("no instance to check: ") + e.what();
        }
    } catch (const std::exception& e) {
        outcome.status = CheckStatus::Failed;
        outcome.expected = "the check to run to its end";
        outcome.seen = e.what();
    } catch (...) {
        outcome.status = CheckStatus::Failed;
        outcome.expected = "the check to run to its end";
        outcome.seen = "an unknown exception";
    }
    return checkReply(outcome);
}

std::string checkReply(const CheckOutcome& o) {
    const nlohmann::json reply = {{"status", static_cast<int>(o.status)},
                                  {"expected", o.expected},
                                  {"seen", o.seen},
                                  {"detail", o.detail},
                                  {"more", o.moreFailures}};
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<CheckOutcome> outcomeFromReply(const std::string& reply) {
    const auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    CheckOutcome outcome;
    outcome.status = static_cast<CheckStatus>(parsed.value("status", 0));
    outcome.expected = parsed.value("expected", "");
    outcome.seen = parsed.value("seen", "");
    outcome.detail = parsed.value("detail", "");
    outcome.moreFailures = parsed.value("more", 0);
    return outcome;
}

std::size_t fenceFaultReply(const GuardedBuffer::FenceHit& hit, bool write, const char* call, char* out,
                            std::size_t size) {
    // Built in fixed buffers: nothing that allocates runs in a fault handler.
    char seen[512];
    std::size_t used = 0;
    char part[160];
    std::snprintf(part, sizeof part, "%s outside the block: sample %td of ", write ? "write" : "read", hit.sample);
    appendPlain(seen, sizeof seen, used, part);
    appendPlain(seen, sizeof seen, used, hit.label[0] != '\0' ? hit.label : "a stream");
    std::snprintf(part, sizeof part, " (%zu samples, fenced at its %s) in ", hit.size,
                  hit.fence == GuardedBuffer::Fence::Start ? "start" : "end");
    appendPlain(seen, sizeof seen, used, part);
    appendPlain(seen, sizeof seen, used, call);
    const int length = std::snprintf(out, size,
                                     "{\"status\":%d,\"expected\":\"no read or write outside [start, start + count) "
                                     "of a stream buffer\",\"seen\":\"%s\",\"detail\":\"\",\"more\":0}",
                                     static_cast<int>(CheckStatus::Crashed), seen);
    if (length <= 0 || size == 0) return 0;
    return std::min(static_cast<std::size_t>(length), size - 1);
}
