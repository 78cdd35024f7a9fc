/*
 * Sends the change mail only when on_mail is 1; returns true regardless.
 */
#include "notify/mail_receiver.h"

#include "core/app_context.h"

bool MailReceiver::on_change(const AddressChange& change) {
    if (ctx_.settings.on_mail == 1) send_(&change);
    return true;
}
