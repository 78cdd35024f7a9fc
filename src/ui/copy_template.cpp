/*
 * Compares the name with the four template constants in turn and builds the copy text around the
 * address, adding a scheme and, for kTemplateWindowsMedia, port 8080.
 */
#include "ui/copy_template.h"

std::optional<QString> copy_text_for_template(const QString& template_name, const QString& address) {
    if (template_name == kTemplateHttpServer) return QStringLiteral("http://") + address;
    if (template_name == kTemplateFtpServer) return QStringLiteral("ftp://") + address;
    if (template_name == kTemplateIpAddress) return address;
    if (template_name == kTemplateWindowsMedia) return QStringLiteral("http://") + address + QStringLiteral(":8080");
    return std::nullopt;
}
