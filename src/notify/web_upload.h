#pragma once

#include <QString>

struct AppContext;

// Publishes the address page by FTP: writes the page, the FTP script and the start script
// into the data folder and starts the FTP helper of the program folder on them, without
// waiting for it. Returns what went wrong, empty when the upload was started. While the
// user's page template is in use, a failure is tried once more with the built-in page.
QString upload_web_page(AppContext& ctx);
