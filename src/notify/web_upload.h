#pragma once

#include <QString>

#include <functional>

struct AddressChange;
struct AppContext;
struct UploadResult;

// Publishes the address page: writes the page, the upload script and the start script into
// the data folder and starts the upload helper of the program folder on them, without waiting
// for it. Returns what went wrong, empty when the upload was started. While the user's page
// template is in use, a failure is tried once more with the built-in page.
//
// The protocol, port and files of the extended settings go to the helper as options; an SFTP
// key's passphrase comes from the secret store, read before the upload starts (should the
// store answer later, the upload starts then, and a failure to start reaches `finished`).
// `finished` is called on the event loop once the helper has ended, with how it ended.
using UploadFinished = std::function<void(const UploadResult&)>;
QString upload_web_page(AppContext& ctx, UploadFinished finished = {});
// The page of `change`, composed from it whenever the upload starts.
QString upload_web_page(AppContext& ctx, const AddressChange& change, UploadFinished finished = {});

// Trusts an SSH server's key from now on: the known_hosts line goes into the data folder's own
// known_hosts (owner-only). Empty on success, otherwise what failed.
QString trust_host_key(const AppContext& ctx, const QString& known_host_line);

// The secret store's key for an SFTP key file's passphrase.
inline const QString kKeyPassphraseSecret = QStringLiteral("upload/key_passphrase");
