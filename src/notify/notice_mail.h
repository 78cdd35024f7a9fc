#pragma once

#include <QString>

#include <functional>

struct AddressChange;
struct AppContext;
class AcquisitionView;
class Platform;

// The recipient list handed to the mail component: the TO addresses, then, when there are
// BCC addresses, the entry "bcc" and those; every comma, "," or the full-width "，", becomes a
// TAB and nothing else is changed. The component trims blanks, drops empty entries and refuses unsafe addresses.
QString notice_mail_recipients(const QString& mail_to, const QString& mail_bcc);

// Sends the change mail, or the error mail after a failed acquisition, and writes the outcome
// to the communication log; after a failure the server's last reply follows on a line of its
// own. mail_send_failed then tells whether the component, when its call returned, reported a
// failure, and mail_failure_detail holds that reply line. The mail settings of adrio.conf and
// the password of the secret store go with it; a user name with security "none" sends nothing
// and logs one line instead. The program stands still until the component returns (30 s at most).
// With `learn_certificate` (the test button), a server certificate that did not verify is
// learnt within the same 30 s and left in mail_unverified_certificate.
// A mail with a user name is composed at once and sent when the secret store has answered for
// its password (at once when it knows it already; within the store's own bound otherwise): a
// password that could not be read sends nothing and logs one line saying why. `ended` is
// called once the outcome is known, at once when nothing was waited for.
void send_notice_mail(AppContext& ctx, AcquisitionView& view, Platform& platform, bool learn_certificate = false,
                      std::function<void()> ended = {});
// The same for the change mail of `change`, whatever the context holds by then.
void send_change_mail(AppContext& ctx, AcquisitionView& view, Platform& platform, const AddressChange& change);
