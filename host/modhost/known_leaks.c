/* Sanitizer builds only: leaks of libraries modhost uses that are not ours
 * to fix, so that LeakSanitizer keeps failing on everything else.
 *
 * - portSMF (libportsmf0 0.1~svn20101010): Alg_smf_write::write_track
 *   leaves one 32-byte allocation per track it writes (modhost demo writes
 *   one track). */
const char* __lsan_default_suppressions(void);
const char* __lsan_default_suppressions(void) { return "leak:Alg_smf_write::write_track\n"; }
