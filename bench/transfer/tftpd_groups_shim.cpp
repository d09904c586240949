// Preloaded into tftpd-hpa by the transfer benchmark only. The benchmark's network namespace
// maps just one user (root) and forbids changing supplementary groups, so the server's
// privilege drop to that same user would fail on its group call; these stand-ins let it go
// on as the user it already is.
#include <grp.h>
#include <sys/types.h>

extern "C" int setgroups(size_t, const gid_t*) { return 0; }
extern "C" int initgroups(const char*, gid_t) { return 0; }
