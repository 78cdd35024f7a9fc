#include "notify/web_upload.h"

// The page upload is not built yet: nothing is written and nothing is started, so there is
// no error to pass back either.
QString upload_web_page(AppContext&) { return {}; }
