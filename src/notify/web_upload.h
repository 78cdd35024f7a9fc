#pragma once

#include <QString>

struct AppContext;

// Publishes the address page by FTP: writes the page, the client script and the start script
// into the program folder and starts the upload without waiting for it. Returns the error
// that ended it, empty when the upload was started.
QString upload_web_page(AppContext& ctx);
