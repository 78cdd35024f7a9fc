#pragma once

#include <QString>

#include <functional>

// Runs body in a forked child process and returns what it returned (0 to 255), or -1 when the
// child ended otherwise. What the child changes of its own process (namespaces, user) stays there.
int run_in_child(const std::function<int()>& body);

// In the calling process: a mount namespace of its own, with a tmpfs of `bytes` on `folder`.
// For a child made by run_in_child. False, with the reason, where the system allows none.
bool mount_small_disk(const QString& folder, qint64 bytes, QString* why);

// Fills the file system that holds `folder` until no byte is left.
void fill_disk(const QString& folder);

// Root only: goes on as the unprivileged user 65534, for whom permission bits count.
bool become_unprivileged_user();
inline constexpr unsigned kUnprivilegedId = 65534;
