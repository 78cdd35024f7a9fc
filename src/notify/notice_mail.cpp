#include "notify/notice_mail.h"

// Mail sending is not built yet: no mail goes out and no outcome is logged.
void send_notice_mail(AppContext&, AcquisitionView&, Platform&) {}
