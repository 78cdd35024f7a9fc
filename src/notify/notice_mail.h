#pragma once

struct AppContext;
class AcquisitionView;
class Platform;

// Sends the change mail, or the error mail after a failed acquisition, and writes the outcome
// to the communication log.
void send_notice_mail(AppContext& ctx, AcquisitionView& view, Platform& platform);
